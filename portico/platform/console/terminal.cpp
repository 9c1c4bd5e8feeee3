// The sysop's terminal: the local screen mirrored onto it through curses, and
// its keys read with PC conventions.
//
// The terminal is the controlling terminal. It is brought up lazily, on the
// first refresh, key check or delay: when a BBS runs the door on a pseudo-
// terminal, that terminal is the caller's line, and the serial layer detaches
// it before anything has been drawn on it.

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <portico/platform/console/console_internal.h>
#include <portico/platform/console/curses_library.h>
#include <portico/platform/session/session_internal.h>

namespace portico {

namespace {

enum class TermState {
  Headless,  // no terminal: the screen lives in memory only
  Found,     // a terminal is there, nothing drawn on it yet
  Mirrored,  // curses runs on it
};

// Taken before the screen's own lock, never after it. Recursive: the terminal
// library ends the process itself (exit) when it runs out of memory inside a
// locked call, and the ending's own calls here must not wait for ever on a
// lock their thread already holds.
// The ending takes it with a bounded wait (TakeForEnding): another thread's
// call into the library may never return (the library's exit(), which waits
// for the ending this thread runs), and the ending then gives the terminal
// back without the lock.
std::recursive_mutex g_mutex;
TermState g_state = TermState::Headless;
int g_ttyFd = -1;
// The caller's line, once the serial layer has said which it is.
bool g_lineKnown = false;
int g_lineIn = -1, g_lineOut = -1;
bool g_shutDown = false;
bool g_noMirror = false;  // the terminal cannot show the local screen
// Why not, for the fatal message of a local session or the one line a remote
// session leaves on standard error.
std::string g_noMirrorReason;
bool g_noMirrorReported = false;
// Job control stopped the door: the terminal is in the sysop's own modes and
// nothing is drawn on it or read from it until the door is in the foreground
// again.
bool g_suspended = false;
// After ConResetForTest the key queue stands in for the sysop's keyboard:
// unit tests type through ConInjectKeys with no terminal at all.
bool g_queueIsKeyboard = false;

// How long the ending waits for a thread that is inside the terminal library.
constexpr int kShutdownLockWaitMs = 500;

// The console's lock for the ending: false when another thread has kept it
// for kShutdownLockWaitMs. Tried in short steps rather than with a timed
// lock, which the thread sanitizer cannot follow.
bool TakeForEnding(std::unique_lock<std::recursive_mutex>& lock) {
  constexpr int kStepMs = 5;
  for (int waited = 0;; waited += kStepMs) {
    if (lock.try_lock()) return true;
    if (waited >= kShutdownLockWaitMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
}

// The terminal library, once a terminal is to be drawn on.
const CursesLibrary* g_nc = nullptr;
SCREEN* g_curses = nullptr;
FILE* g_out = nullptr;
FILE* g_in = nullptr;
bool g_cursorShown = true;
int g_colours = 0;  // 16, 8 (bright as bold) or 0 (bold and reverse only)
// One key read ahead while telling ALT from a lone ESC.
bool g_heldBack = false;
int g_heldRc = ERR;
wint_t g_heldKey = 0;

// What a crash-signal handler needs, kept where it can read it without locks.
termios g_savedTermios{};
termios g_mirrorModes{};  // the modes curses set, to tell whether anyone changed them since
std::atomic<int> g_emergencyFd{-1};
char g_emergencyReset[256];
size_t g_emergencyLength = 0;

// PC colour 0-7 to curses colour.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};



// The glyphs go out as UTF-8 whatever the sysop's locale says.
void UseUtf8Characters() {
  setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
}

enum class TermType {
  Unknown,   // no terminfo description
  NoCursor,  // described, but it cannot place the cursor (dumb, a printer)
  Usable,
};

// What terminfo says of a terminal type. Asked before newterm, which would
// leave memory behind when it fails.
TermType DescribedTerminal(const char* term) {
  if (term == nullptr || *term == '\0') return TermType::Unknown;
  int error = 0;
  if (g_nc->setupterm(term, g_ttyFd, &error) != OK) return TermType::Unknown;
  const char* cup = g_nc->tigetstr("cup");
  const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
  g_nc->del_curterm(*g_nc->CurTerm);
  return addressable ? TermType::Usable : TermType::NoCursor;
}

// Types tried in order when TERM names none this system describes (Synchronet
// sets "pc3" for every door; a misspelt name; no TERM at all). xterm's is what
// nearly every terminal a sysop sits at understands: ANSI colours, cursor
// addressing, the VT100's deferred wrap. "ansi" only if even that is missing.
constexpr const char* kFallbackTypes[] = {"xterm", "ansi"};

// Standard error that systemd's journal takes (a BBS run as a service hands
// its own on to the door): the sysop's log, however much it looks like a
// caller's socket. systemd names that stream in JOURNAL_STREAM as
// "device:inode".
bool IsJournal(const struct stat& file) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0, inode = 0;
  char rest = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  return file.st_dev == device && file.st_ino == inode;
}

bool SameFile(int fd, const struct stat& file) {
  struct stat other {};
  return fd >= 0 && fstat(fd, &other) == 0 && other.st_dev == file.st_dev && other.st_ino == file.st_ino;
}

// Whether standard error is the line on in and out (-1: no descriptor yet).
// Before the line is known, the guess is standard input and output with any
// socket: a door run by inetd or a socket unit has the caller on all three.
bool StderrIsLine(int in, int out, bool lineKnown) {
  struct stat err {};
  if (fstat(STDERR_FILENO, &err) != 0) return true;
  if (IsJournal(err)) return false;
  // A regular file is never a caller (a log that `> file 2>&1` shares with
  // standard output).
  if (S_ISREG(err.st_mode)) return false;
  if (!lineKnown && S_ISSOCK(err.st_mode)) return true;
  return SameFile(in, err) || SameFile(out, err);
}

// Whether standard error is the caller's line: the very file the caller is on
// once the serial layer has named the line; until then the guess above.
// The last answer, for a fault's handler, which may take no lock (until the
// first answer: yes, so nothing is said there).
std::atomic<bool> g_stderrWasLine{true};

bool StderrIsCallersLineLocked() {
  const bool line =
      g_lineKnown ? StderrIsLine(g_lineIn, g_lineOut, true) : StderrIsLine(STDIN_FILENO, STDOUT_FILENO, false);
  g_stderrWasLine = line;
  return line;
}

// Standard error is the sysop's terminal itself (a door run by hand from a
// shell): a line there is read by the sysop, before the local screen is up.
bool StderrIsSysopTerminal() {
  struct stat err {}, tty {};
  return fstat(STDERR_FILENO, &err) == 0 && fstat(g_ttyFd, &tty) == 0 && S_ISCHR(err.st_mode) &&
         S_ISCHR(tty.st_mode) && err.st_rdev == tty.st_rdev;
}

// One line for the sysop, never onto the caller's line.
void SayOnStderr(const std::string& line) {
  if (StderrIsCallersLineLocked() && !StderrIsSysopTerminal()) return;
  ConWriteAllTo(STDERR_FILENO, line + "\n");
}

// The terminal type curses is to use, empty when there is none it can draw
// with; says on standard error when it is not TERM's.
std::string ChooseTerminalType() {
  const char* term = std::getenv("TERM");
  const std::string named = term != nullptr ? term : "";
  switch (DescribedTerminal(term)) {
    case TermType::Usable:
      return named;
    case TermType::NoCursor:
      g_noMirrorReason = "TERM=" + named + " cannot place the cursor";
      return {};
    case TermType::Unknown:
      break;
  }
  for (const char* fallback : kFallbackTypes) {
    if (DescribedTerminal(fallback) != TermType::Usable) continue;
    const std::string what = named.empty() ? "TERM is not set" : "Terminal type \"" + named + "\" is not known here";
    SayOnStderr(what + "; the local screen uses the \"" + fallback + "\" description");
    return fallback;
  }
  g_noMirrorReason = "no terminal description is installed here";
  return {};
}

// A remote session goes on without the local screen; the sysop learns why
// once. A local session cannot go on at all and says so through its fatal
// ending instead.
void ReportNoMirror() {
  if (g_noMirrorReported || g_noMirrorReason.empty() || CurrentSessionFacts().LocalMode) return;
  g_noMirrorReported = true;
  SayOnStderr("The sysop's terminal: " + g_noMirrorReason + "; the door runs without the local screen");
}

struct KeySequence {
  const char* Bytes;
  int CursesKey;
};

// What terminals send for the keys the PC keyboard has, beyond what the
// terminal's own description lists: cursor keys in normal and application
// mode, the editing keys of xterm, VT220, rxvt, screen/tmux and the Linux
// console, and the function keys in their VT220, rxvt and Linux console forms.
constexpr KeySequence kExtraKeySequences[] = {
    {"\x1b[A", KEY_UP},    {"\x1bOA", KEY_UP},     {"\x1b[B", KEY_DOWN},   {"\x1bOB", KEY_DOWN},
    {"\x1b[C", KEY_RIGHT}, {"\x1bOC", KEY_RIGHT},  {"\x1b[D", KEY_LEFT},   {"\x1bOD", KEY_LEFT},
    {"\x1b[H", KEY_HOME},  {"\x1bOH", KEY_HOME},   {"\x1b[1~", KEY_HOME},  {"\x1b[7~", KEY_HOME},
    {"\x1b[F", KEY_END},   {"\x1bOF", KEY_END},    {"\x1b[4~", KEY_END},   {"\x1b[8~", KEY_END},
    {"\x1b[2~", KEY_IC},   {"\x1b[3~", KEY_DC},    {"\x1b[5~", KEY_PPAGE}, {"\x1b[6~", KEY_NPAGE},
    {"\x1bOP", KEY_F(1)},  {"\x1bOQ", KEY_F(2)},   {"\x1bOR", KEY_F(3)},   {"\x1bOS", KEY_F(4)},
    {"\x1b[11~", KEY_F(1)}, {"\x1b[12~", KEY_F(2)}, {"\x1b[13~", KEY_F(3)}, {"\x1b[14~", KEY_F(4)},
    {"\x1b[[A", KEY_F(1)}, {"\x1b[[B", KEY_F(2)},  {"\x1b[[C", KEY_F(3)},  {"\x1b[[D", KEY_F(4)},
    {"\x1b[[E", KEY_F(5)}, {"\x1b[15~", KEY_F(5)}, {"\x1b[17~", KEY_F(6)}, {"\x1b[18~", KEY_F(7)},
    {"\x1b[19~", KEY_F(8)}, {"\x1b[20~", KEY_F(9)}, {"\x1b[21~", KEY_F(10)}, {"\x1b[23~", KEY_F(11)},
    {"\x1b[24~", KEY_F(12)},
};

void DefineExtraKeys() {
  for (const auto& k : kExtraKeySequences) g_nc->define_key(k.Bytes, k.CursesKey);
}

void AppendEmergencyCap(const char* name) {
  const char* cap = g_nc->tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = cap; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {  // terminfo padding, not for the terminal
      while (*p != '\0' && *p != '>') ++p;
      if (*p == '\0') break;
      continue;
    }
    if (g_emergencyLength + 3 < sizeof g_emergencyReset) g_emergencyReset[g_emergencyLength++] = *p;
  }
}

// The terminal's own words for attributes off, normal cursor, keypad off and
// leaving the alternate screen, ready for a crash-signal handler to write.
void PrepareEmergencyReset() {
  g_emergencyLength = 0;
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"}) AppendEmergencyCap(cap);
  g_emergencyReset[g_emergencyLength++] = '\r';
  g_emergencyReset[g_emergencyLength++] = '\n';
}

void SetUpColours() {
  g_colours = 0;
  if (!g_nc->has_colors() || g_nc->start_color() == ERR) return;
  if (*g_nc->Colors >= 16 && *g_nc->ColorPairs > 8 * 16) {
    g_colours = 16;
  } else if (*g_nc->ColorPairs >= 8 * 8) {
    g_colours = 8;
  } else {
    return;
  }
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < g_colours; ++fg) {
      const int pair = 1 + bg * g_colours + fg;
      if (pair >= *g_nc->ColorPairs) continue;
      g_nc->init_pair(static_cast<short>(pair), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)), kCursesColour[bg]);
    }
}

