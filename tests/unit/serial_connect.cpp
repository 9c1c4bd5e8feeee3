// Lines the door reaches itself: PORTICO_COM<n>=tcp:<host>:<port>, the
// connection a BBS waits for on a port of its own, and a handle from the BBS
// taken over at once so that one which is not open is noticed at start-up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/serial/serial.h>
#include "support/door_side.h"
#include "support/tcp_line.h"

using namespace portico;

namespace {

class Connect : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ComResetForTest();
    unsetenv("PORTICO_COM1");
    unsetenv("PORTICO_TELNET");
    KitFlavour = Flavour::Os2;
    DoorState.ComPort = 1;
  }
  void TearDown() override {
    ComResetForTest();
    unsetenv("PORTICO_COM1");
    unsetenv("PORTICO_TELNET");
    for (int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  // Reads what arrived within ms milliseconds of quiet.
  static std::string ReadSome(int fd, int ms = 2000) {
    std::string got;
    char buffer[256];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, got.empty() ? ms : 100) <= 0) return got;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return got;
      got.append(buffer, static_cast<size_t>(n));
    }
  }
  std::vector<int> fds_;
};

// Every way of writing the address reaches the listener, and the connection
// carries raw bytes both ways: a BBS that waits for its door passes them on
// as they are.
TEST_F(Connect, EachAddressFormReachesTheBbsAndTheLineIsRaw) {
  const struct {
    int Family;
    const char* Host;  // {port} is appended after a colon
  } rows[] = {
      {AF_INET, "127.0.0.1"},
      {AF_INET, "localhost"},  // a name: every address it has is tried in turn
      {AF_INET6, "[::1]"},
      {AF_INET6, "::1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Host);
    ComResetForTest();
    int port = 0;
    const int listener = Keep(TcpListen(row.Family, port));
    if (listener < 0) {
      ADD_FAILURE() << "no loopback listener for this family";
      continue;
    }
    const std::string setting = "tcp:" + std::string(row.Host) + ":" + std::to_string(port);
    setenv("PORTICO_COM1", setting.c_str(), 1);
    ASSERT_TRUE(ComInit()) << ComLastError();
    const int bbs = Keep(TcpAccept(listener, 5000));
    ASSERT_GE(bbs, 0);
    EXPECT_TRUE(ComCarrier());
    ComWrite("day count\xff\r\n");
    ComPush();
    EXPECT_EQ(ReadSome(bbs), "day count\xff\r\n");  // no telnet offers, 255 not doubled
    ASSERT_EQ(write(bbs, "\xff\r", 2), 2);
    std::string got;
    for (int i = 0; i < 200 && got.size() < 2; ++i) {
      if (ComCharReady()) got += static_cast<char>(ComReadChar());
      else usleep(10'000);
    }
    EXPECT_EQ(got, "\xff\r");
    ComClose();
    EXPECT_EQ(ReadSome(bbs), "");  // the door's end is closed
  }
}

TEST_F(Connect, TelnetOnlyWhenTheSysopAsksForIt) {
  int port = 0;
  const int listener = Keep(TcpListen(AF_INET, port));
  ASSERT_GE(listener, 0);
  setenv("PORTICO_COM1", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  setenv("PORTICO_TELNET", "1", 1);
  ASSERT_TRUE(ComInit()) << ComLastError();
  const int bbs = Keep(TcpAccept(listener, 5000));
  ASSERT_GE(bbs, 0);
  ComPush();
  const std::string got = ReadSome(bbs);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(got[0]), 255);  // IAC
  EXPECT_EQ(static_cast<uint8_t>(got[1]), 251);  // WILL
}

// A BBS that is not there, or a setting that names no address, makes ComInit
// false with the setting and the reason, as any line that cannot be opened.
TEST_F(Connect, UnreachableOrMalformedAddressesMakeComInitFalse) {
  int closedPort = 0;
  const int gone = TcpListen(AF_INET, closedPort);
  ASSERT_GE(gone, 0);
  close(gone);  // nothing listens there any more
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(closedPort);
  const struct {
    std::string Setting;
    const char* Reason;
  } rows[] = {
      {refused, "Connection refused"},
      {"tcp:no-such-host.invalid:2323", ""},  // the resolver's own words vary
      {"tcp:127.0.0.1", "not tcp:<host>:<port>"},
      {"tcp:127.0.0.1:", "not tcp:<host>:<port>"},
      {"tcp:127.0.0.1:0", "not tcp:<host>:<port>"},
      {"tcp:127.0.0.1:65536", "not tcp:<host>:<port>"},
      {"tcp:127.0.0.1:23x", "not tcp:<host>:<port>"},
      {"tcp::2323", "not tcp:<host>:<port>"},
      {"tcp:[]:2323", "not tcp:<host>:<port>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Setting);
    ComResetForTest();
    setenv("PORTICO_COM1", row.Setting.c_str(), 1);
    EXPECT_FALSE(ComInit());
    EXPECT_FALSE(ComIsOpen());
    const std::string error = ComLastError();
    EXPECT_EQ(error.find("PORTICO_COM1=" + row.Setting + ": "), 0u) << error;
    EXPECT_GT(error.size(), ("PORTICO_COM1=" + row.Setting + ": ").size()) << error;
    EXPECT_NE(error.find(row.Reason), std::string::npos) << error;
  }
}

// A BBS that never answers (its queue of waiting connections is full, so the
// kernel drops the door's requests) cannot hold the door: the attempt ends at
// the connect limit.
TEST_F(Connect, ABbsThatNeverAnswersEndsTheAttemptAtTheLimit) {
  int port = 0;
  const int listener = Keep(TcpListen(AF_INET, port));
  ASSERT_GE(listener, 0);
  ASSERT_EQ(listen(listener, 0), 0);
  // Fill the queue with connections nobody accepts.
  const std::string target = "127.0.0.1";
  for (int i = 0; i < 4; ++i) {
    const int fd = Keep(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    connect(fd, reinterpret_cast<sockaddr*>(&address), size);
  }
  usleep(100'000);
  ComSetConnectLimitMsForTest(400);
  setenv("PORTICO_COM1", ("tcp:" + target + ":" + std::to_string(port)).c_str(), 1);
  const int64_t start = TestNowMs();
  EXPECT_FALSE(ComInit());
  const int64_t took = TestNowMs() - start;
  EXPECT_NE(ComLastError().find("Connection timed out"), std::string::npos) << ComLastError();
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 4500);  // the 5-second default would not have ended yet
}

// The BBS's handle is taken over when the door opens the line: one that is
// not an open descriptor is named with the system's reason, and nothing is
// attached.
TEST_F(Connect, AHandleThatIsNotOpenIsRefusedAtOnce) {
  for (const int handle : {77, -2, 1000}) {
    SCOPED_TRACE(handle);
    ComResetForTest();
    ASSERT_EQ(fcntl(handle, F_GETFD), -1);
    DoorState.ComHandle = handle;
    EXPECT_FALSE(ComOpenHandle());
    EXPECT_EQ(ComLastError(), "handle " + std::to_string(handle) + ": Bad file descriptor");
    EXPECT_FALSE(ComIsOpen());
    EXPECT_FALSE(ComCarrier());
  }
}

TEST_F(Connect, AnOpenHandleIsTheLine) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Keep(sv[0]);
  DoorState.ComHandle = sv[1];
  ASSERT_TRUE(ComOpenHandle()) << ComLastError();
  EXPECT_TRUE(ComIsOpen());
  ComWrite("on the handle");
  ComClose();
  EXPECT_EQ(ReadSome(sv[0]), "on the handle");
  EXPECT_EQ(fcntl(sv[1], F_GETFD), -1);  // released with the line
}

}  // namespace
