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

/// What one byte fed to the decoder did.
struct KeyStep {
  bool HasEvent = false;  ///< Event holds a key
  InputEvent Event;       ///< the key, when HasEvent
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
/// Any other sequence (a report, a mouse click, a key nobody names here) is
/// read whole and dropped, and so is ESC with a printable character (what
/// terminals send for ALT and a key). A sequence runs to its final byte or
/// to the first byte that cannot be part of it; one longer than
/// kMaxSequenceBytes is dropped whole without being kept.
///
/// Single bytes: CR is Enter; with joinLineEnds the LF or NUL right after a
/// CR is part of it (a telnet client's line end), and LF alone is Enter; BS
/// and DEL are Backspace; TAB is Tab; other controls are Control; NUL alone
/// is dropped (line noise, telnet padding); the rest are characters.
class KeyDecoder {
 public:
  /// The longest sequence kept track of, ESC included.
  static constexpr size_t kMaxSequenceBytes = 32;

  /// joinLineEnds: CR LF and CR NUL are one Enter, and LF alone is Enter (a
  /// door reading keys); off, every byte is a key of its own and LF is a
  /// control character (the line editor and the hot key, as they always were).
  explicit KeyDecoder(bool joinLineEnds = true) : joinLineEnds_(joinLineEnds) {}

  /// Takes the caller's next byte.
  KeyStep Feed(uint8_t byte);
  /// Nothing came within the pause: an ESC on its own is Escape, a sequence
  /// cut short is dropped, a CR's line end is complete.
  KeyStep Pause();
  /// True while a sequence is under way: the next byte is worth waiting for,
  /// a pause at most.
  bool MidSequence() const { return state_ != State::Ground; }
  /// How many bytes of the sequence under way have been taken (0 between
  /// keys). Never more than kMaxSequenceBytes.
  size_t SequenceBytes() const { return length_; }
  /// Forgets everything under way.
  void Reset();

 private:
  enum class State : uint8_t { Ground, Escape, Csi, Ss3, LinuxFunction, Discard };

  KeyStep Ground(uint8_t byte);
  KeyStep AfterEscape(uint8_t byte);
  KeyStep Parameter(uint8_t byte);
  KeyStep FinishCsi(uint8_t final);
  KeyStep FinishSs3(uint8_t final);
  KeyStep Done(Key key, uint8_t ch = 0);
  KeyStep Dropped();
  KeyStep CutShort();

  bool joinLineEnds_;
  State state_ = State::Ground;
  bool afterCr_ = false;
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