// The curses rendition of an attribute byte: blink bit, background, foreground.
void RenditionOf(uint8_t attr, attr_t& attrs, short& pair) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  attrs = (attr & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  switch (g_colours) {
    case 16:
      pair = static_cast<short>(1 + bg * 16 + fg);
      break;
    case 8:
      if (fg & 8) attrs |= A_BOLD;
      pair = static_cast<short>(1 + bg * 8 + (fg & 7));
      // A terminal of exactly 64 pairs lacks light grey on light grey; show it
      // as black on light grey rather than lose the background.
      if (pair >= *g_nc->ColorPairs) {
        pair = static_cast<short>(1 + 7);
        attrs |= A_REVERSE;
      }
      break;
    default:
      if (fg & 8) attrs |= A_BOLD;
      if (bg != 0) attrs |= A_REVERSE;
      break;
  }
}

// The terminal library dereferences an allocation of its own that failed
// (setupterm, doupdate): it is not called while the C library has no memory to
// give. A refresh then fails as a C++ allocation does; the ending leaves the
// terminal with its saved modes and the terminal's reset strings instead.
bool MemoryLeft() {
  void* probe = std::malloc(16 * 1024);
  std::free(probe);
  return probe != nullptr;
}

void RequireMemory() {
  if (!MemoryLeft()) throw std::bad_alloc();
}

