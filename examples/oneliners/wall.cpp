#include "wall.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <portico/kit.h>

using namespace portico;

namespace {

// The wall keeps this many entries; older ones fall off at the next save.
constexpr size_t kKeptEntries = 1000;
constexpr size_t kLongestField = 255;
// The most of a wall that is ever read. An entry the door writes is at most
// three fields and three separators (768 bytes), so a wall of kKeptEntries is
// at most 768,000 bytes; the rest is room for lines a sysop adds by hand. A
// larger wall is shown from its end and not saved over (nothing of it is
// dropped unasked); anything but a regular file is not read at all.
constexpr size_t kLargestWall = 1 << 20;
// Links followed from the wall's name to the file itself.
constexpr int kMostLinks = 8;

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string Describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// An entry as one line of the file.
std::string EntryLine(const WallEntry& e) {
  return CleanText(e.Who, kLongestField) + '\t' + CleanText(e.When, kLongestField) + '\t' +
         CleanText(e.Text, kLongestField) + '\n';
}

bool ParseEntry(const std::string& line, WallEntry& e) {
  const size_t first = line.find('\t');
  if (first == std::string::npos) return false;
  const size_t second = line.find('\t', first + 1);
  if (second == std::string::npos) return false;
  e.Who = line.substr(0, first);
  e.When = line.substr(first + 1, second - first - 1);
  e.Text = line.substr(second + 1);
  return true;
}

// Where the wall really is. The wall's name may be a link the sysop made (to
// share one wall between doors, or to keep it elsewhere): it is followed, and
// the wall is read and replaced where it points. A link made by anyone but
// the door's own user (or root) is not followed: in a folder other users can
// write, such a link would make the door replace a file of theirs choosing.
bool ResolveWall(const std::string& path, std::string& target, std::string& reason) {
  std::string p = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) {  // no wall yet: the first save makes it here
        target = p;
        return true;
      }
      reason = Describe("cannot look at", p);
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      target = p;
      return true;
    }
    if (links == kMostLinks) {
      reason = path + " is a chain of more than " + std::to_string(kMostLinks) + " links";
      return false;
    }
    if (st.st_uid != geteuid() && st.st_uid != 0) {
      reason = p + " is a link made by another user (uid " + std::to_string(st.st_uid) +
               "); the wall is not written through it";
      return false;
    }
    char to[PATH_MAX];
    const ssize_t n = readlink(p.c_str(), to, sizeof to);
    if (n < 0) {
      reason = Describe("cannot read the link", p);
      return false;
    }
    if (static_cast<size_t>(n) == sizeof to) {
      reason = p + " is a link with too long a target";
      return false;
    }
    const std::string next(to, static_cast<size_t>(n));
    p = next[0] == '/' ? next : DirectoryOf(p) + "/" + next;
  }
}

// The lines of a wall, without their line ends.
std::vector<std::string> LinesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t from = 0; from < bytes.size();) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(from, end - from));
    from = end + 1;
  }
  return lines;
}

// For the tests: ONELINERS_TEST_HOLD_SAVE names a file the door creates when a
// save is under way (the lock held, the temporary file made, the wall not yet
// replaced); the door then waits there, so a test can kill it in the middle of
// a save. Not for use outside the tests.
void HoldSaveForTest() {
  const char* marker = std::getenv("ONELINERS_TEST_HOLD_SAVE");
  if (marker == nullptr || *marker == '\0') return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(30));
}

// The new wall: the old one with the entry added at the end and the oldest
// entries beyond kKeptEntries left out. Entries are written afresh, so
// whatever another program put in one is cleaned; lines that are not entries
// (a sysop's notes) stay as they are, where they are.
std::string NewWall(const std::vector<std::string>& lines, const WallEntry& entry) {
  size_t entries = 1;
  WallEntry e;
  for (const std::string& line : lines) entries += ParseEntry(line, e) ? 1 : 0;
  size_t dropped = entries > kKeptEntries ? entries - kKeptEntries : 0;
  std::string bytes;
  for (const std::string& line : lines) {
    if (!ParseEntry(line, e)) {
      bytes += line + '\n';
    } else if (dropped > 0) {
      --dropped;
    } else {
      bytes += EntryLine(e);
    }
  }
  return bytes + EntryLine(entry);
}

}  // namespace

std::string CleanText(const std::string& text, size_t maxLength) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= maxLength) break;
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 32 || b == 127 ? ' ' : c);
  }
  return out;
}

bool ReadWall(const std::string& path, size_t count, std::vector<WallEntry>& entries, std::string& reason) {
  entries.clear();
  std::string target;
  if (!ResolveWall(path, target, reason)) return false;
  const SharedFileResult wall = DoorReadSharedFile(target, {.MaxBytes = kLargestWall, .FromEnd = true});
  if (wall.Status == SharedFileStatus::Missing) return true;  // no wall yet
  if (wall.Status != SharedFileStatus::Done) {
    reason = wall.Message;
    return false;
  }
  for (const std::string& line : LinesOf(wall.Bytes)) {
    WallEntry e;
    if (ParseEntry(line, e)) entries.push_back(std::move(e));
  }
  if (entries.size() > count) entries.erase(entries.begin(), entries.end() - static_cast<ptrdiff_t>(count));
  return true;
}

bool AddToWall(const std::string& path, const WallEntry& entry, std::string& reason) {
  std::string target;
  if (!ResolveWall(path, target, reason)) return false;
  // The lock and the temporary file sit beside the wall itself, wherever the
  // sysop's link puts it.
  const SharedFileResult saved = DoorUpdateSharedFile(
      target,
      [&](Text& bytes, Text&) {
        HoldSaveForTest();
        bytes = NewWall(LinesOf(bytes), entry);
        return true;
      },
      {.MaxBytes = kLargestWall});
  switch (saved.Status) {
    case SharedFileStatus::Done:
      return true;
    case SharedFileStatus::Busy:
      reason = "the wall is busy on another node";
      break;
    case SharedFileStatus::TooLarge:
      reason = target + " is more than a wall holds (" + std::to_string(kLargestWall) +
               " bytes); the sysop must shorten it";
      break;
    default:
      reason = saved.Message;
      break;
  }
  return false;
}
