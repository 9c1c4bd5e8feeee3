#include "app/quellmark.h"

#include "app/calendar.h"
#include "app/spinner.h"
#include <portico/kit.h>
#include <portico/platform/session/session_internal.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/input/input_internal.h>
#include <portico/door/setup/setup_internal.h>
#include <portico/door/setup/state_internal.h>

using namespace portico;

namespace {
Text FirstParameter;
CalendarDate Today;
int32_t YearEndDayNumber;
int32_t DaysLeft;
uint8_t LastKey;

const char* const kHelpLines[] = {
    "         Quellmark 1.0",
    "         ---------------------------",
    "",
    "/?   - This screen ",
    "/B#  - Sets the locked baud rate to #, ex. gadfly.exe /B57600 ",
    "/D?  - Path to where the Drop file is found, ex. gadfly.exe /Dc:\\bbs ",
    "/L   - Local Mode ",
    "/Nx  - x is the node number, ex. gadfly.exe /N1 ",
    "/Hx  - Used for passing a hot OS/2 com handle to door",
};
}  // namespace

void ShowHelpScreen() {
  ConClearScreen();
  for (const char* line : kHelpLines) ConWriteLn(line);
}

void QuellmarkMain() {
  FirstParameter = UpperCase(ParamStr(1).substr(0, 10));
  if (FirstParameter == "/?" || FirstParameter == "?") {
    ShowHelpScreen();
    Halt(1);
  }

  DoorState.DoorName = "Quellmark";
  DoorState.ConfigFileName = "quelmark.cfg";
  DoorOpen();

  YearEndDayNumber = 730119;
  GetToday(Today);
  InitMonthTable();
  const int32_t todayNumber = DayNumber(Today);
  DaysLeft = YearEndDayNumber - todayNumber;

  DoorClearScreen();
  DoorNewLine();
  DoorPipeWriteLn("                      |12D|04ays |12u|04ntil |12J|04anurary |12F|04irst |102000|07.");
  DoorPipeWriteLn("           |07Written by: |15Orvandel  |07on: |0812/23/1997 ");
  DoorPipeWriteLn("|09     -=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=");
  DoorNewLine();
  DoorPipeWrite("    |12T|04oday |12i|04s |12d|04ay |12n|04umber|07: ");
  DoorWriteLn(IntToText(todayNumber));
  DoorPipeWriteLn("    |12J|04anurary |121 |102000 |12i|04s |12d|04ay |12n|04umber|07: 730120");
  DoorPipeWrite("    |12T|04here |12i|04s|07 ");
  DoorWrite(IntToText(DaysLeft));
  DoorPipeWriteLn(" |12d|04ays |12u|04ntil |12t|04he |12y|04ear |102000");
  DoorNewLine();
  DoorNewLine();

  do {
    DoorPipeWrite("                           |15Press |04<|12ENTER|04> |15To continue.");
    LastKey = WaitKeySpinner(40);
  } while (LastKey != 13);
  Halt(0);
}

void QuellmarkEntry(Flavour flavour, int argc, char** argv) {
  KitFlavour = flavour;
  ProcessStart(argc, argv);
  ConInit();
  DoorInitDefaults();
  SpinnerInit();
  QuellmarkMain();
}