void DrawCell(int row, int col, ConCell cell) {
  const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Ch)), L'\0'};
  attr_t attrs;
  short pair;
  RenditionOf(cell.Attr, attrs, pair);
  cchar_t cc;
  g_nc->setcchar(&cc, glyph, attrs, pair, nullptr);
  if (g_nc->wmove(*g_nc->StdScr, row, col) != ERR) g_nc->wadd_wch(*g_nc->StdScr, &cc);
}

// Pushes what changed on the screen to the terminal in one update.
void RefreshLocked() {
  if (g_suspended) return;
  RequireMemory();
  ConScreenChanges changes;
  ConTakeScreenChanges(changes);
  const int rows = *g_nc->Lines < kScreenRows ? *g_nc->Lines : kScreenRows;
  const int cols = *g_nc->Cols < kScreenColumns ? *g_nc->Cols : kScreenColumns;
  if (changes.AnyCellChanged)
    for (int r = 0; r < rows; ++r) {
      if (changes.DirtyFrom[r] < 0) continue;
      const int last = changes.DirtyTo[r] < cols ? changes.DirtyTo[r] : cols - 1;
      for (int c = changes.DirtyFrom[r]; c <= last; ++c) DrawCell(r, c, changes.Cells[r][c]);
    }
  if (changes.CursorVisible != g_cursorShown || changes.CursorReset) {
    g_nc->curs_set(changes.CursorVisible ? 1 : 0);
    g_cursorShown = changes.CursorVisible;
  }
  if (changes.Bells > 0) g_nc->beep();
  if (changes.CursorRow < rows && changes.CursorColumn < cols)
    g_nc->wmove(*g_nc->StdScr, changes.CursorRow, changes.CursorColumn);
  g_nc->wnoutrefresh(*g_nc->StdScr);
  g_nc->doupdate();
}

