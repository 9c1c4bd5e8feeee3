/// @file
/// The kit's one global record, DoorState, and the flavour the program was
/// built as. Every kit routine reads and writes DoorState directly; a door
/// sets a few fields before DoorOpen() (DoorName, ConfigFileName) and reads
/// the caller's details from it afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <portico/platform/console/cell.h>
#include <portico/platform/session/session.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN


/// A field the status thread of countdown2 shares with the main thread: read and
/// written whole, atomically. Copyable so the record can be reset as a whole.
template <class T>
class Shared {
 public:
  /// A field holding v.
  constexpr Shared(T v = T{}) noexcept : v_(v) {}
  /// A copy of the other field's value at this moment.
  Shared(const Shared& o) noexcept : v_(o.v_.load()) {}
  /// Takes the other field's value at this moment.
  Shared& operator=(const Shared& o) noexcept {
    v_.store(o.v_.load());
    return *this;
  }
  /// Stores v.
  Shared& operator=(T v) noexcept {
    v_.store(v);
    return *this;
  }
  /// The value, so a field reads like a plain one.
  operator T() const noexcept { return v_.load(); }
  /// The value, where a conversion would be unclear.
  T Get() const noexcept { return v_.load(); }

 private:
  std::atomic<T> v_;
};

using Text = std::string;  ///< 0-255 eight-bit characters (code page 437 locally)
using Routine = void (*)();  ///< a hook the kit calls: exit handlers, chat, device status

/// A time of day, as the session's start is kept.
struct StartTimeRecord {
  ///@{
  /// 0-23, 0-59, 0-59 and 0-99
  uint32_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
  ///@}
};

/// One cell of the local 80x25 screen, as text video memory holds it.
using ScreenCellRecord = ConCell;

/// The session's state. Fields of both flavours. Where the flavours give a
/// field different widths, the field is wide enough for both and the
/// flavour's routine keeps its width.
///
/// A door sets DoorName and ConfigFileName before DoorOpen(), and may set
/// the prompts, colours and hooks; after DoorOpen() it reads the caller's
/// fields (UserFullName, AnsiOn, LocalMode, MinutesLeft, NodeNumber...).
/// The rest is the kit's bookkeeping: a door leaves it alone.
struct DoorStateRecord {
  Text ConfigFileName;  ///< the configuration file, in the working directory ("door.cfg" by default)
  int16_t ComPort = 0;  ///< the caller's COM port from the drop file (0-based in the DOS flavour)
  Text DoorName;        ///< the door's name, shown on the status line and in chat
  Text TimeOutMessage;  ///< shown to the caller when the time limit ends the door
  Shared<uint8_t> NodeNumber = 0;  ///< the node, from the drop file or /N
  Text PausePrompt;                ///< the page pause's prompt
  bool PagePauseOn = false;        ///< stop at each full screen for a key
  std::string MorePrompt;          ///< DoorMorePrompt()'s prompt: UTF-8 with pipe codes; empty for the kit's own
  uint8_t ScreenRows = 24;         ///< the caller's screen rows, from the drop file where it gives them (DoorScreenRows())
  Shared<uint8_t> CurrentForeground = 0;  ///< the caller's colour now (0-15)
  Shared<uint8_t> CurrentBackground = 0;  ///< the caller's background now (0-7)
  Shared<uint8_t> StatusForeground = 0;   ///< the status line's colour
  Shared<uint8_t> StatusBackground = 0;   ///< the status line's background
  Shared<bool> StatusLineOn = false;      ///< the status line on row 25 of the local screen
  Shared<bool> LocalMode = false;         ///< no caller: everything goes to the local screen only
  Text UserFullName;    ///< the caller's name, as the drop file or the local log-on gives it
  Text UserFirstName;   ///< the caller's first name (DOS flavour only)
  Text UserLastName;    ///< the caller's last name (DOS flavour only)
  Text UserLocation;    ///< the caller's city, from the drop file
  Text UserPhone;       ///< the caller's phone number, from the drop file
  Text SysopFirstName;  ///< from the configuration file (DOS flavour only), or the drop file without one (DoorStart())
  Text SysopLastName;   ///< from the configuration file (DOS flavour only), or the drop file without one (DoorStart())
  Text SysopName;       ///< from the configuration file (OS/2 flavour only), or the drop file without one (DoorStart())
  Text BbsName;         ///< from the configuration file, or the drop file without one (DoorStart())
  uint16_t MaxMinutes = 0;     ///< the most time the door gives a caller, in minutes
  uint16_t SecurityLevel = 0;  ///< the caller's security level, from the drop file
  int32_t BaudRate = 0;  ///< the line's rate from the drop file; the DOS flavour keeps the low 16 bits, unsigned
  Shared<bool> LastKeyRemote = false;  ///< the last key read came from the caller, not the sysop
  Routine ChatHook = nullptr;  ///< run instead of the kit's sysop chat when set (DOS flavour only)
  int16_t InactivityMinutes = 0;  ///< minutes without a key before the door ends; 0 = no limit
  Text DropFilePath;              ///< the drop file's directory, from /D
  Shared<bool> ChatExitRequested = false;  ///< the sysop asked to leave chat
  /// @cond KIT_INTERNAL
  // What the DOS flavour found of a multitasking host; the record keeps them
  // where its layout has them, but a door has no use for them on Linux.
  bool HostMultitasking = false;
  bool DesqviewPresent = false;
  /// @endcond
  Shared<uint16_t> LineCount = 0;  ///< lines since the last page pause; the OS/2 flavour keeps 8 bits
  Shared<int16_t> MinutesLeft = 0;  ///< the caller's minutes at the start; DoorMinutesLeft() gives what is left now
  Routine PreviousExitHandler = nullptr;  ///< the exit handler DoorOpen() chained to
  Shared<bool> StatusRedraw = false;      ///< the status line must be drawn whole next time
  StartTimeRecord StartTime;              ///< the time of day DoorOpen() ran
  Shared<bool> InChat = false;            ///< the sysop chat is running
  bool TimeCheckOn = false;      ///< the time limit is watched (DOS flavour only)
  Shared<bool> CarrierLost = false;  ///< the caller hung up; the door is ending
  uint8_t GraphicsMode = 0;      ///< the drop file's graphics: 3 and up is ANSI (DOS flavour only)
  uint8_t MinimumMinutes = 0;    ///< the door ends when fewer minutes are left (DOS flavour only)
  uint8_t DropFileKind = 0;      ///< 1 LOCAL, 2 DOOR.SYS, 3 DORINFO.DEF, 4 DOOR32.SYS, 5 BBSDEV.DRP
  Shared<bool> AnsiOn = false;   ///< the caller has ANSI: colours and cursor sequences go out
  int32_t ConfigBaud = 0;        ///< the rate from the configuration file (DOS flavour only)
  uint8_t PendingKey = 0;        ///< the second half of an extended key, still to be read
  bool PendingKeyValid = false;  ///< PendingKey holds a key
  Shared<int32_t> LastActivity = 0;  ///< when the last key came, on the activity clock
  int16_t IdlePolls = 0;         ///< empty key checks since the last time slice given back (DOS flavour only)

