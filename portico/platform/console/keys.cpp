// The sysop's keys as the PC keyboard gives them: a queue of characters and
// extended keys, and the tables that turn what a terminal reports into PC scan
// codes.

#include <curses.h>

#include <deque>
#include <mutex>

#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

std::mutex g_mutex;
std::deque<ConKey> g_queue;
// The scan code of an extended key whose code 0 ConReadKey has returned.
int g_pendingScan = -1;

struct CursesKeyScan {
  int CursesKey;
  int Scan;
};

// Keys a terminal reports through terminfo, and their PC scan codes. VT220
// descriptions call Home and End Find and Select; the keypad's corners are
// its Home, PgUp, End and PgDn, its middle the PC's keypad 5. Shift-TAB is
// the PC's TAB key with its own code.
constexpr CursesKeyScan kCursesKeyScans[] = {
    {KEY_F(1), 59},   {KEY_F(2), 60},    {KEY_F(3), 61},  {KEY_F(4), 62},   {KEY_F(5), 63},
    {KEY_F(6), 64},   {KEY_F(7), 65},    {KEY_F(8), 66},  {KEY_F(9), 67},   {KEY_F(10), 68},
    {KEY_F(11), 133}, {KEY_F(12), 134},
    {KEY_HOME, 71},   {KEY_UP, 72},      {KEY_PPAGE, 73}, {KEY_LEFT, 75},   {KEY_RIGHT, 77},
    {KEY_END, 79},    {KEY_DOWN, 80},    {KEY_NPAGE, 81}, {KEY_IC, 82},     {KEY_DC, 83},
    {KEY_FIND, 71},   {KEY_SELECT, 79},
    {KEY_A1, 71},     {KEY_A3, 73},      {KEY_B2, 76},    {KEY_C1, 79},     {KEY_C3, 81},
    {KEY_BTAB, 15},
};

// ALT plus a letter gives the scan code of the letter's key; the keys are
// listed row by row as they sit on the keyboard.
struct KeyRow {
  const char* Keys;
  int FirstScan;
};
constexpr KeyRow kAltRows[] = {
    {"qwertyuiop", 16},
    {"asdfghjkl", 30},
    {"zxcvbnm", 44},
    {"1234567890", 120},  // the digit row: ALT-1 120 .. ALT-0 129
    {"-=", 130},
};

}  // namespace

void ConQueueKey(ConKey key) {
  std::lock_guard lock(g_mutex);
  g_queue.push_back(key);
}

bool ConTakeKey(ConKey& key) {
  std::lock_guard lock(g_mutex);
  if (g_pendingScan >= 0) {
    key = ConKey{static_cast<uint8_t>(g_pendingScan), true};
    g_pendingScan = -1;
    return true;
  }
  if (g_queue.empty()) return false;
  key = g_queue.front();
  g_queue.pop_front();
  return true;
}

bool ConTakeKeyCode(uint8_t& code) {
  std::lock_guard lock(g_mutex);
  if (g_pendingScan >= 0) {
    code = static_cast<uint8_t>(g_pendingScan);
    g_pendingScan = -1;
    return true;
  }
  if (g_queue.empty()) return false;
  const ConKey key = g_queue.front();
  g_queue.pop_front();
  if (key.Extended) {
    g_pendingScan = key.Code;
    code = 0;
  } else {
    code = key.Code;
  }
  return true;
}

bool ConKeyCodeWaiting() {
  std::lock_guard lock(g_mutex);
  return g_pendingScan >= 0 || !g_queue.empty();
}

bool ConKeyQueued(uint8_t code) {
  std::lock_guard lock(g_mutex);
  for (const ConKey& k : g_queue)
    if (!k.Extended && k.Code == code) return true;
  return false;
}

void ConClearKeys() {
  std::lock_guard lock(g_mutex);
  g_queue.clear();
  g_pendingScan = -1;
}

void ConInjectKeys(std::string_view keys) {
  // Code 0 followed by a second code is an extended key; a 0 at the very end
  // stands alone.
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto code = static_cast<uint8_t>(keys[i]);
    if (code == 0 && i + 1 < keys.size())
      ConQueueKey(ConKey{static_cast<uint8_t>(keys[++i]), true});
    else
      ConQueueKey(ConKey{code, false});
  }
}

int ConScanOfCursesKey(int cursesKey) {
  for (const auto& entry : kCursesKeyScans)
    if (entry.CursesKey == cursesKey) return entry.Scan;
  return -1;
}

int ConAltScanOf(char32_t ch) {
  if (ch >= U'A' && ch <= U'Z') ch += U'a' - U'A';  // ALT-Shift-C is ALT-C
  for (const auto& row : kAltRows)
    for (int i = 0; row.Keys[i] != '\0'; ++i)
      if (static_cast<char32_t>(row.Keys[i]) == ch) return row.FirstScan + i;
  return -1;
}

}  // namespace portico
