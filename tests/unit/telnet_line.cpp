// Telnet on the caller's line: what the client's commands and negotiations
// leave for the door, what the door answers, how its bytes are escaped, and
// which lines speak telnet at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/serial/line_filter.h>
#include <portico/platform/serial/line_telnet.h>
#include <portico/platform/serial/serial.h>
#include "support/tcp_line.h"

using namespace portico;

namespace {
// RFC 854 commands and the options that come up below.
constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa', SE = '\xf0',
               NOP = '\xf1', GA = '\xf9', AYT = '\xf6';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3, STATUS = 5, TTYPE = 24, NAWS = 31, NEW_ENVIRON = 39;

std::string Cmd(char verb, char option) { return {IAC, verb, option}; }
std::string Bytes(std::initializer_list<char> bytes) { return std::string(bytes); }

// The door's offers, and its one request: the client's window size.
const std::string kOffers = Cmd(WILL, BINARY) + Cmd(WILL, ECHO_) + Cmd(WILL, SGA) + Cmd(DO, NAWS);

struct Filtered {
  std::string Door;
  std::string Line;  // the offers, then the answers
};

// Runs chunks through a freshly opened filter.
Filtered Filter(LineFilterMode mode, const std::vector<std::string>& chunks) {
  Filtered f;
  LineFilterOpen(mode, f.Line);
  for (const auto& chunk : chunks) LineFilterInput(chunk, f.Door, f.Line);
  return f;
}

// The same input cut in two at every byte, and byte by byte: the result must
// not depend on how the kernel handed the bytes over.
void ExpectSameAtEverySplit(LineFilterMode mode, const std::string& input, const Filtered& want) {
  std::vector<std::vector<std::string>> splits;
  for (size_t at = 0; at <= input.size(); ++at) splits.push_back({input.substr(0, at), input.substr(at)});
  std::vector<std::string> single;
  for (char c : input) single.emplace_back(1, c);
  splits.push_back(single);
  for (const auto& chunks : splits) {
    const Filtered got = Filter(mode, chunks);
    EXPECT_EQ(got.Door, want.Door) << "cut after " << chunks[0].size() << " of " << chunks.size() << " chunks";
    EXPECT_EQ(got.Line, want.Line) << "cut after " << chunks[0].size() << " of " << chunks.size() << " chunks";
  }
}

constexpr LineFilterMode kTelnet{true, false};

TEST(TelnetInput, CommandsNeverReachTheDoorAsKeys) {
  const struct {
    const char* What;
    std::string Input, Door;
  } rows[] = {
      {"plain keys", "ab", "ab"},
      {"CR NUL is one CR", "a\r" + Bytes({0}) + "b", "a\rb"},
      {"CR LF is one CR", "a\r\nb", "a\rb"},
      {"CRs in a row", "\r\r" + Bytes({0}) + "\r\n", "\r\r\r"},
      {"LF alone stays", "a\nb", "a\nb"},
      {"NUL alone stays", Bytes({'a', 0, 'b'}), Bytes({'a', 0, 'b'})},
      {"IAC IAC is a 255 byte", "x" + Bytes({IAC, IAC}) + "y", "x\xffy"},
      {"CR then IAC IAC", "\r" + Bytes({IAC, IAC}), "\r\xff"},
      {"commands without options", Bytes({IAC, NOP, 'a', IAC, GA, 'b', IAC, AYT}), "ab"},
      {"terminal type subnegotiation",
       "a" + Bytes({IAC, SB, TTYPE, 0}) + "XTERM" + Bytes({IAC, SE}) + "b", "ab"},
      {"window size holding 240 and 255 bytes",
       Bytes({IAC, SB, NAWS, 0, SE, IAC, IAC, 0, 25, IAC, SE}) + "z", "z"},
      {"long subnegotiation", "<" + Bytes({IAC, SB, NEW_ENVIRON}) + std::string(5000, 'v') + Bytes({IAC, SE}) + ">",
       "<>"},
      {"CR NUL around a negotiation", Bytes({IAC, DO, TTYPE}) + "k\r" + Bytes({0}) + Bytes({IAC, DONT, NAWS}), "k\r"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    std::string answers;
    if (row.Input.find(Cmd(DO, TTYPE)) != std::string::npos) answers = Cmd(WONT, TTYPE);
    ExpectSameAtEverySplit(kTelnet, row.Input, {row.Door, kOffers + answers});
  }
}

TEST(TelnetInput, NegotiationsAreAnsweredOnceAndNeverLoop) {
  // Each row is one step of a conversation with a client, after the door's
  // offers; Answer is what the door sends back for it.
  const struct {
    const char* What;
    std::string Client, Answer;
  } steps[] = {
      {"client takes the door's echo", Cmd(DO, ECHO_), ""},
      {"and its go-ahead suppression", Cmd(DO, SGA), ""},
      {"and its binary output", Cmd(DO, BINARY), ""},
      {"asking again confirms what holds", Cmd(DO, ECHO_) + Cmd(DO, SGA), ""},
      {"terminal type is refused", Cmd(DO, TTYPE), Cmd(WONT, TTYPE)},
      {"status is refused", Cmd(DO, STATUS), Cmd(WONT, STATUS)},
      {"client agrees to send its window size", Cmd(WILL, NAWS), ""},
      {"client offers terminal type: refused", Cmd(WILL, TTYPE), Cmd(DONT, TTYPE)},
      {"client offers to echo: refused", Cmd(WILL, ECHO_), Cmd(DONT, ECHO_)},
      {"client withdraws what it never had", Cmd(DONT, NAWS) + Cmd(DONT, TTYPE), ""},
      {"client offers binary input: accepted", Cmd(WILL, BINARY), Cmd(DO, BINARY)},
      {"and suppresses its go-aheads: accepted", Cmd(WILL, SGA), Cmd(DO, SGA)},
      {"offering again confirms what holds", Cmd(WILL, BINARY), ""},
      {"client stops binary input", Cmd(WONT, BINARY), Cmd(DONT, BINARY)},
      {"client turns the door's echo off", Cmd(DONT, ECHO_), Cmd(WONT, ECHO_)},
      {"and off again: nothing", Cmd(DONT, ECHO_), ""},
      {"and on again", Cmd(DO, ECHO_), Cmd(WILL, ECHO_)},
      // A refusal is said once: asking again for what was refused gets no
      // second answer, however often it comes, either side of the option.
      {"terminal type asked for again", Cmd(DO, TTYPE) + Cmd(DO, TTYPE), ""},
      {"window size offered again confirms what holds", Cmd(WILL, NAWS) + Cmd(WILL, NAWS), ""},
      {"client stops sending its window size", Cmd(WONT, NAWS), Cmd(DONT, NAWS)},
      {"and offers it again: taken up", Cmd(WILL, NAWS), Cmd(DO, NAWS)},
      {"after withdrawing it, still no", Cmd(DONT, TTYPE) + Cmd(DO, TTYPE), ""},
      {"the other side of a refused option is its own", Cmd(WILL, STATUS), Cmd(DONT, STATUS)},
  };
  std::string line;
  std::string door;
  LineFilterOpen(kTelnet, line);
  EXPECT_EQ(line, kOffers);
  for (const auto& step : steps) {
    line.clear();
    LineFilterInput(step.Client, door, line);
    EXPECT_EQ(line, step.Answer) << step.What;
  }
  EXPECT_EQ(door, "");
}

// The client's window size (RFC 1073): four bytes, width then height, high
// byte first, a 255 among them doubled. Each row starts a fresh line and feeds
// Input cut at every byte and byte by byte; the window must come out the same
// however the bytes arrived, and nothing of it reaches the door.
TEST(TelnetInput, TheClientsWindowSizeIsReadWhateverTheCuts) {
  const std::string kWill = Cmd(WILL, NAWS);
  auto sub = [](std::initializer_list<char> bytes) { return Bytes({IAC, SB, NAWS}) + Bytes(bytes) + Bytes({IAC, SE}); };
  const struct {
    const char* What;
    std::string Input;
    uint16_t Columns, Rows;
    uint32_t Changes;
    std::string Door;
  } rows[] = {
      // Debian's telnet client (inetutils-telnet 2.x) on an 80x25 terminal,
      // answering the door's offers and its DO NAWS, byte for byte as captured
      // from it on a loopback connection; then, its terminal resized to
      // 132x37, the one subnegotiation it sent.
      {"Debian's telnet at 80x25",
       Cmd(DO, BINARY) + Cmd(DO, ECHO_) + Cmd(DO, SGA) + kWill + sub({0, 80, 0, 25}), 80, 25, 1, ""},
      {"Debian's telnet resized to 132x37", kWill + sub({0, 80, 0, 25}) + sub({0, '\x84', 0, 37}), 132, 37, 2, ""},
      {"a 255 doubled", kWill + sub({0, IAC, IAC, 0, 40}) + "k", 255, 40, 1, "k"},
      {"a 255 in every byte", kWill + sub({IAC, IAC, IAC, IAC, IAC, IAC, IAC, IAC}), 65535, 65535, 1, ""},
      {"wider than 255", kWill + sub({1, 44, 0, 50}), 300, 50, 1, ""},
      {"a later change", kWill + sub({0, 80, 0, 24}) + "a" + sub({0, 120, 0, 40}) + "b", 120, 40, 2, "ab"},
      {"the same size again is no change", kWill + sub({0, 80, 0, 24}) + sub({0, 80, 0, 24}), 80, 24, 1, ""},
      {"0 for a side the client does not know", kWill + sub({0, 0, 0, 30}), 0, 30, 1, ""},
      {"too short: left aside", kWill + sub({0, 80, 0}) + "x", 0, 0, 0, "x"},
      {"too long: left aside", kWill + sub({0, 80, 0, 24, 0}) + "x", 0, 0, 0, "x"},
      {"a doubled 255 that makes it too long", kWill + sub({0, 80, 0, 24, IAC, IAC}), 0, 0, 0, ""},
      {"a command inside is no byte of it", kWill + sub({0, 80, IAC, NOP, 0, 24}), 80, 24, 1, ""},
      {"before the client agreed", sub({0, 80, 0, 24}) + kWill, 0, 0, 0, ""},
      {"after the client stopped", kWill + Cmd(WONT, NAWS) + sub({0, 80, 0, 24}), 0, 0, 0, ""},
      {"another option's subnegotiation", kWill + Bytes({IAC, SB, TTYPE, 0, 80, 0, 24, IAC, SE}), 0, 0, 0, ""},
      {"a flood inside one", kWill + Bytes({IAC, SB, NAWS}) + std::string(100000, '\x50') + Bytes({IAC, SE}) + "z",
       0, 0, 0, "z"},
      {"a good one after a bad one", kWill + sub({0, 80, 0, 24, 9}) + sub({0, 100, 0, 30}), 100, 30, 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    std::vector<std::vector<std::string>> splits;
    const size_t step = row.Input.size() > 1000 ? 997 : 1;  // the flood is cut at fewer places
    for (size_t at = 0; at <= row.Input.size(); at += step)
      splits.push_back({row.Input.substr(0, at), row.Input.substr(at)});
    if (row.Input.size() <= 1000) {
      std::vector<std::string> single;
      for (char c : row.Input) single.emplace_back(1, c);
      splits.push_back(single);
    }
    for (const auto& chunks : splits) {
      const Filtered got = Filter(kTelnet, chunks);
      const TelnetWindow window = TelnetClientWindow();
      EXPECT_EQ(window.Columns, row.Columns) << "cut after " << chunks[0].size();
      EXPECT_EQ(window.Rows, row.Rows) << "cut after " << chunks[0].size();
      EXPECT_EQ(window.Changes, row.Changes) << "cut after " << chunks[0].size();
      EXPECT_EQ(got.Door, row.Door) << "cut after " << chunks[0].size();
      // The client's WILL answers the door's DO: no word back, whatever came,
      // but the agreement to the client's stopping.
      const std::string answer = row.Input.find(Cmd(WONT, NAWS)) != std::string::npos ? Cmd(DONT, NAWS) : "";
      EXPECT_EQ(got.Line, kOffers + answer) << "cut after " << chunks[0].size();
    }
  }
}

TEST(TelnetInput, AClientThatRefusesTheOffersGetsNoFurtherWord) {
  std::string line, door;
  LineFilterOpen(kTelnet, line);
  line.clear();
  LineFilterInput(Cmd(DONT, ECHO_) + Cmd(DONT, SGA) + Cmd(DONT, BINARY), door, line);
  EXPECT_EQ(line, "");
  // Later the client changes its mind: the door takes the option up.
  LineFilterInput(Cmd(DO, SGA), door, line);
  EXPECT_EQ(line, Cmd(WILL, SGA));
}

TEST(TelnetOutput, A255ByteIsDoubledAndNothingElseChanges) {
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  std::string want = every;
  want.push_back('\xff');  // 255 is the last byte: doubled
  std::string line;
  LineFilterOpen(kTelnet, line);
  line.clear();
  LineFilterOutput(every, line);
  EXPECT_EQ(line, want);
  line.clear();
  LineFilterOutput("\xff\xff", line);
  EXPECT_EQ(line, "\xff\xff\xff\xff");
}

TEST(RawLine, EveryByteGoesBothWaysUnchangedButTheLfOrNulOfACr) {
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  const std::string input = every + Cmd(DO, TTYPE) + "\r" + Bytes({0});
  ExpectSameAtEverySplit({}, input, {every + Cmd(DO, TTYPE) + "\r", ""});
  std::string line;
  LineFilterOutput(every, line);
  EXPECT_EQ(line, every);
}

TEST(RawLine, EnterIsOneCrHoweverItsLineEndArrives) {
  // What terminals send for ENTER on a raw line (a socket, a pipe, a pty):
  // CR LF (PuTTY and SyncTERM in their CR LF setting, netcat's -C), CR NUL
  // (a telnet client on a line that is not telnet), CR alone (xterm), LF
  // alone (netcat, a pipe from a script). Every cut, byte by byte included,
  // gives the door the same bytes: a LF that comes in a later piece is still
  // the CR's.
  const struct {
    const char* What;
    std::string Input, Door;
  } rows[] = {
      {"CR LF", "a\r\nb", "a\rb"},
      {"CR NUL", "a\r" + Bytes({0}) + "b", "a\rb"},
      {"CR alone", "a\rb", "a\rb"},
      {"LF alone stays for the door", "a\nb", "a\nb"},
      {"CR LF LF: the second LF is the caller's", "\r\n\n", "\r\n"},
      {"CR CR LF: two ENTERs", "\r\r\n", "\r\r"},
      {"CR, a key, LF", "\rx\n", "\rx\n"},
      {"CR LF CR LF", "\r\n\r\n", "\r\r"},
      {"NUL alone stays for the door", Bytes({0}) + "a", Bytes({0}) + "a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    ExpectSameAtEverySplit({}, row.Input, {row.Door, ""});
  }
  // A UTF-8 caller's ENTER the same.
  ExpectSameAtEverySplit({false, true}, "caf\xc3\xa9\r\n!", {"caf\x82\r!", ""});
}

// Which lines speak telnet, against real kernel objects.
class TelnetChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ComResetForTest();
    unsetenv("PORTICO_TELNET");
    unsetenv("PORTICO_CHARSET");
  }
  void TearDown() override {
    ComResetForTest();
    unsetenv("PORTICO_TELNET");
    unsetenv("PORTICO_CHARSET");
    for (int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  std::vector<int> fds_;
};

TEST_F(TelnetChoice, TcpSpeaksTelnetOtherLinesStayRawAndTheSettingDecides) {
  struct Line {
    const char* Name;
    int Fd;
    bool Tcp;
  };
  std::vector<Line> lines;
  for (int family : {AF_INET, AF_INET6}) {
    int caller, door;
    if (!TcpPair(family, caller, door)) continue;  // no IPv6 on this machine
    Keep(caller);
    lines.push_back({family == AF_INET ? "TCP over IPv4" : "TCP over IPv6", Keep(door), true});
  }
  ASSERT_FALSE(lines.empty());
  int sv[2], p[2], master, slave;
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (int fd : {sv[0], sv[1], p[0], p[1], master, slave}) Keep(fd);
  lines.push_back({"Unix socket", sv[1], false});
  lines.push_back({"pipe", p[0], false});
  lines.push_back({"pty", slave, false});

  const struct {
    const char* Setting;  // PORTICO_TELNET, nullptr: unset
    bool Hint;
    int Telnet;  // -1: as the line is (TCP), else forced
  } rows[] = {
      {nullptr, false, -1}, {"1", false, 1}, {"0", false, 0}, {nullptr, true, 1}, {"0", true, 0},
      {"yes", false, -1},  // not understood: the guess stands
  };
  for (const auto& row : rows) {
    if (row.Setting != nullptr)
      setenv("PORTICO_TELNET", row.Setting, 1);
    else
      unsetenv("PORTICO_TELNET");
    ComSetTelnetHint(row.Hint);
    for (const auto& line : lines) {
      const bool want = row.Telnet < 0 ? line.Tcp || row.Hint : row.Telnet == 1;
      EXPECT_EQ(LineFilterModeFor(line.Fd).Telnet, want)
          << line.Name << ", PORTICO_TELNET=" << (row.Setting ? row.Setting : "(unset)") << ", hint " << row.Hint;
    }
  }
}

TEST_F(TelnetChoice, SettingsTheDoorDoesNotKnowStopComInitWithAClearMessage) {
  const struct {
    const char* Telnet;
    const char* Charset;
    const char* Problem;
  } rows[] = {
      {"1", "utf-8", ""},
      {"0", "UTF8", ""},
      {nullptr, "cp437", ""},
      {"yes", nullptr, "PORTICO_TELNET=yes: not 0 or 1"},
      {nullptr, "latin1", "PORTICO_CHARSET=latin1: not cp437 or utf-8"},
      {"", "", "PORTICO_TELNET=: not 0 or 1; PORTICO_CHARSET=: not cp437 or utf-8"},
  };
  ResetDoorState();
  KitFlavour = Flavour::Dos;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Problem);
    ComResetForTest();
    row.Telnet ? setenv("PORTICO_TELNET", row.Telnet, 1) : unsetenv("PORTICO_TELNET");
    row.Charset ? setenv("PORTICO_CHARSET", row.Charset, 1) : unsetenv("PORTICO_CHARSET");
    EXPECT_EQ(LineFilterSettingsProblem(), row.Problem);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Keep(sv[0]);
    setenv("PORTICO_COM1", ("fd:" + std::to_string(sv[1])).c_str(), 1);
    const bool opened = ComInit();
    EXPECT_EQ(opened, *row.Problem == '\0');
    if (opened)
      ComClose();  // releases sv[1]
    else {
      EXPECT_EQ(ComLastError(), row.Problem);
      close(sv[1]);
    }
  }
  unsetenv("PORTICO_COM1");
}

// The whole line over loopback TCP: the door's offers go out first, the
// client's negotiation is answered ahead of later output and never reaches
// the door, and a 255 byte goes out doubled. The same with UTF-8, where the
// answers still go out as telnet bytes, not as text.
class TelnetOverTcp : public TelnetChoice, public ::testing::WithParamInterface<const char*> {};

TEST_P(TelnetOverTcp, TheDoorHearsKeysAndTheClientHearsTelnet) {
  setenv("PORTICO_CHARSET", GetParam(), 1);
  const bool utf8 = std::string(GetParam()) == "utf-8";
  int caller, door;
  ASSERT_TRUE(TcpPair(AF_INET, caller, door));
  Keep(caller);
  ResetDoorState();
  KitFlavour = Flavour::Os2;
  DoorState.ComHandle = door;  // the layer takes it up on first use and closes it
  DoorState.LocalMode = false;
  ASSERT_TRUE(ComCarrier());

  auto callerGets = [&](size_t want) {
    std::string got;
    char buffer[4096];
    pollfd p{caller, POLLIN, 0};
    while (got.size() < want && poll(&p, 1, 2000) > 0) {
      const ssize_t n = read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  };
  auto callerSends = [&](const std::string& bytes) {
    ASSERT_EQ(write(caller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  };
  // What the door reads within ms, stopping once want keys are in.
  auto doorReads = [&](size_t want, int ms) {
    std::string keys;
    for (int waited = 0; waited <= ms && keys.size() < want; waited += 5) {
      while (ComCharReady()) keys.push_back(static_cast<char>(ComReadChar()));
      if (keys.size() < want) poll(nullptr, 0, 5);
    }
    return keys;
  };

  ComPush();
  EXPECT_EQ(callerGets(kOffers.size()), kOffers);
  // A negotiation and a key with its CR NUL, cut inside both.
  const std::string input = Cmd(DO, TTYPE) + "x\r" + Bytes({0});
  callerSends(input.substr(0, 2));
  EXPECT_EQ(doorReads(1, 100), "");
  callerSends(input.substr(2, 3));
  callerSends(input.substr(5));
  EXPECT_EQ(doorReads(2, 2000), "x\r");
  EXPECT_EQ(doorReads(1, 50), "");  // the NUL after the CR stays out
  ComWrite("\xb3\xff");
  ComPush();
  const std::string want = Cmd(WONT, TTYPE) + (utf8 ? "\u2502\u00a0" : "\xb3\xff\xff");
  EXPECT_EQ(callerGets(want.size()), want);
  ComClose();
}

INSTANTIATE_TEST_SUITE_P(Charsets, TelnetOverTcp, ::testing::Values("cp437", "utf-8"),
                         [](const auto& info) { return std::string(info.param) == "cp437" ? "Cp437" : "Utf8"; });
}  // namespace
