#include "board.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr const char* kPostPrefix = "post-";
constexpr const char* kPostSuffix = ".txt";
constexpr size_t kPostDigits = 5;
constexpr unsigned kHighestPost = 99999;
constexpr const char* kLockName = "posts.lock";
constexpr const char* kTemporaryPrefix = ".post.new.";
// What is read of a file for its title: its start and its SAUCE record.
constexpr size_t kHeadBytes = 4096;
constexpr size_t kSauceBytes = 128;
// Entries of the folder looked at, at most: a folder with more (someone
// filled it) still lists in bounded time.
constexpr size_t kMostEntriesRead = 20000;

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
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

std::string Describe(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    if (Lower(text[text.size() - end.size() + i]) != end[i]) return false;
  }
  return true;
}

// The number of a post's file name (post-00042.txt is 42); 0 for any other name.
unsigned PostNumber(std::string_view name) {
  const size_t prefix = std::strlen(kPostPrefix);
  if (name.size() != prefix + kPostDigits + std::strlen(kPostSuffix) || name.substr(0, prefix) != kPostPrefix ||
      name.substr(prefix + kPostDigits) != kPostSuffix) {
    return 0;
  }
  unsigned number = 0;
  for (const char c : name.substr(prefix, kPostDigits)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return number;
}

std::string PostName(unsigned number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%0*u%s", kPostPrefix, static_cast<int>(kPostDigits), number, kPostSuffix);
  return name;
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// A line as it shows: pipe codes (|07) and escape sequences (ESC [ ... final)
// left out, the rest cleaned.
std::string Shown(std::string_view line, BulletinKind kind) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (kind == BulletinKind::PipeCodes && c == '|' && i + 2 < line.size() && IsDigit(line[i + 1]) &&
        IsDigit(line[i + 2])) {
      i += 2;
      continue;
    }
    if (kind == BulletinKind::Ansi && c == '\x1b') {
      if (i + 1 < line.size() && line[i + 1] == '[') {
        i += 2;
        while (i < line.size() && (line[i] < 0x40 || line[i] > 0x7e)) ++i;
      } else {
        ++i;
      }
      continue;
    }
    out.push_back(c);
  }
  return CleanText(out, out.size());
}

