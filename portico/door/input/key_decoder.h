// Turning what either side types into key events: the caller's bytes, escape
// sequences and all, through a small state machine that never waits and
// never grows; the sysop's extended keys through their PC scan codes. The
// machine knows nothing of time: whoever feeds it says when the pause after
// a byte has passed (Pause()), which is how a lone ESC is told from the start
// of a sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include <portico/door/input/events.h>

namespace portico {

/// How long the caller's ESC waits for the rest of an escape sequence, and
/// each byte of a sequence for the next. A terminal sends a key's sequence in
/// one write, so its bytes come together, or split by the network or a slow
/// line a few tens of milliseconds apart (at 300 bps a byte takes 33 ms); a
/// caller who presses ESC alone has it taken a quarter of a second later,
/// quick enough not to feel slow. Bytes further apart than this are never
/// one key.
inline constexpr uint32_t kKeySequencePauseMs = 250;

/// Where the caller's terminal says its cursor is: its answer to ESC [ 6 n,
/// ESC [ row ; column R (both from 1).
struct CursorReport {
  uint16_t Row = 0;
  uint16_t Column = 0;
};

/// What one byte fed to the decoder did.
struct KeyStep {
  bool HasEvent = false;  ///< Event holds a key
  InputEvent Event;       ///< the key, when HasEvent
  /// A cursor-position report the kit asked for (AwaitCursorReport()): no
  /// key, what the terminal answered. Never together with HasEvent.
  bool HasReport = false;
  CursorReport Report;  ///< the report, when HasReport
  /// The byte was not taken: it ended what came before it (a lone ESC, a
  /// sequence cut short) and is to be fed again, as itself.
  bool Unread = false;
};

/// The caller's keys from the caller's bytes, one byte at a time. Bytes may
/// be cut anywhere: a sequence fed in pieces decodes as it does whole, as
/// long as no Pause() comes between the pieces.
///
/// Forms taken (every key's modifiers are dropped: Ctrl-Up is Up):
///   CSI A B C D H F            cursor keys, Home, End (VT100, xterm, most)
///   CSI 1 ; m A ... (and P-S)  xterm's keys with modifiers, F1-F4 too
///   CSI n ~  (also $ ^ @)      VT220 and rxvt editing and function keys:
///                              1 7 Home, 4 8 End, 2 Insert, 3 Delete,
///                              5 PageUp, 6 PageDown, 11-15 F1-F5,
///                              17-21 F6-F10, 23 24 F11 F12
///   CSI [ A-E                  the Linux console's F1-F5
///   CSI K, CSI U, CSI V, CSI @ ANSI-BBS terminals (SyncTERM): End,
///                              PageDown, PageUp, Insert
///   CSI a b c d                rxvt's Shift and a cursor key
///   CSI Z                      BackTab
///   SS3 A-D H F P-S            application mode's cursor keys, VT100's PF1-4
///   SS3 a-d                    rxvt's Ctrl and a cursor key
///   SS3 t u v l w x            SyncTERM's F5-F10
///   SS3 M                      the keypad's ENTER
/// Read whole and dropped, as no key: any other CSI or SS3 sequence (a
/// report, an SGR mouse click, a key nobody names here), an X10 mouse report
/// (CSI M and three bytes), and the strings a terminal answers with: OSC
/// (ESC ]), DCS (ESC P), SOS (ESC X), PM (ESC ^) and APC (ESC _), each up to
/// ST (ESC \) or BEL, or cancelled by CAN or SUB. A CSI or SS3 sequence runs
/// to its final byte or to the first byte that cannot be part of it; a string
/// runs to its end however long it is, and nothing of it is kept (the count
/// of its bytes stops at kMaxSequenceBytes). A control character inside a
/// string or a mouse report cuts it short: what came is dropped and the
/// control is read as itself; an ESC inside a string that is not ST ends it
/// and begins what follows. The 8-bit forms of these introducers (0x90,
/// 0x9B, 0x9D...) are code page 437 letters here, never controls.
///
/// ESC and the byte after it that begins none of these (what terminals send
/// for ALT and a key, or an ESC pressed just before a key) are two keys:
/// Escape, then the byte as itself.
///
/// A cursor-position report, CSI row ; column R, is the same bytes as
/// xterm's F3 with a modifier when the row is 1: it is a key unless the kit
/// awaits a report (AwaitCursorReport()), and then it is the report.
///
/// Single bytes: CR and LF are Enter (the line takes the LF or NUL that
/// follows a CR, before the decoder sees it); BS and DEL are Backspace; TAB is
/// Tab; other controls are Control; NUL is dropped (line noise, telnet
/// padding); the rest are characters.
class KeyDecoder {
 public:
  /// The longest sequence kept track of, ESC included.
  static constexpr size_t kMaxSequenceBytes = 32;

  /// Takes the caller's next byte.
  KeyStep Feed(uint8_t byte);
  /// Nothing came within the pause: an ESC on its own is Escape, a sequence
  /// or string cut short is dropped.
  KeyStep Pause();
  /// True while a sequence is under way: the next byte is worth waiting for,
  /// a pause at most.
  bool MidSequence() const { return state_ != State::Ground; }
  /// How many bytes of the sequence under way have been taken (0 between
  /// keys). Never more than kMaxSequenceBytes.
  size_t SequenceBytes() const { return length_; }
  /// The next cursor-position report is to be read as one (true), or no
  /// longer (false: none came). A report read ends the wait for it.
  void AwaitCursorReport(bool awaited) { reportAwaited_ = awaited; }
  /// Whether a cursor-position report is awaited.
  bool CursorReportAwaited() const { return reportAwaited_; }
  /// Forgets everything under way, and any report awaited.
  void Reset();

 private:
  enum class State : uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction, Discard, String, StringEscape, Mouse };

  KeyStep Ground(uint8_t byte);
  KeyStep AfterEscape(uint8_t byte);
  KeyStep Parameter(uint8_t byte);
  KeyStep InString(uint8_t byte);
  KeyStep AfterStringEscape(uint8_t byte);
  KeyStep InMouseReport(uint8_t byte);
  KeyStep FinishCsi(uint8_t final);
  KeyStep FinishSs3(uint8_t final);
  KeyStep Done(Key key, uint8_t ch = 0);
  KeyStep Dropped();
  KeyStep CutShort();

  State state_ = State::Ground;
  bool reportAwaited_ = false;
  size_t length_ = 0;
  // The sequence's numeric parameters (first two; at most 9999 each, -1
  // when absent) and how many there were.
  int params_[2] = {-1, -1};
  uint8_t paramCount_ = 0;
  bool private_ = false;       // a parameter string opened by < = > ?
  bool intermediate_ = false;  // bytes 0x20-0x2F before the final
};

/// The key a single byte is, as the sysop's keyboard gives it or as a caller's
/// byte outside a sequence: Enter for CR and LF, Backspace for BS and DEL, Tab,
/// Escape, Control for the other controls, Char for the rest. From the caller.
InputEvent KeyForByte(uint8_t byte);

/// The named key of a PC extended key's scan code (the second code after 0);
/// false for a scan code the kit has no name for (ALT and a letter, the
/// keypad's middle).
bool KeyForScanCode(uint8_t scan, Key& key);

}  // namespace portico
