// Which line a COM port names, how a terminal line is set up while the door
// holds it and put back afterwards, and the line a BBS hands over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <portico/door/setup/state.h>
#include <portico/door/setup/state_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>
#include "support/door_side.h"

using namespace portico;

namespace {
void ClearPortSettings() {
  for (const char* name : {"PORTICO_COM0", "PORTICO_COM1", "PORTICO_COM2", "PORTICO_COM3"}) unsetenv(name);
}

class Port : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ComResetForTest();
    ClearPortSettings();
  }
  void TearDown() override {
    ComResetForTest();
    ClearPortSettings();
    for (int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  // A pseudo-terminal: the master (the caller's end) and the slave's path.
  std::string OpenPty(int& master, int& slave) {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Keep(master);
    Keep(slave);
    return ptsname(master);
  }
  std::vector<int> fds_;
};

TEST(RateTable, RatesForBaudRate) {
  const struct {
    uint16_t BaudRate;
    long Bps;
  } rows[] = {
      {300, 300},     {600, 600},       {1200, 1200},   {2400, 2400},     {4800, 4800},     {9600, 9600},
      {19200, 19200}, {38400, 38400},   {0, 38400},     {110, 38400},     {14400, 38400},   {28800, 38400},
      {38401, 115200}, {57600, 57600},  {57599, 115200}, {57601, 115200}, {49664, 115200},  {65535, 115200},
  };
  for (const auto& row : rows) EXPECT_EQ(ComRateFor(row.BaudRate), row.Bps) << "BaudRate " << row.BaudRate;
}

TEST_F(Port, TerminalIsRawWhileOpenAndRestoredAfterClose) {
  int master, slave;
  const std::string path = OpenPty(master, slave);
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);  // a fresh pty is cooked
  setenv("PORTICO_COM1", path.c_str(), 1);
  KitFlavour = Flavour::Dos;
  DoorState.BaudRate = 2400;
  ASSERT_TRUE(ComInit()) << ComLastError();

  termios during;
  ASSERT_EQ(tcgetattr(slave, &during), 0);
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP | INLCR | IGNCR), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));

  // Raw in practice: a CR LF goes out as it is, nothing is echoed.
  ComWrite("a\r\nb");
  ComFlushOutput();
  char buffer[16];
  pollfd p{master, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 1000), 1);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(read(master, buffer, sizeof buffer))), "a\r\nb");

  ComClose();
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

TEST_F(Port, RateOfATerminalLine) {
  // countdown sets the rate from BaudRate; countdown2 keeps the BBS's rate.
  const struct {
    Flavour Kit;
    int32_t BaudRate;
    speed_t Speed;  // B0: unchanged
  } rows[] = {
      {Flavour::Dos, 300, B300},       {Flavour::Dos, 19200, B19200},    {Flavour::Dos, 0, B38400},
      {Flavour::Dos, 12345, B38400},   {Flavour::Dos, 57600, B57600},    {Flavour::Dos, 115200, B115200},
      {Flavour::Dos, 38401, B115200},  {Flavour::Os2, 300, B0},          {Flavour::Os2, 115200, B0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.Kit == Flavour::Dos ? "countdown" : "countdown2") << " BaudRate "
                                      << row.BaudRate);
    int master, slave;
    const std::string path = OpenPty(master, slave);
    termios mode;
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    cfsetspeed(&mode, B4800);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);

    ResetDoorState();
    KitFlavour = row.Kit;
    DoorState.ComPort = row.Kit == Flavour::Dos ? 0 : 1;
    DoorState.BaudRate = row.BaudRate;
    setenv("PORTICO_COM1", path.c_str(), 1);
    ASSERT_TRUE(ComInit()) << ComLastError();
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    EXPECT_EQ(cfgetospeed(&mode), row.Speed == B0 ? static_cast<speed_t>(B4800) : row.Speed);
    ComClose();
  }
}

TEST_F(Port, UnusableLinesMakeComInitFalse) {
  const struct {
    const char* Setting;
    const char* Reason;
  } rows[] = {
      {"/dev/no-such-tty", "No such file or directory"},
      {"/", "Is a directory"},
      {"fd:987", "Bad file descriptor"},
      {"fd:", "not a descriptor number"},
      {"fd:5x", "not a descriptor number"},
      {"fd:-3", "not a descriptor number"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Setting);
    ComResetForTest();
    KitFlavour = Flavour::Dos;
    setenv("PORTICO_COM1", row.Setting, 1);
    EXPECT_FALSE(ComInit());
    EXPECT_FALSE(ComIsOpen());
    EXPECT_NE(ComLastError().find(row.Reason), std::string::npos) << ComLastError();
    EXPECT_NE(ComLastError().find(row.Setting), std::string::npos) << ComLastError();
    EXPECT_FALSE(ComCarrier());
  }
}