// The lock in the folder, a file of its own that is never removed (a node
// waiting on a removed one would hold a lock nobody else takes). Opened
// without following a link, so a link planted at its name makes the save
// fail rather than create or open a file elsewhere.
int OpenLock(int dirFd, const std::string& shown, std::string& reason) {
  const int fd = openat(dirFd, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0664);
  if (fd < 0) {
    reason = errno == ELOOP ? shown + " is a link; the board's lock is never taken through one"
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

// A thread waiting for the lock. flock blocks until the lock is let go, so the
// wait ends the moment the other node's save is done; the attempt that started
// it waits on it for as long as its patience. An attempt that runs out leaves
// the wait behind, and the node's next attempt on the same lock takes it up
// instead of starting another thread: however often a caller tries again
// while a hung node holds the lock, the door keeps one waiting thread. A wait
// that gets the lock with no attempt on it lets it go at once and ends, so a
// node that gave up never holds the board from the others.
struct LockWait {
  std::mutex Mutex;
  std::condition_variable Done;
  int Fd = -1;         // the descriptor the lock is taken on
  dev_t Device = 0;    // the lock file, to know the wait again
  ino_t Inode = 0;
  bool Wanted = true;     // an attempt is waiting on it
  bool Finished = false;  // flock returned (Error says how)
  int Error = 0;
};

// Waits an attempt gave up on, still waiting for their lock.
std::mutex gLeftWaitsMutex;
std::vector<std::shared_ptr<LockWait>> gLeftWaits;

// A wait left behind on the lock file lock, now wanted again; none when there
// is none. Waits that have ended are forgotten here.
std::shared_ptr<LockWait> TakeUpLeftWait(const struct stat& lock) {
  std::lock_guard<std::mutex> hold(gLeftWaitsMutex);
  std::shared_ptr<LockWait> found;
  std::erase_if(gLeftWaits, [&](const std::shared_ptr<LockWait>& wait) {
    std::lock_guard<std::mutex> holdWait(wait->Mutex);
    if (wait->Finished) return true;
    if (found || wait->Device != lock.st_dev || wait->Inode != lock.st_ino) return false;
    wait->Wanted = true;
    found = wait;
    return true;
  });
  return found;
}

void WaitForTheLock(const std::shared_ptr<LockWait>& wait, int fd) {
  int rc;
  do rc = flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  const int error = rc == 0 ? 0 : errno;
  std::lock_guard<std::mutex> hold(wait->Mutex);
  wait->Finished = true;
  wait->Error = error;
  if (!wait->Wanted) {
    close(fd);  // lets the lock go, if it was had
    wait->Fd = -1;
    return;
  }
  wait->Done.notify_all();
}

// Takes the lock; -1 when it cannot be had within the patience.
int TakeLock(int dirFd, const std::string& shown, std::chrono::milliseconds patience, std::string& reason) {
  const int fd = OpenLock(dirFd, shown, reason);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    reason = Describe("cannot look at", shown);
    close(fd);
    return -1;
  }
  std::shared_ptr<LockWait> wait = TakeUpLeftWait(st);
  if (wait) {
    close(fd);  // the wait's own descriptor takes the lock
  } else {
    wait = std::make_shared<LockWait>();
    wait->Fd = fd;
    wait->Device = st.st_dev;
    wait->Inode = st.st_ino;
    try {
      std::thread(WaitForTheLock, wait, fd).detach();
    } catch (const std::system_error& e) {
      reason = std::string("cannot wait for the lock: ") + e.what();
      close(fd);
      return -1;
    }
  }
  std::unique_lock<std::mutex> hold(wait->Mutex);
  if (!wait->Done.wait_for(hold, patience, [&] { return wait->Finished; })) {
    wait->Wanted = false;
    hold.unlock();
    std::lock_guard<std::mutex> holdLeft(gLeftWaitsMutex);
    gLeftWaits.push_back(wait);
    reason = "the board is busy on another node";
    return -1;
  }
  const int taken = std::exchange(wait->Fd, -1);
  if (wait->Error != 0) {
    errno = wait->Error;
    reason = Describe("cannot lock", shown);
    close(taken);
    return -1;
  }
  return taken;
}

// The names of the folder, at most kMostEntriesRead of them.
bool ReadNames(int dirFd, std::vector<std::string>& names) {
  const int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return false;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return false;
  }
  rewinddir(d);
  errno = 0;
  size_t read = 0;
  while (const dirent* e = readdir(d)) {
    if (++read > kMostEntriesRead) break;
    names.emplace_back(e->d_name);
  }
  const bool ok = errno == 0;
  closedir(d);
  return ok;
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

// For the tests: BULLETINS_TEST_HOLD_SAVE names a FIFO the door opens when a
// post is half written (the lock held, the temporary file half full, nothing
// under the post's name yet) and reads until the test closes its end, so a
// test can hang up or kill the door in the middle of a save. Not for use
// outside the tests.
void HoldSaveForTest(int tmpFd, const std::string& firstHalf) {
  const char* fifo = std::getenv("BULLETINS_TEST_HOLD_SAVE");
  if (fifo == nullptr || *fifo == '\0') return;
  WriteAll(tmpFd, firstHalf);
  fsync(tmpFd);
  const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte;
  for (;;) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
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

// The post as its file holds it: the title on the first line (the menu's
// title), who and when, a blank line, the text. CR LF line ends, as text
// files for DOS terminals have them.
std::string PostBytes(const Post& post) {
  std::string title = Trimmed(CleanText(post.Title, kLongestTitle));
  if (title.empty()) title = "(no title)";
  std::string bytes = title + "\r\n" + "By " + CleanText(post.Author, 60) + ", " + CleanText(post.When, 30) + "\r\n\r\n";
  const size_t lines = std::min(post.Lines.size(), kMostPostLines);
  for (size_t i = 0; i < lines; ++i) bytes += CleanText(post.Lines[i], kLongestPostLine) + "\r\n";
  return bytes;
}

// The folder, made when it is not there yet and make says so.
bool OpenFolder(const std::string& folder, bool make, Fd& dirFd, std::string& reason) {
  dirFd.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.ok() && errno == ENOENT && make && (mkdir(folder.c_str(), 0775) == 0 || errno == EEXIST)) {
    dirFd.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (dirFd.ok()) return true;
  reason = Describe("cannot open the folder", folder);
  return false;
}

}  // namespace

std::string CleanText(std::string_view text, size_t maxLength) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= maxLength) break;
    const auto b = static_cast<unsigned char>(c);
    out.push_back(b < 32 || b == 127 ? ' ' : c);
  }
  return out;
}

