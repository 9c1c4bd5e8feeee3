// What the warnings add to the kit's supervision, in-process: every wait and
// every key check takes the door's settings for the status thread and looks
// whether the inactivity warning is due, and the status thread (or the DOS
// flavour's status line) looks at the time marks once a second.
//
//   BM_CheckInactivity/on|off  DoorCheckInactivity() with nothing due, the
//                    warnings on (settings unchanged since the last call) and
//                    off: the cost a door polling DoorKeyPressed() pays.
//   BM_TimeMarkCheck  SayDueTimeWarning() with no mark due.
//   BM_WarningLine   a default time warning's text made ready to send.
#include <benchmark/benchmark.h>

#include <portico/door/input/input.h>
#include <portico/door/input/warnings_internal.h>
#include <portico/door/setup/setup.h>
#include <portico/door/setup/state_internal.h>

using namespace portico;

namespace {

void Session(bool on) {
  ResetDoorState();
  ResetDoorWarningsForTest();
  KitFlavour = Flavour::Os2;
  DoorState.InactivityMinutes = 5;
  DoorState.MinutesLeft = 60;
  MarkActivity();
  DoorWarnings.On = on;
}

void BM_CheckInactivity(benchmark::State& state) {
  Session(state.range(0) != 0);
  for (auto _ : state) DoorCheckInactivity();
}
BENCHMARK(BM_CheckInactivity)->ArgName("on")->Arg(1)->Arg(0);

void BM_TimeMarkCheck(benchmark::State& state) {
  Session(true);
  SyncDoorWarnings();
  for (auto _ : state) SayDueTimeWarning();
}
BENCHMARK(BM_TimeMarkCheck);

void BM_WarningLine(benchmark::State& state) {
  const DoorWarningSettings defaults;
  for (auto _ : state) benchmark::DoNotOptimize(WarningLine(defaults.TimeText, 5));
}
BENCHMARK(BM_WarningLine);

}  // namespace

BENCHMARK_MAIN();