void GoHeadlessLocked() {
  if (g_ttyFd >= 0) close(g_ttyFd);
  g_ttyFd = -1;
  g_state = TermState::Headless;
  ConSetEchoPossible(!StderrIsCallersLineLocked() && !g_shutDown);
}

void CloseCursesFiles() {
  if (g_out != nullptr) fclose(g_out);
  if (g_in != nullptr) fclose(g_in);
  g_out = g_in = nullptr;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Ends curses and puts the terminal's modes back. quiet: nothing may be written
// to the terminal any more (it has turned out to be the caller's line), and
// modes the serial layer has set on it since are its own.
void EndCursesLocked(bool quiet) {
  g_emergencyFd = -1;
  const bool memory = MemoryLeft();
  if (!quiet && memory) g_nc->endwin();
  if (!quiet && !memory) (void)!write(g_ttyFd, g_emergencyReset, g_emergencyLength);
  termios now{};
  if (!quiet || (tcgetattr(g_ttyFd, &now) == 0 && SameModes(now, g_mirrorModes)))
    tcsetattr(g_ttyFd, TCSADRAIN, &g_savedTermios);
  // Without memory its screen stays allocated: the process is ending.
  if (memory) g_nc->delscreen(g_curses);
  g_curses = nullptr;
  CloseCursesFiles();
  g_heldBack = false;
  g_suspended = false;
  g_state = TermState::Found;
}

bool StartLocked() {
  if (g_noMirror) ReportNoMirror();
  if (g_state != TermState::Found || g_noMirror) return g_state == TermState::Mirrored;
  termios modes{};
  if (tcgetattr(g_ttyFd, &modes) != 0) {
    GoHeadlessLocked();
    return false;
  }
  std::string why;
  g_nc = LoadCursesLibrary(why);
  if (g_nc == nullptr) {
    g_noMirrorReason = why;
    g_noMirror = true;
    ReportNoMirror();
    return false;
  }
  g_savedTermios = modes;
  RequireMemory();
  UseUtf8Characters();
  const std::string term = ChooseTerminalType();
  g_out = fdopen(dup(g_ttyFd), "w");
  g_in = fdopen(dup(g_ttyFd), "r");
  if (g_out != nullptr && g_in != nullptr && !term.empty()) g_curses = g_nc->newterm(term.c_str(), g_out, g_in);
  if (g_curses == nullptr) {
    // Nothing can be drawn and no key decoded; the last screen can still be
    // left there as plain text.
    if (g_noMirrorReason.empty()) g_noMirrorReason = "curses cannot set it up";
    CloseCursesFiles();
    g_noMirror = true;
    ReportNoMirror();
    return false;
  }
  g_nc->set_term(g_curses);
  g_nc->raw();
  g_nc->noecho();
  g_nc->nonl();
  g_nc->intrflush(*g_nc->StdScr, FALSE);
  g_nc->keypad(*g_nc->StdScr, TRUE);
  DefineExtraKeys();
  g_nc->nodelay(*g_nc->StdScr, TRUE);
  // No look at the keyboard in the middle of an update: each look flushes what
  // is drawn so far (several writes per refresh) and may cut the update short.
  g_nc->typeahead(-1);
  g_nc->leaveok(*g_nc->StdScr, FALSE);
  g_nc->scrollok(*g_nc->StdScr, FALSE);
  // ALT arrives as ESC and the key; a lone ESC is one with nothing after it
  // within this many milliseconds.
  g_nc->set_escdelay(50);
  SetUpColours();
  g_cursorShown = true;
  g_nc->curs_set(1);
  tcgetattr(g_ttyFd, &g_mirrorModes);
  PrepareEmergencyReset();
  g_emergencyFd = g_ttyFd;
  g_state = TermState::Mirrored;
  // Until curses has once been out of its screen and back, it flushes after
  // every cursor move (as for a low-level terminfo program): several writes
  // per refresh. One round trip now makes each refresh a single write.
  g_nc->endwin();
  ConMarkAllChanged();
  RefreshLocked();
  return true;
}

// One report from the terminal: a character (OK) or a curses key code
// (KEY_CODE_YES). False when it has nothing more right now.
bool ReadTerminalKey(int& rc, wint_t& key) {
  if (g_heldBack) {
    g_heldBack = false;
    rc = g_heldRc;
    key = g_heldKey;
    return true;
  }
  rc = g_nc->wget_wch(*g_nc->StdScr, &key);
  return rc != ERR;
}

void QueueCharacter(wint_t ch) {
  if (ch == 127) ch = 8;  // the Backspace key of most terminals
  if (ch == 0) {           // Ctrl-@: the PC's Ctrl-2, an extended key
    ConQueueKey(ConKey{3, true});
  } else if (ch < 128) {
    ConQueueKey(ConKey{static_cast<uint8_t>(ch), false});
  } else {
    // Typed Unicode becomes the code page 437 character for it; the PC's
    // symbols for control codes cannot be typed, so they are not taken.
    const int cp = UnicodeToCp437(static_cast<char32_t>(ch));
    if (cp >= 128) ConQueueKey(ConKey{static_cast<uint8_t>(cp), false});
  }
}

void QueueCursesKey(int key) {
  if (key == KEY_RESIZE) {
    ConMarkAllChanged();
    g_nc->clearok(*g_nc->CurScr, TRUE);
    return;
  }
  if (key == KEY_BACKSPACE) return ConQueueKey(ConKey{8, false});
  if (key == KEY_ENTER) return ConQueueKey(ConKey{13, false});
  const int scan = ConScanOfCursesKey(key);
  if (scan >= 0) ConQueueKey(ConKey{static_cast<uint8_t>(scan), true});
}

// ESC [ with more at once behind it is a key the terminal's description and
// our own list do not know (a cursor key with Ctrl, say): its bytes are
// dropped whole rather than arriving as ESC and typed characters, which would
// end a chat or a line. False when nothing followed, so the ESC and the
// bracket stand as typed.
bool SkipUnknownSequence() {
  int rc;
  wint_t ch;
  if (!ReadTerminalKey(rc, ch)) return false;
  // A control sequence: parameter and intermediate bytes up to its final byte.
  while (rc != OK || !(ch >= 0x40 && ch <= 0x7E)) {
    if (rc != OK || ch < 0x20 || ch > 0x3F) {  // not part of a sequence after all
      g_heldBack = true;
      g_heldRc = rc;
      g_heldKey = ch;
      return true;
    }
    if (!ReadTerminalKey(rc, ch)) return true;
  }
  return true;
}

void PumpLocked() {
  if (g_suspended) return;
  int rc;
  wint_t key;
  while (ReadTerminalKey(rc, key)) {
    if (rc == KEY_CODE_YES) {
      QueueCursesKey(static_cast<int>(key));
      continue;
    }
    if (key != 27) {
      QueueCharacter(key);
      continue;
    }
    // ESC. curses has already waited its short delay for what follows: when
    // something came at once, ESC was the ALT prefix of that key.
    int nextRc;
    wint_t next;
    if (!ReadTerminalKey(nextRc, next)) {
      ConQueueKey(ConKey{27, false});
      break;
    }
    const int altScan = nextRc == OK ? ConAltScanOf(static_cast<char32_t>(next)) : -1;
    if (altScan >= 0) {
      ConQueueKey(ConKey{static_cast<uint8_t>(altScan), true});
      continue;
    }
    if (nextRc == OK && next == '[' && SkipUnknownSequence()) continue;
    ConQueueKey(ConKey{27, false});
    g_heldBack = true;
    g_heldRc = nextRc;
    g_heldKey = next;
  }
}

void NameCallersLineLocked(int in, int out) {
  g_lineKnown = true;
  g_lineIn = in;
  g_lineOut = out;
  StderrIsCallersLineLocked();
  if (g_state == TermState::Headless) ConSetEchoPossible(!StderrIsCallersLineLocked() && !g_shutDown);
}

// Sets up the console on a terminal descriptor (ours to close), or headless.
void InitLocked(int ttyFd) {
  if (g_state == TermState::Mirrored) EndCursesLocked(false);
  if (g_ttyFd >= 0) close(g_ttyFd);
  g_ttyFd = -1;
  g_shutDown = false;
  g_noMirror = false;
  g_noMirrorReason.clear();
  g_noMirrorReported = false;
  g_suspended = false;
  g_queueIsKeyboard = false;
  if (ttyFd >= 0 && isatty(ttyFd)) {
    g_ttyFd = ttyFd;
    g_state = TermState::Found;
    ConSetEchoPossible(false);
  } else {
    if (ttyFd >= 0) close(ttyFd);
    GoHeadlessLocked();
  }
}

}  // namespace

