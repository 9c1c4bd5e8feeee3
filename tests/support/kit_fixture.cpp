#include "support/kit_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <portico/door/input/events_internal.h>
#include <portico/door/output/ansi.h>
#include <portico/platform/clock/clock.h>
#include <portico/platform/files/inherited.h>
#include <portico/platform/serial/serial.h>

using namespace portico;

namespace {
int g_callerFd = -1;
}

void KitTest::Fresh(Flavour flavour) {
  TearDown();
  KitFlavour = flavour;
  ResetDoorState();
  ConResetForTest();
  ComResetForTest();
  ResetCallerKeysForTest();
  ClockUseFake(false);
  EmulatorState = EmulatorStateRecord{};
  SetParamsForTest({});
}

void KitTest::LocalSession() {
  DoorState.LocalMode = true;
  DoorState.LocalScreenOn = true;
  MarkActivity();
}

void KitTest::ConnectCaller() {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  g_callerFd = sv[0];
  fcntl(g_callerFd, F_SETFL, fcntl(g_callerFd, F_GETFL) | O_NONBLOCK);
  DoorState.ComHandle = sv[1];
  // As if the BBS had handed it over when the program started.
  NoteDescriptorInheritedForTest(sv[1]);
  DoorState.LocalMode = false;
}

std::string KitTest::CallerReceived() {
  std::string out;
  if (g_callerFd < 0) return out;
  for (int round = 0; round < 1000; ++round) {
    ComPush();
    char buf[65536];
    ssize_t n = read(g_callerFd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    // Nothing now: done when the door has nothing queued either.
    if (ComPollState().OutFd < 0) break;
    pollfd p{g_callerFd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  return out;
}

void KitTest::CallerSends(std::string_view bytes) {
  ASSERT_GE(g_callerFd, 0);
  ASSERT_EQ(write(g_callerFd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

int KitTest::CallerFd() { return g_callerFd; }

void KitTest::CallerHangsUp() {
  if (g_callerFd >= 0) close(g_callerFd);
  g_callerFd = -1;
}

std::string KitTest::ScreenRow(int y) {
  std::string out;
  for (int x = 1; x <= kScreenColumns; ++x) out += static_cast<char>(ConCellAt(x, y).Ch ? ConCellAt(x, y).Ch : ' ');
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void KitTest::TearDown() {
  ComResetForTest();
  CallerHangsUp();
  ClockUseFake(false);
}

void KitTest::EchoToStderr() {
  ConInit(ConsoleMode::Headless);
  ConSetEchoToStderr(true);
}

void CallerSessionTest::SetUp() {
  FlavourTest::SetUp();
  KitTest::LocalSession();
  DoorState.InactivityMinutes = 5;
  DoorState.StatusLineOn = false;
  DoorState.AnsiOn = true;
  DoorState.MinutesLeft = 60;
  DoorState.StartMonotonicMs = ClockMonotonicMs();
  ConSetEchoToStderr(false);
  KitTest::ConnectCaller();
}

std::string FlavourName(const ::testing::TestParamInfo<Flavour>& info) {
  return info.param == Flavour::Dos ? "countdown" : "countdown2";
}