// Which line each port number names, for both programs. The child's standard
// input and output are one socket pair, descriptor 57 is another, and a pty is
// at hand; the door writes its port number and the test sees where it went.
TEST(PortMapping, EachPortNamesItsLine) {
  enum Where { Stdio, Fd57, Pty };
  const struct {
    Flavour Kit;
    int16_t ComPort;
    std::vector<std::pair<const char*, const char*>> Settings;
    Where Expected;
  } rows[] = {
      {Flavour::Dos, 0, {}, Stdio},
      {Flavour::Dos, 0, {{"PORTICO_COM1", "stdio"}}, Stdio},
      {Flavour::Dos, 0, {{"PORTICO_COM1", "fd:57"}}, Fd57},
      {Flavour::Dos, 0, {{"PORTICO_COM0", "fd:57"}}, Stdio},
      {Flavour::Dos, 1, {{"PORTICO_COM1", "stdio"}, {"PORTICO_COM2", "fd:57"}}, Fd57},
      {Flavour::Dos, 0, {{"PORTICO_COM1", "<pty>"}}, Pty},
      {Flavour::Os2, 1, {}, Stdio},
      {Flavour::Os2, 1, {{"PORTICO_COM1", "fd:57"}}, Fd57},
      {Flavour::Os2, 2, {{"PORTICO_COM2", "fd:57"}}, Fd57},
      {Flavour::Os2, 1, {{"PORTICO_COM2", "fd:57"}}, Stdio},
      {Flavour::Os2, 2, {{"PORTICO_COM2", "<pty>"}}, Pty},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << (row.Kit == Flavour::Dos ? "countdown" : "countdown2") << " ComPort "
                                      << row.ComPort << " row " << (&row - rows));
    int fd57[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd57), 0);
    ASSERT_EQ(dup2(fd57[1], 57), 57);
    close(fd57[1]);
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string ptyPath = ptsname(master);
    close(slave);

    DoorSide side = StartDoorSide({CallerLine::SocketPair, false, 57}, [&] {
      ClearPortSettings();
      for (const auto& [name, value] : row.Settings)
        setenv(name, std::string(value) == "<pty>" ? ptyPath.c_str() : value, 1);
      KitFlavour = row.Kit;
      DoorState.ComPort = row.ComPort;
      DOOR_CHECK(ComInit());
      ComWrite("here");
      ComClose();
      return 0;
    });
    close(57);
    EXPECT_EQ(FinishDoorSide(side), 0);
    auto got = [](int fd) {
      char buffer[64];
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) return std::string();
      const ssize_t n = read(fd, buffer, sizeof buffer);
      return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    };
    EXPECT_EQ(got(side.CallerIn), row.Expected == Stdio ? "here" : "");
    EXPECT_EQ(got(fd57[0]), row.Expected == Fd57 ? "here" : "");
    EXPECT_EQ(got(master), row.Expected == Pty ? "here" : "");
    close(fd57[0]);
    close(master);
    CallerHangsUp(side);
  }
}

TEST(PortMapping, StandardInputAndOutputAreLeftAsTheyWere) {
  // The BBS shares these descriptors: they stay open, blocking as before.
  DoorSide side = StartDoorSide({CallerLine::SocketPair}, [] {
    KitFlavour = Flavour::Dos;
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    DOOR_CHECK((flags & O_NONBLOCK) == 0);
    DOOR_CHECK(ComInit());
    ComWrite("x");
    ComClose();
    DOOR_CHECK(fcntl(STDIN_FILENO, F_GETFD) != -1);
    DOOR_CHECK(fcntl(STDOUT_FILENO, F_GETFD) != -1);
    DOOR_CHECK(fcntl(STDOUT_FILENO, F_GETFL) == flags);
    DOOR_CHECK(write(STDOUT_FILENO, "y", 1) == 1);
    return 0;
  });
  EXPECT_EQ(CallerReads(side, 2), "xy");
  EXPECT_EQ(FinishDoorSide(side), 0);
  CallerHangsUp(side);
}

TEST(PortMapping, ClosedStandardInputMakesComInitFalse) {
  DoorSide side = StartDoorSide({CallerLine::SocketPair}, [] {
    KitFlavour = Flavour::Os2;
    DoorState.ComPort = 1;
    close(STDIN_FILENO);
    DOOR_CHECK(!ComInit());
    DOOR_CHECK(ComLastError().find("Bad file descriptor") != std::string::npos);
    return 0;
  });
  EXPECT_EQ(FinishDoorSide(side), 0);
  CallerHangsUp(side);
}