bool KindOfName(std::string_view name, BulletinKind& kind) {
  if (name.size() < 5 || name[0] == '.') return false;
  if (EndsWithNoCase(name, ".txt")) kind = BulletinKind::Text;
  else if (EndsWithNoCase(name, ".pip")) kind = BulletinKind::PipeCodes;
  else if (EndsWithNoCase(name, ".ans")) kind = BulletinKind::Ansi;
  else return false;
  return true;
}

std::string TitleOf(std::string_view head, std::string_view tail, BulletinKind kind, std::string_view fileName) {
  // An ANSI file's SAUCE record: "SAUCE00", then the title in 35 characters.
  if (kind == BulletinKind::Ansi && tail.size() == kSauceBytes && tail.substr(0, 7) == "SAUCE00") {
    std::string title = Trimmed(CleanText(tail.substr(7, 35), 35));
    if (!title.empty()) return title.substr(0, kLongestTitle);
  }
  // Text ends at a Ctrl-Z, where a DOS editor ended its files.
  head = head.substr(0, head.find('\x1a'));
  size_t from = 0;
  while (from < head.size()) {
    size_t end = head.find('\n', from);
    if (end == std::string_view::npos) end = head.size();
    const std::string line = Trimmed(Shown(head.substr(from, end - from), kind));
    if (!line.empty()) return line.substr(0, kLongestTitle);
    from = end + 1;
  }
  const std::string name = CleanText(fileName.substr(0, fileName.rfind('.')), kLongestTitle);
  return name.empty() ? std::string("(untitled)") : name;
}