// Standard error is the caller's line when it is the very socket, pipe or
// terminal the caller is on: then the echo would reach the caller.
bool ConStderrIsCallersLine() {
  // The ending asks too, after a thread that never returns may have kept the
  // lock (see ConShutdown): then the last answer stands.
  std::unique_lock lock(g_mutex, std::defer_lock);
  if (!TakeForEnding(lock)) return g_stderrWasLine.load();
  return StderrIsCallersLineLocked();
}

void ConCallersLineIs(int in, int out) {
  std::lock_guard lock(g_mutex);
  NameCallersLineLocked(in, out);
}

void ConInit(ConsoleMode mode) {
  std::lock_guard lock(g_mutex);
  int fd = -1;
  if (mode == ConsoleMode::Auto) fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  InitLocked(fd);
}

void ConInitForTest(int ttyFd) {
  std::lock_guard lock(g_mutex);
  InitLocked(ttyFd >= 0 ? fcntl(ttyFd, F_DUPFD_CLOEXEC, 0) : -1);
}

bool ConStartTerminal() {
  std::lock_guard lock(g_mutex);
  return StartLocked();
}

namespace {

void ShutdownLocked() {
  if (g_state == TermState::Headless) {
    ConFlushEcho();
    ConSetEchoPossible(false);
    return;
  }
  if (g_state == TermState::Mirrored) EndCursesLocked(false);
  // The last screen's text stays readable after the shell prompt returns.
  ConCell cells[kScreenRows][kScreenColumns];
  ConCopyScreen(cells);
  // The shell prompt needs a line below the text. When the terminal has no
  // room for the status line as well, it goes: the door's last words on row 1
  // matter more than the status bar.
  winsize ws{};
  if (ioctl(g_ttyFd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_row <= kScreenRows) {
    for (auto& cell : cells[kScreenRows - 1]) cell = ConCell{' ', 7};
  }
  std::string text = ConScreenAsText(cells);
  // Line ends as the terminal's restored modes want them: the terminal turns
  // LF into CR LF itself when its output processing does so.
  termios modes{};
  const bool addsCr = tcgetattr(g_ttyFd, &modes) == 0 && (modes.c_oflag & OPOST) && (modes.c_oflag & ONLCR);
  std::string out;
  for (char c : text) {
    if (c == '\n' && !addsCr) out += '\r';
    out += c;
  }
  ConWriteAllTo(g_ttyFd, out);
  GoHeadlessLocked();
}

}  // namespace

void ConShutdown() {
  std::unique_lock lock(g_mutex, std::defer_lock);
  if (!TakeForEnding(lock)) {
    ConEmergencyRestore();
    return;
  }
  if (g_shutDown) return;
  g_shutDown = true;
  try {
    ShutdownLocked();
  } catch (...) {
    // No memory for the last screen's text: the terminal gets its modes back
    // all the same, and the failure goes on to the ending.
    if (g_state == TermState::Mirrored) EndCursesLocked(false);
    if (g_state != TermState::Headless) GoHeadlessLocked();
    ConSetEchoPossible(false);
    throw;
  }
}

void ConEmergencySay(const char* const* parts, int count) {
  if (g_stderrWasLine.load()) return;
  iovec pieces[8];
  int n = 0;
  for (int i = 0; i < count && n < 8; ++i) pieces[n++] = {const_cast<char*>(parts[i]), std::strlen(parts[i])};
  (void)!writev(STDERR_FILENO, pieces, n);
}

void ConEmergencyRestore() {
  const int fd = g_emergencyFd.load();
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &g_savedTermios);
  ssize_t ignored = write(fd, g_emergencyReset, g_emergencyLength);
  (void)ignored;
}