TEST(InheritedLine, TheHandedOverDescriptorIsUsedAndReleased) {
  // countdown2's /H: the BBS starts the door with the caller's socket open at
  // some descriptor and passes its number; there is no ComInit.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(dup2(sv[1], 59), 59);
  close(sv[1]);
  DoorSide side = StartDoorSide({CallerLine::SocketPair, false, 59}, [] {
    KitFlavour = Flavour::Os2;
    DoorState.ComHandle = 59;
    DoorState.LocalMode = false;
    DOOR_CHECK(ComCarrier());
    DOOR_CHECK(ComIsOpen());
    ComWrite("hello from the door");
    ComClose();
    DOOR_CHECK(fcntl(59, F_GETFD) == -1);  // released
    DOOR_CHECK(!ComIsOpen());
    return 0;
  });
  close(59);
  EXPECT_EQ(FinishDoorSide(side), 0);
  std::string got;
  char buffer[64];
  ssize_t n;
  while ((n = read(sv[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
  EXPECT_EQ(got, "hello from the door");
  EXPECT_EQ(n, 0);  // and the door's end was closed
  close(sv[0]);
  CallerHangsUp(side);
}

TEST(ControllingTerminal, ACallerOnTheDoorsOwnTerminalLeavesTheConsoleHeadless) {
  // A BBS that runs the door on a pseudo-terminal: the caller's line is the
  // door's controlling terminal, which the console would otherwise take.
  DoorSide side = StartDoorSide({CallerLine::Pty, true}, [] {
    KitFlavour = Flavour::Dos;
    setenv("TERM", "xterm", 1);
    ConInit(ConsoleMode::Auto);
    DOOR_CHECK(ConHasTerminal());  // the console found the terminal first
    DOOR_CHECK(ComInit());
    DOOR_CHECK(ComIsControllingTerminal());
    DOOR_CHECK(!ConHasTerminal());
    ComWrite("[");
    ComFlushOutput();
    ConWriteLn("sysop only");
    ConRefresh();
    ComWrite("]");
    ComClose();
    return 0;
  });
  // Whatever the console sent before it let go, nothing of it comes between
  // the door's own brackets.
  const std::string got = CallerReads(side, 4096, 1000);
  const size_t open = got.rfind('[');
  ASSERT_NE(open, std::string::npos) << got;
  EXPECT_EQ(got.substr(open), "[]");
  EXPECT_EQ(FinishDoorSide(side), 0);
  CallerHangsUp(side);
}

TEST(ControllingTerminal, APtyThatIsNotTheDoorsTerminalIsJustALine) {
  DoorSide side = StartDoorSide({CallerLine::Pty, false}, [] {
    KitFlavour = Flavour::Dos;
    DOOR_CHECK(ComInit());
    DOOR_CHECK(!ComIsControllingTerminal());
    ComClose();
    return 0;
  });
  EXPECT_EQ(FinishDoorSide(side), 0);
  CallerHangsUp(side);
}
}  // namespace

namespace {
TEST(ControllingTerminal, TheConsoleLetsGoBeforeTheLineSavesTheTerminal) {
  // The console had already mirrored onto the terminal (its own raw modes)
  // when the line turned out to be that terminal. The line must hold it raw
  // for the whole call and give the BBS back the modes it started with.
  DoorSide side = StartDoorSide({CallerLine::Pty, true}, [] {
    KitFlavour = Flavour::Dos;
    setenv("TERM", "xterm", 1);
    termios before{};
    DOOR_CHECK(tcgetattr(STDIN_FILENO, &before) == 0);
    DOOR_CHECK((before.c_lflag & ICANON) && (before.c_lflag & ECHO));
    ConInit(ConsoleMode::Auto);
    ConRefresh();  // the mirror starts: the console's modes are on the terminal
    DOOR_CHECK(ConHasTerminal());
    DOOR_CHECK(ComInit());
    termios during{};
    DOOR_CHECK(tcgetattr(STDIN_FILENO, &during) == 0);
    DOOR_CHECK(!(during.c_lflag & (ICANON | ECHO | ISIG)) && !(during.c_oflag & OPOST));
    ComClose();
    termios after{};
    DOOR_CHECK(tcgetattr(STDIN_FILENO, &after) == 0);
    DOOR_CHECK(after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag);
    DOOR_CHECK(after.c_oflag == before.c_oflag && after.c_cflag == before.c_cflag);
    return 0;
  });
  CallerReads(side, 1 << 20, 300);  // whatever the console drew meanwhile
  EXPECT_EQ(FinishDoorSide(side), 0);
  CallerHangsUp(side);
}
}  // namespace
