// Pipe codes and colour sequences: the only place the kit makes ANSI colour
// sequences for the caller.
#include <string>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/text.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/serial/serial.h>

namespace portico {

namespace {

// PC colour 0-7 -> ANSI colour digit (PC counts blue, green, red; ANSI red,
// green, blue).
constexpr char kAnsiDigitOfPc[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// countdown2's raw-mode codes: "|" then SO SI switches pipe codes off, "|"
// then SI SO back on.
constexpr std::string_view kRawModeOn("\x0e\x0f", 2);
constexpr std::string_view kRawModeOff("\x0f\x0e", 2);

// ESC "[0;3Xm" for 0-7, ESC "[1;3Xm" for 8-15, nothing above 15. A dark
// foreground on a background other than 0 carries the background too, in the
// same sequence, since its "0;" resets the caller's background.
//
// countdown2 stores backgrounds 8-15 (codes |24-|31) and shows them locally
// as background mod 8, sending nothing. A dark foreground then sends the
// background part of that local colour (mod 8), so the sequence is complete
// and the caller's background comes back in line with the local screen.
std::string ForegroundSequence(uint8_t foreground, uint8_t background) {
  if (foreground > 15) return {};
  std::string s = "\x1b[";
  s += foreground > 7 ? '1' : '0';
  s += ";3";
  s += kAnsiDigitOfPc[foreground & 7];
  if (foreground <= 7 && background != 0) {
    s += ";4";
    s += kAnsiDigitOfPc[background & 7];
  }
  s += 'm';
  return s;
}

// ESC "[4Xm" for 0-7; nothing above 7.
std::string BackgroundSequence(uint8_t background) {
  if (background > 7) return {};
  return std::string("\x1b[4") + kAnsiDigitOfPc[background] + "m";
}

// The code text: the (up to) two characters after the "|" at p.
std::string_view CodeText(std::string_view text, size_t p) { return text.substr(p + 1, 2); }

// countdown: every plain character goes out with its own DoorWrite (the line's
// queue and the console's coalesced mirroring keep that cheap).
void DoorPipeWriteDos(std::string_view text) {
  size_t p = 0;
  while (p < text.size()) {
    if (text[p] != '|') {
      DoorWrite(text.substr(p, 1));
      ++p;
      continue;
    }
    const std::string_view code = CodeText(text, p);
    if (code == "CR") {
      ConWriteLn();  // a local line break only; not sent, not counted
      p += 3;
      continue;
    }
    const NumberReading number = ReadNumber(code);
    if (!number.Valid) {
      DoorWrite("|");
      ++p;
      continue;
    }
    const int16_t value = static_cast<int16_t>(number.Value);
    if (value >= 1 && value <= 15) DoorSetForeground(static_cast<uint8_t>(value));
    else if (value >= 16 && value <= 23) DoorSetBackground(static_cast<uint8_t>(value - 16));
    p += 3;
  }
}

// countdown2: plain characters go out in runs, one DoorWrite per run between
// codes. A "|" that starts no code belongs to the run, so a run is always one
// stretch of the text.
void DoorPipeWriteOs2(std::string_view text) {
  if (text.empty()) return;
  bool raw = false;
  size_t runStart = 0;
  size_t p = 0;
  auto writeRun = [&] {
    if (p > runStart) DoorWrite(text.substr(runStart, p - runStart));
  };
  while (p < text.size()) {
    if (text[p] != '|') {
      ++p;
      continue;
    }
    const std::string_view code = CodeText(text, p);
    const size_t used = 1 + code.size();
    if (code == kRawModeOn || code == kRawModeOff) {
      writeRun();
      raw = code == kRawModeOn;
      p += used;
      runStart = p;
      continue;
    }
    const NumberReading number = raw ? NumberReading{} : ReadNumber(code);
    if (number.Valid && number.Value >= 0 && number.Value <= 31) {
      writeRun();
      if (number.Value == 0) {
        DoorSetBackground(0);
        DoorSetForeground(7);
      } else if (number.Value <= 15) {
        DoorSetForeground(static_cast<uint8_t>(number.Value));
      } else {
        DoorSetBackground(static_cast<uint8_t>(number.Value - 16));
      }
      p += used;
      runStart = p;
      continue;
    }
    if (!raw && code == "cr") {
      writeRun();
      DoorNewLine();
      p += used;
      runStart = p;
      continue;
    }
    ++p;  // no code: the "|" stays in the run
  }
  writeRun();
}

// With ANSI off, countdown's colour routines do nothing at all (the stored
// colours included); countdown2's still set the local and stored colours and
// only send nothing.
bool ColourRoutinesAct() {
  switch (KitFlavour) {
    case Flavour::Dos:
      return DoorState.AnsiOn;
    case Flavour::Os2:
      return true;
  }
  return true;
}

}  // namespace

void DoorPipeWrite(std::string_view text) {
  OutputLockGuard guard;
  switch (KitFlavour) {
    case Flavour::Dos:
      DoorPipeWriteDos(text);
      break;
    case Flavour::Os2:
      DoorPipeWriteOs2(text);
      break;
  }
}

void DoorPipeWriteLn(std::string_view text) {
  OutputLockGuard guard;
  DoorPipeWrite(text);
  DoorNewLine();
}

void DoorSetForeground(uint8_t c) {
  OutputLockGuard guard;
  if (!ColourRoutinesAct()) return;
  const std::string sequence = ForegroundSequence(c, DoorState.CurrentBackground);
  ConSetForeground(c);
  DoorState.CurrentForeground = c;
  if (!DoorState.LocalMode && DoorState.AnsiOn && !sequence.empty()) ComWrite(sequence);
}

void DoorSetBackground(uint8_t b) {
  OutputLockGuard guard;
  if (!ColourRoutinesAct()) return;
  const std::string sequence = BackgroundSequence(b);
  ConSetBackground(b);
  DoorState.CurrentBackground = b;
  if (!DoorState.LocalMode && DoorState.AnsiOn && !sequence.empty()) ComWrite(sequence);
}

void DoorSetColors(uint8_t f, uint8_t b) {
  OutputLockGuard guard;
  DoorSetForeground(f);
  DoorSetBackground(b);
}

}  // namespace portico
