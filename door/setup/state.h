// The kit's one global record, DoorState, and the flavour the program was
// built as. Every kit routine reads and writes DoorState directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// The two programs share one codebase; each program's entry fixes the flavour
// before anything else runs. Routines that differ switch on it in one place.
enum class Flavour : uint8_t {
  Dos,  // countdown
  Os2,  // countdown2
};
extern Flavour KitFlavour;

// A field the status thread of countdown2 shares with the main thread: read and
// written whole, atomically. Copyable so the record can be reset as a whole.
template <class T>
class Shared {
 public:
  constexpr Shared(T v = T{}) noexcept : v_(v) {}
  Shared(const Shared& o) noexcept : v_(o.v_.load()) {}
  Shared& operator=(const Shared& o) noexcept {
    v_.store(o.v_.load());
    return *this;
  }
  Shared& operator=(T v) noexcept {
    v_.store(v);
    return *this;
  }
  operator T() const noexcept { return v_.load(); }
  T Get() const noexcept { return v_.load(); }

 private:
  std::atomic<T> v_;
};

using Text = std::string;  // 0-255 eight-bit characters (code page 437 locally)
using Routine = void (*)();

struct StartTimeRecord {
  uint32_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

struct ScreenCellRecord {
  uint8_t Ch = 0;
  uint8_t Attr = 0;
};

// Fields of both flavours. Where the flavours give a field different widths,
// the field is wide enough for both and the flavour's routine keeps its width.
struct DoorStateRecord {
  Text ConfigFileName;
  int16_t ComPort = 0;
  Text DoorName;
  Text TimeOutMessage;
  Shared<uint8_t> NodeNumber = 0;
  Text PausePrompt;
  bool PagePauseOn = false;
  Shared<uint8_t> CurrentForeground = 0;
  Shared<uint8_t> CurrentBackground = 0;
  Shared<uint8_t> StatusForeground = 0;
  Shared<uint8_t> StatusBackground = 0;
  Shared<bool> StatusLineOn = false;
  Shared<bool> LocalMode = false;
  Text UserFullName;
  Text UserFirstName;   // DOS flavour only
  Text UserLastName;    // DOS flavour only
  Text UserLocation;
  Text UserPhone;
  Text SysopFirstName;  // DOS flavour only
  Text SysopLastName;   // DOS flavour only
  Text SysopName;       // OS/2 flavour only
  Text BbsName;
  uint16_t MaxMinutes = 0;
  uint16_t SecurityLevel = 0;
  int32_t BaudRate = 0;  // DOS flavour keeps the low 16 bits, unsigned
  Shared<bool> LastKeyRemote = false;
  Routine ChatHook = nullptr;  // DOS flavour only
  int16_t InactivityMinutes = 0;
  Text DropFilePath;
  Shared<bool> ChatExitRequested = false;
  bool HostMultitasking = false;  // DOS flavour only
  bool DesqviewPresent = false;   // DOS flavour only
  Shared<uint16_t> LineCount = 0;  // OS/2 flavour keeps 8 bits
  Shared<int16_t> MinutesLeft = 0;
  Routine PreviousExitHandler = nullptr;
  Shared<bool> StatusRedraw = false;
  StartTimeRecord StartTime;
  Shared<bool> InChat = false;
  bool TimeCheckOn = false;      // DOS flavour only
  Shared<bool> CarrierLost = false;
  uint8_t GraphicsMode = 0;      // DOS flavour only
  uint8_t MinimumMinutes = 0;    // DOS flavour only
  uint8_t DropFileKind = 0;      // 1 LOCAL, 2 DOOR.SYS, 3 DORINFO.DEF, 4 DOOR32.SYS
  Shared<bool> AnsiOn = false;
  int32_t ConfigBaud = 0;        // DOS flavour only
  uint8_t PendingKey = 0;
  bool PendingKeyValid = false;
  Shared<int32_t> LastActivity = 0;
  int16_t IdlePolls = 0;         // DOS flavour only

  // OS/2 flavour only.
  int32_t ComHandle = 0;
  int16_t MinutesOverride = 0;
  bool UseAlias = false;
  Shared<bool> ExitInProgress = false;
  uint64_t StatusThreadId = 0;  // the status thread's identifier
  bool ExtendedKeysOn = false;
  ScreenCellRecord ChatSavedLine[80];
  uint8_t ChatSavedForeground = 0;
  uint8_t ChatSavedBackground = 0;
  uint8_t ChatSavedColumn = 0;
  bool LocalScreenOn = false;
  Routine DeviceStatusHook = nullptr;
  Text SwitchA, SwitchC, SwitchP, SwitchS;
  bool SwitchK = false;
  bool SwitchO = false;

  // Linux: the monotonic instant DoorOpen ran, which time used is measured from
  // (StartTime keeps the time of day for display and the record).
  int64_t StartMonotonicMs = 0;
};

extern DoorStateRecord DoorState;

// Cuts a text to the 255 characters a text value holds.
Text ShortText(std::string_view s);

// Back to program-load values: every field zero, empty or false. For tests,
// which run many sessions in one process.
void ResetDoorState();