bool ListBulletins(const std::string& folder, std::vector<Bulletin>& list, std::string& reason) {
  list.clear();
  Fd dirFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.ok()) {
    if (errno == ENOENT) return true;  // no folder yet: no bulletins yet
    reason = Describe("cannot open the folder", folder);
    return false;
  }
  std::vector<std::string> names;
  if (!ReadNames(dirFd.get(), names)) {
    reason = Describe("cannot read the folder", folder);
    return false;
  }
  std::vector<Bulletin> sysops, posts;
  for (const std::string& name : names) {
    Bulletin b;
    if (!KindOfName(name, b.Kind)) continue;
    b.FileName = name;
    b.IsPost = PostNumber(name) != 0;
    (b.IsPost ? posts : sysops).push_back(std::move(b));
  }
  std::sort(sysops.begin(), sysops.end(), [](const Bulletin& a, const Bulletin& b) { return a.FileName < b.FileName; });
  // Posts take the first free number, so the newest is the one saved last,
  // not the highest number. The time only orders the menu: what is shown is
  // decided on the opened file below.
  std::vector<std::pair<timespec, Bulletin>> dated;
  for (Bulletin& b : posts) {
    struct stat st {};
    if (fstatat(dirFd.get(), b.FileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) st.st_mtim = {};
    dated.emplace_back(st.st_mtim, std::move(b));
  }
  std::sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
    if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
    if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec > b.first.tv_nsec;
    return a.second.FileName > b.second.FileName;
  });
  for (auto& [when, b] : dated) sysops.push_back(std::move(b));
  // Titles are read from the files themselves: only regular files, opened
  // without following a link and without waiting (a FIFO would wait).
  for (Bulletin& b : sysops) {
    if (list.size() == kMostListed) break;
    Fd fd(openat(dirFd.get(), b.FileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string head(kHeadBytes, '\0');
    const ssize_t got = pread(fd.get(), head.data(), head.size(), 0);
    head.resize(got > 0 ? static_cast<size_t>(got) : 0);
    std::string tail;
    if (st.st_size >= static_cast<off_t>(kSauceBytes)) {
      tail.resize(kSauceBytes);
      if (pread(fd.get(), tail.data(), kSauceBytes, st.st_size - static_cast<off_t>(kSauceBytes)) !=
          static_cast<ssize_t>(kSauceBytes)) {
        tail.clear();
      }
    }
    b.Title = TitleOf(head, tail, b.Kind, b.FileName);
    list.push_back(std::move(b));
  }
  return true;
}

bool SavePost(const std::string& folder, const Post& post, std::string& fileName, std::string& reason,
              std::chrono::milliseconds patience) {
  Fd dirFd;
  if (!OpenFolder(folder, true, dirFd, reason)) return false;
  Fd lock(TakeLock(dirFd.get(), folder + "/" + kLockName, patience, reason));
  if (!lock.ok()) return false;

  std::vector<std::string> names;
  if (!ReadNames(dirFd.get(), names)) {
    reason = Describe("cannot read the folder", folder);
    return false;
  }
  // The numbers taken; a name the folder holds, whatever it is (a file by
  // hand, an empty one another user planted, a link), takes its number.
  std::vector<bool> taken(kHighestPost + 1, false);
  size_t count = 0;
  for (const std::string& name : names) {
    // What a node killed in the middle of a save left, or anything planted
    // under such a name: removed as a name, never followed. No other node is
    // writing one while this one holds the lock.
    if (name.rfind(kTemporaryPrefix, 0) == 0) {
      unlinkat(dirFd.get(), name.c_str(), 0);
      continue;
    }
    const unsigned number = PostNumber(name);
    if (number == 0) continue;
    taken[number] = true;
    ++count;
  }
  if (count >= kMostPosts) {
    reason = "the board is full (" + std::to_string(count) + " posts); the sysop must remove some";
    return false;
  }

  std::string tmpName;
  int tmp = -1;
  for (int attempt = 0; attempt < 16 && tmp < 0; ++attempt) {
    tmpName = kTemporaryPrefix + std::to_string(getpid()) + "." + Unguessable();
    tmp = openat(dirFd.get(), tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (tmp < 0 && errno != EEXIST) break;
  }
  if (tmp < 0) {
    reason = Describe("cannot create", folder + "/" + tmpName);
    return false;
  }
  const std::string bytes = PostBytes(post);
  HoldSaveForTest(tmp, bytes.substr(0, bytes.size() / 2));
  bool ok = lseek(tmp, 0, SEEK_SET) == 0 && ftruncate(tmp, 0) == 0 && WriteAll(tmp, bytes) && fsync(tmp) == 0;
  if (!ok) reason = Describe("cannot write", folder + "/" + tmpName);
  if (close(tmp) != 0 && ok) {
    ok = false;
    reason = Describe("cannot write", folder + "/" + tmpName);
  }
  // The post takes the first free number, so no name put in the folder (a
  // post-99999.txt) can use the numbers up. The move never replaces a file:
  // one put under the name without the lock (by hand, by another program) is
  // stepped over, not lost.
  unsigned number = 0;
  for (int tries = 0; ok; ++tries) {
    do ++number;
    while (number <= kHighestPost && taken[number]);
    if (number > kHighestPost || tries == 16) {
      reason = "no free post number in " + folder;
      ok = false;
      break;
    }
    fileName = PostName(number);
    if (renameat2(dirFd.get(), tmpName.c_str(), dirFd.get(), fileName.c_str(), RENAME_NOREPLACE) == 0) break;
    if (errno != EEXIST) {
      reason = Describe("cannot save", folder + "/" + fileName);
      ok = false;
    }
  }
  if (!ok) {
    unlinkat(dirFd.get(), tmpName.c_str(), 0);
    return false;
  }
  // The new name reaches the disk with the folder.
  fsync(dirFd.get());
  return true;
  // The lock closes here and lets the next node in.
}
