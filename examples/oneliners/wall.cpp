#include "wall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The wall keeps this many entries; older ones fall off at the next save.
constexpr size_t kKeptEntries = 1000;
constexpr size_t kLongestField = 255;
// The most of a wall that is ever read. An entry the door writes is at most
// three fields and three separators (768 bytes), so a wall of kKeptEntries is
// at most 768,000 bytes; the rest is room for lines a sysop adds by hand. A
// larger wall is shown from its end and not saved over (nothing of it is
// dropped unasked); anything but a regular file is not read at all.
constexpr off_t kLargestWall = 1 << 20;
// Links followed from the wall's name to the file itself.
constexpr int kMostLinks = 8;
// A node holds the lock for the few milliseconds a save takes; one that holds
// it longer than this has hung, and the caller is told the wall is busy.
constexpr auto kLockPatience = std::chrono::seconds(10);

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

enum class ReadHow {
  Whole,   // all of it, or an error when it is larger than a wall can be
  Ending,  // the last kLargestWall bytes, from the first whole line in them
};

struct WallFile {
  bool Exists = false;
  mode_t Mode = 0;
  std::vector<std::string> Lines;  // without their line ends
};

// Reads the wall, name in the folder dirFd (shown is its path, for messages).
// A wall that is not there yet is empty; one that is there but cannot be read
// is an error, never taken for empty (a save would wipe it). Only a regular
// file is read: it is opened without following a link and without waiting
// (a FIFO would wait for a writer) and looked at before a byte is read.
bool ReadWallFile(int dirFd, const std::string& name, const std::string& shown, ReadHow how, WallFile& wall,
                  std::string& reason) {
  Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return true;
    reason = errno == ELOOP ? shown + " became a link while it was being read" : Describe("cannot read", shown);
    return false;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    reason = Describe("cannot read", shown);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = shown + " is not a regular file";
    return false;
  }
  if (how == ReadHow::Whole && st.st_size > kLargestWall) {
    reason = shown + " is " + std::to_string(st.st_size) + " bytes, more than a wall holds (" +
             std::to_string(kLargestWall) + "); the sysop must shorten it";
    return false;
  }
  wall.Exists = true;
  wall.Mode = st.st_mode & 07777;
  const off_t start = st.st_size > kLargestWall ? st.st_size - kLargestWall : 0;
  // One byte more than a wall holds shows a wall that grew since fstat.
  std::string bytes(static_cast<size_t>(kLargestWall) + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd.get(), bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = Describe("cannot read", shown);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(kLargestWall)) {
    if (how == ReadHow::Whole) {
      reason = shown + " is more than a wall holds (" + std::to_string(kLargestWall) +
               " bytes); the sysop must shorten it";
      return false;
    }
    got = static_cast<size_t>(kLargestWall);
  }
  bytes.resize(got);
  size_t from = 0;
  if (start > 0) {  // the first line read is the end of one that is not
    const size_t end = bytes.find('\n');
    from = end == std::string::npos ? bytes.size() : end + 1;
  }
  while (from < bytes.size()) {
    size_t end = bytes.find('\n', from);
    if (end == std::string::npos) end = bytes.size();
    wall.Lines.push_back(bytes.substr(from, end - from));
    from = end + 1;
  }
  return true;
}

// The lock beside the wall, a file of its own that is never removed (a node
// waiting on a removed one would hold a lock nobody else takes). It is opened
// without following a link, so a link planted at its name makes the save fail
// rather than create or open a file elsewhere.
int OpenLock(int dirFd, const std::string& name, const std::string& shown, std::string& reason) {
  const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0664);
  if (fd < 0) {
    reason = errno == ELOOP ? shown + " is a link; the wall's lock is never taken through one"
                            : Describe("cannot open", shown);
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = shown + " is not a regular file";
    close(fd);
    return -1;
  }
  return fd;
}

// What a thread waiting for the lock and the node that started it share.
struct LockWait {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Taken = false;   // the thread's flock returned (error says how)
  bool GaveUp = false;  // the node stopped waiting: the thread owns the descriptor
  int Error = 0;
};

// Takes the lock; -1 when it cannot be had. flock blocks until the lock is
// let go, so the wait ends the moment the other node's save is done; a thread
// of its own bounds it by the patience. A wait that ran out hands the
// descriptor to that thread, which lets the lock go and closes it the moment
// it gets it, so a node that gave up never holds the wall from the others.
int TakeLock(int dirFd, const std::string& name, const std::string& shown, std::string& reason) {
  const int fd = OpenLock(dirFd, name, shown, reason);
  if (fd < 0) return -1;
  auto wait = std::make_shared<LockWait>();
  std::thread([fd, wait] {
    int rc;
    do rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    const int error = rc == 0 ? 0 : errno;
    std::lock_guard<std::mutex> hold(wait->Mutex);
    if (wait->GaveUp) {
      if (rc == 0) flock(fd, LOCK_UN);
      close(fd);
      return;
    }
    wait->Taken = true;
    wait->Error = error;
    wait->Done.notify_one();
  }).detach();
  std::unique_lock<std::mutex> hold(wait->Mutex);
  if (!wait->Done.wait_for(hold, kLockPatience, [&] { return wait->Taken; })) {
    wait->GaveUp = true;
    reason = "the wall is busy on another node";
    return -1;
  }
  if (wait->Error != 0) {
    errno = wait->Error;
    reason = Describe("cannot lock", shown);
    close(fd);
    return -1;
  }
  return fd;
}