void ConDetachTerminal() {
  std::lock_guard lock(g_mutex);
  if (g_state == TermState::Mirrored) EndCursesLocked(/*quiet=*/true);
  if (g_state != TermState::Headless) GoHeadlessLocked();
}

bool ConHasTerminal() {
  std::lock_guard lock(g_mutex);
  return g_state != TermState::Headless;
}

void ConRefresh() {
  std::lock_guard lock(g_mutex);
  if (g_state == TermState::Mirrored)
    RefreshLocked();
  else
    StartLocked();
}

int ConKeyboardFd() {
  std::lock_guard lock(g_mutex);
  return StartLocked() && !g_suspended ? fileno(g_in) : -1;
}

bool ConTerminalIsStartersLine() {
  std::lock_guard lock(g_mutex);
  if (g_ttyFd < 0) return false;
  // The terminal /dev/tty opened is the controlling one: a descriptor is that
  // terminal when the session it belongs to is ours (fstat would only name
  // /dev/tty itself).
  const pid_t session = getsid(0);
  bool onStdio = false;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO})
    if (isatty(fd) && tcgetsid(fd) == session) onStdio = true;
  // A shell with job control runs each command in a process group of its own;
  // a BBS that forks a node's program onto a new terminal makes a new session
  // whose one process group the door stays in.
  return onStdio && getpgrp() == getsid(0);
}