  // OS/2 flavour only.
  int32_t ComHandle = 0;        ///< the caller's line handle, from /H or DOOR32.SYS; 0 = open the COM port
  int16_t MinutesOverride = 0;  ///< the time limit from /T, when above 0
  bool UseAlias = false;        ///< /U: the caller's alias instead of the real name
  Shared<bool> ExitInProgress = false;  ///< the door is ending: the status thread stops
  uint64_t StatusThreadId = 0;  ///< the status thread's identifier
  bool ExtendedKeysOn = false;  ///< extended keys reach the door as 0 and a scan code
  ScreenCellRecord ChatSavedLine[80];  ///< the cursor's line when chat began, put back after it
  uint8_t ChatSavedForeground = 0;     ///< the colour before chat
  uint8_t ChatSavedBackground = 0;     ///< the background before chat
  uint8_t ChatSavedColumn = 0;         ///< the cursor column before chat
  bool LocalScreenOn = false;          ///< the caller's output is shown on the local screen
  Routine DeviceStatusHook = nullptr;  ///< run when the door's output asks for the cursor position (OS/2 flavour)
  ///@{
  /// the values of /A /C /P /S, kept for the door
  Text SwitchA, SwitchC, SwitchP, SwitchS;
  ///@}
  bool SwitchK = false;  ///< /K was given
  bool SwitchO = false;  ///< /O turns this off

  /// Linux: the monotonic instant DoorOpen() ran, which time used is measured
  /// from (StartTime keeps the time of day for display and the record).
  int64_t StartMonotonicMs = 0;

  /// @name What a BBSDEV.DRP tells of the caller and the board
  /// Empty (or 0) when the drop file was another kind, which says none of it.
  ///@{
  Text UserKey;                  ///< the BBS's own lasting key for the caller (a UUID, a number), bytes as given: key saved data on it
  uint16_t TerminalColumns = 0;  ///< the caller's screen width as the BBS knows it
  uint16_t TerminalRows = 0;     ///< the caller's screen height as the BBS knows it
  Text Charset;                  ///< the character set of the caller's terminal, an IANA name ("IBM437", "UTF-8")
  Text CtermVersion;             ///< the caller's SyncTERM (CTerm) version, "1.332"; empty when not CTerm
  int64_t LogoffTime = 0;        ///< when the BBS ends the call, seconds since 1970 (UTC); 0 for no set time
  Text Language;                 ///< the caller's language, BCP 47 ("en-US")
  Text BbsSoftware;              ///< the BBS's software and version ("Mystic 1.10"; DOOR32.SYS line 4 too)
  Text AccessLevel;              ///< "sysop", "cosysop" or the caller's level as a number (SecurityLevel: 255, 254 or it)
  ///@}
};

/// The one session record.
extern DoorStateRecord DoorState;

PORTICO_PUBLIC_END
}  // namespace portico