// Temporary files a node killed in the middle of a save left behind, or
// anything else planted under their names. Only called with the lock held,
// when no other node is writing one. Removing a link removes the link, never
// what it points to.
void RemoveLeftovers(int dirFd, const std::string& prefix) {
  const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return;
  }
  rewinddir(d);
  while (const dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlinkat(dirFd, e->d_name, 0);
  }
  closedir(d);
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// For the tests: ONELINERS_TEST_HOLD_SAVE names a file the door creates when a
// save is half written (the lock held, the temporary file half full, the wall
// not yet replaced); the door then waits there, so a test can kill it in the
// middle of a save. Not for use outside the tests.
void HoldSaveForTest(int tmpFd, const std::string& firstHalf) {
  const char* marker = std::getenv("ONELINERS_TEST_HOLD_SAVE");
  if (marker == nullptr || *marker == '\0') return;
  WriteAll(tmpFd, firstHalf);
  fsync(tmpFd);
  const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  std::this_thread::sleep_for(std::chrono::seconds(30));
}

// A name nobody can guess ahead of the save.
std::string Unguessable() {
  unsigned long long value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value) {
    value = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", value);
  return text;
}

// The temporary file for the new wall, made new: created exclusively and
// without following a link, so nothing planted under the name (a link to a
// file elsewhere among it) is ever opened. -1 when none can be made.
int CreateTemporary(int dirFd, const std::string& prefix, std::string& name, std::string& reason) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = prefix + std::to_string(getpid()) + "." + Unguessable();
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  reason = Describe("cannot create", name);
  return -1;
}

bool WriteNewWall(int dirFd, const std::string& name, const std::string& shown, const WallFile& old,
                  const std::string& bytes, std::string& reason) {
  std::string tmpName;
  const int fd = CreateTemporary(dirFd, name + ".new.", tmpName, reason);
  if (fd < 0) return false;
  HoldSaveForTest(fd, bytes.substr(0, bytes.size() / 2));
  // The new wall may be read by whoever could read the old one.
  bool ok = (!old.Exists || fchmod(fd, old.Mode & 0777) == 0) && lseek(fd, 0, SEEK_SET) == 0 &&
            ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!ok) reason = Describe("cannot write", tmpName);
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = Describe("cannot write", tmpName);
  }
  if (ok && renameat(dirFd, tmpName.c_str(), dirFd, name.c_str()) != 0) {
    ok = false;
    reason = Describe("cannot replace", shown);
  }
  if (!ok) {
    unlinkat(dirFd, tmpName.c_str(), 0);
    return false;
  }
  // The rename itself reaches the disk with the directory.
  fsync(dirFd);
  return true;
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
  Fd dirFd(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.ok()) {
    if (errno == ENOENT) return true;  // a link to a wall in a folder not made yet
    reason = Describe("cannot open the folder of", target);
    return false;
  }
  WallFile wall;
  if (!ReadWallFile(dirFd.get(), NameOf(target), target, ReadHow::Ending, wall, reason)) return false;
  for (const std::string& line : wall.Lines) {
    WallEntry e;
    if (ParseEntry(line, e)) entries.push_back(std::move(e));
  }
  if (entries.size() > count) entries.erase(entries.begin(), entries.end() - static_cast<ptrdiff_t>(count));
  return true;
}

bool AddToWall(const std::string& path, const WallEntry& entry, std::string& reason) {
  std::string target;
  if (!ResolveWall(path, target, reason)) return false;
  // Everything happens in the wall's own folder, named from it: the lock, the
  // temporary file and the rename sit beside the wall, wherever it is.
  Fd dirFd(open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.ok()) {
    reason = Describe("cannot open the folder of", target);
    return false;
  }
  const std::string name = NameOf(target);
  Fd lock(TakeLock(dirFd.get(), name + ".lock", target + ".lock", reason));
  if (!lock.ok()) return false;
  RemoveLeftovers(dirFd.get(), name + ".new.");
  WallFile wall;
  if (!ReadWallFile(dirFd.get(), name, target, ReadHow::Whole, wall, reason)) return false;
  return WriteNewWall(dirFd.get(), name, target, wall, NewWall(wall.Lines, entry), reason);
  // The lock closes here and lets the next node in.
}