std::string ConSysopTerminalMissing() {
  std::lock_guard lock(g_mutex);
  if (StartLocked() || g_queueIsKeyboard) return {};
  g_noMirrorReported = true;  // the caller's fatal ending says it
  if (g_state == TermState::Headless) {
    // A local session has no caller's line, so standard error is nobody's
    // but the sysop's (or the log's), whatever else it shares a file with.
    NameCallersLineLocked(-1, -1);
    return "Local mode needs the sysop's terminal: this door has none";
  }
  return "Local mode needs the sysop's terminal: " + g_noMirrorReason;
}

void ConSuspendTerminal() {
  std::lock_guard lock(g_mutex);
  if (g_state != TermState::Mirrored || g_suspended) return;
  g_nc->endwin();
  tcsetattr(g_ttyFd, TCSADRAIN, &g_savedTermios);
  g_suspended = true;
}

void ConResumeTerminal() {
  std::lock_guard lock(g_mutex);
  if (g_state != TermState::Mirrored) return;
  // Continued in the background: the shell keeps the terminal until the
  // sysop brings the door to the foreground, which continues it again.
  if (tcgetpgrp(g_ttyFd) != getpgrp()) return;
  g_suspended = false;
  g_nc->clearok(*g_nc->CurScr, TRUE);
  ConMarkAllChanged();
  RefreshLocked();
}

void ConTerminalResized() {
  std::lock_guard lock(g_mutex);
  if (g_state != TermState::Mirrored || g_suspended) return;
  winsize ws{};
  if (ioctl(g_ttyFd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
  g_nc->resizeterm(ws.ws_row, ws.ws_col);
  g_nc->clearok(*g_nc->CurScr, TRUE);
  ConMarkAllChanged();
  RefreshLocked();
}

void ConPumpKeyboard() {
  std::lock_guard lock(g_mutex);
  if (g_state == TermState::Mirrored) PumpLocked();
}

void ConResetForTest() {
  std::lock_guard lock(g_mutex);
  if (g_state == TermState::Mirrored) EndCursesLocked(false);
  g_lineKnown = false;
  g_lineIn = g_lineOut = -1;
  g_shutDown = false;
  GoHeadlessLocked();
  ConSetEchoToStderr(false);
  ConSetEchoPossible(false);
  ConResetScreen();
  ConClearKeys();
  g_queueIsKeyboard = true;
}

void ConWriteAllTo(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace portico
