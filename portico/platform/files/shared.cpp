#include <portico/platform/files/shared.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <portico/platform/files/descriptor.h>

namespace portico {

namespace {

// Names of a folder looked at, at most: a folder someone filled with names
// still lists in bounded time (a numbered name past them is stepped over when
// it is met, never replaced).
constexpr size_t kMostNamesRead = 20000;
// Tries at a temporary name nobody has taken, and at a number found free
// that someone took meanwhile.
constexpr int kMostTries = 16;
constexpr unsigned kMostDigits = 9;

using Fd = FileDescriptor;

SharedReport Report(SharedOutcome outcome, std::string message) {
  SharedReport r;
  r.Outcome = outcome;
  r.Message = std::move(message);
  return r;
}

// What failed and why, errno's text after the path.
SharedReport Failure(const std::string& what, const std::string& path, int error) {
  return Report(SharedOutcome::Failed, what + " " + path + ": " + std::strerror(error));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name in the folder as messages show it.
std::string Shown(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder the work happens in, made (one level) when make says so; what
// failed says which folder, shown as the message shows it.
bool OpenFolder(const std::string& folder, bool make, const std::string& what, const std::string& shown, Fd& dir,
                SharedReport& failed) {
  dir.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok() && errno == ENOENT && make && (mkdir(folder.c_str(), 0775) == 0 || errno == EEXIST))
    dir.reset(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.ok()) return true;
  failed = Failure(what, shown, errno);
  return false;
}

// ---------------------------------------------------------------------------
// The lock: a file of its own beside the shared one, never removed (a node
// waiting on a removed one would hold a lock nobody else takes), opened
// without following a link, so a link planted at its name makes the save fail
// rather than create or open a file elsewhere.

bool OpenLock(int dirFd, const std::string& name, const std::string& shown, Fd& lock, SharedReport& failed) {
  lock.reset(openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0664));
  if (!lock.ok()) {
    failed = errno == ELOOP
                 ? Report(SharedOutcome::Failed, shown + " is a link; the lock is never taken through one")
                 : Failure("cannot open", shown, errno);
    return false;
  }
  struct stat st {};
  if (fstat(lock.get(), &st) != 0) {
    failed = Failure("cannot look at", shown, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    failed = Report(SharedOutcome::Failed, shown + " is not a regular file");
    return false;
  }
  return true;
}

// A thread waiting for a lock. flock blocks until the lock is let go, so the
// wait ends the moment the other node's save is done; the attempt that started
// it waits on it for as long as its patience. An attempt that runs out leaves
// the wait behind, and the process's next attempt on the same lock file takes
// it up instead of starting another thread: however often a caller tries
// again while a hung node holds the lock, one thread waits. A wait that gets
// the lock with no attempt on it lets it go at once and ends, so a node that
// gave up never holds the file from the others.
struct LockWait {
  std::mutex Mutex;
  std::condition_variable Done;
  int Fd = -1;  // the descriptor the lock is taken on
  dev_t Device = 0;  // the lock file, to know the wait again
  ino_t Inode = 0;
  bool Wanted = true;     // an attempt is waiting on it
  bool Finished = false;  // flock returned (Error says how)
  int Error = 0;
};

// Waits an attempt gave up on, still waiting for their lock.
std::mutex g_leftWaitsMutex;
std::vector<std::shared_ptr<LockWait>> g_leftWaits;

// A wait left behind on the lock file st, now wanted again; none when there
// is none. Waits that have ended are forgotten here.
std::shared_ptr<LockWait> TakeUpLeftWait(const struct stat& st) {
  std::lock_guard<std::mutex> hold(g_leftWaitsMutex);
  std::shared_ptr<LockWait> found;
  std::erase_if(g_leftWaits, [&](const std::shared_ptr<LockWait>& wait) {
    std::lock_guard<std::mutex> holdWait(wait->Mutex);
    if (wait->Finished) return true;
    if (found || wait->Device != st.st_dev || wait->Inode != st.st_ino) return false;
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

// Takes the lock, waiting at most patience; Busy when another holder kept it
// longer.
bool TakeLock(int dirFd, const std::string& name, const std::string& shown, std::chrono::milliseconds patience,
              Fd& lock, SharedReport& failed) {
  Fd opened;
  if (!OpenLock(dirFd, name, shown, opened, failed)) return false;
  // Free: taken at once, no thread needed.
  if (flock(opened.get(), LOCK_EX | LOCK_NB) == 0) {
    lock.reset(opened.release());
    return true;
  }
  struct stat st {};
  if (fstat(opened.get(), &st) != 0) {
    failed = Failure("cannot look at", shown, errno);
    return false;
  }
  std::shared_ptr<LockWait> wait = TakeUpLeftWait(st);
  if (!wait) {
    wait = std::make_shared<LockWait>();
    wait->Fd = opened.get();
    wait->Device = st.st_dev;
    wait->Inode = st.st_ino;
    try {
      std::thread(WaitForTheLock, wait, wait->Fd).detach();
    } catch (const std::system_error& e) {
      failed = Report(SharedOutcome::Failed, "cannot wait for the lock " + shown + ": " + e.what());
      return false;
    }
    opened.release();  // the wait's own now
  }
  std::unique_lock<std::mutex> hold(wait->Mutex);
  if (!wait->Done.wait_for(hold, patience, [&] { return wait->Finished; })) {
    wait->Wanted = false;
    hold.unlock();
    std::lock_guard<std::mutex> holdLeft(g_leftWaitsMutex);
    g_leftWaits.push_back(wait);
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(patience).count();
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    failed = Report(SharedOutcome::Busy, shown + " is held by another node for longer than " + text + " s");
    return false;
  }
  Fd taken(std::exchange(wait->Fd, -1));
  if (wait->Error != 0) {
    failed = Failure("cannot lock", shown, wait->Error);
    return false;
  }
  lock.reset(taken.release());
  return true;
}

// ---------------------------------------------------------------------------
// Reading: only a regular file, opened without following a link and without
// waiting (a FIFO would wait for a writer), decided on what was opened.

struct SharedRead {
  bool Exists = false;
  mode_t Mode = 0;
  std::string Bytes;
};

bool ReadAt(int dirFd, const std::string& name, const std::string& shown, size_t maxBytes, bool fromEnd,
            SharedRead& read, SharedReport& failed) {
  maxBytes = std::min(maxBytes, SIZE_MAX / 2);  // one more is always a size
  Fd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return true;
    failed = errno == ELOOP
                 ? Report(SharedOutcome::Failed, shown + " is a link; a shared file is never read or replaced through one")
                 : Failure("cannot read", shown, errno);
    return false;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) {
    failed = Failure("cannot read", shown, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    failed = Report(SharedOutcome::Failed, shown + " is not a regular file");
    return false;
  }
  const auto tooLarge = [&](const std::string& size) {
    failed = Report(SharedOutcome::TooLarge,
                    shown + " is " + size + ", more than the " + std::to_string(maxBytes) + " bytes it may hold here");
    return false;
  };
  const size_t size = static_cast<size_t>(std::max<off_t>(st.st_size, 0));
  if (!fromEnd && size > maxBytes) return tooLarge(std::to_string(size) + " bytes");
  read.Exists = true;
  read.Mode = st.st_mode & 07777;
  const off_t start = size > maxBytes ? static_cast<off_t>(size - maxBytes) : 0;
  // One byte more than the bound shows a file that grew since fstat.
  std::string bytes(std::min(maxBytes, size) + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd.get(), bytes.data() + got, bytes.size() - got, start + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = Failure("cannot read", shown, errno);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == bytes.size() && bytes.size() <= maxBytes) bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
  }
  if (got > maxBytes) {
    if (!fromEnd) return tooLarge("more bytes than that");
    got = maxBytes;
  }
  bytes.resize(got);
  if (start > 0) {  // the first line read is the end of one that is not
    const size_t end = bytes.find('\n');
    bytes.erase(0, end == std::string::npos ? bytes.size() : end + 1);
  }
  read.Bytes = std::move(bytes);
  return true;
}

// ---------------------------------------------------------------------------
// Writing: a temporary file made afresh, created exclusively and without
// following a link, so nothing planted under its name is ever opened.

// The names of the folder, at most kMostNamesRead of them.
bool ReadNames(int dirFd, std::vector<std::string>& names) {
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return false;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return false;
  }
  errno = 0;
  while (const dirent* e = readdir(d)) {
    if (names.size() == kMostNamesRead) break;
    names.emplace_back(e->d_name);
  }
  const int error = errno;
  closedir(d);
  errno = error;
  return error == 0;
}

// Temporary files a node killed in the middle of a save left behind, or
// anything else planted under their names, among the folder's names. Only
// called with the lock held, when no other node is writing one. Removing a
// link removes the link, never what it points to.
void RemoveLeftovers(int dirFd, const std::string& prefix, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (name.compare(0, prefix.size(), prefix) == 0) unlinkat(dirFd, name.c_str(), 0);
}

// A name nobody can guess ahead of the save.
std::string Unguessable() {
  unsigned long long value = 0;
  if (getrandom(&value, sizeof value, GRND_NONBLOCK) != sizeof value)
    value = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", value);
  return text;
}

// The temporary file while it is being written: removed, unless it was moved
// to its name, however the work ends (an error, an exception).
class Temporary {
 public:
  Temporary(int dirFd, std::string folder) : dirFd_(dirFd), folder_(std::move(folder)) {}
  ~Temporary() {
    fd_.reset(-1);
    if (!name_.empty()) unlinkat(dirFd_, name_.c_str(), 0);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  bool Create(const std::string& prefix, SharedReport& failed) {
    std::string name;
    for (int attempt = 0; attempt < kMostTries; ++attempt) {
      name = prefix + std::to_string(getpid()) + "." + Unguessable();
      fd_.reset(openat(dirFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
      if (fd_.ok()) {
        name_ = name;
        return true;
      }
      if (errno != EEXIST) break;
    }
    failed = Failure("cannot create", Shown(folder_, name), errno);
    return false;
  }

  // The bytes written and on the disk; the file closed.
  bool Write(const std::string& bytes, const SharedRead* old, SharedReport& failed) {
    // The new file may be read by whoever could read the old one.
    if (old != nullptr && old->Exists && fchmod(fd_.get(), old->Mode & 0777) != 0) return Failed(failed);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd_.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Failed(failed);
      if (n == 0) {
        errno = EIO;
        return Failed(failed);
      }
      done += static_cast<size_t>(n);
    }
    if (fsync(fd_.get()) != 0) return Failed(failed);
    if (close(fd_.release()) != 0) return Failed(failed);
    return true;
  }

  // Moved over name, replacing what is there.
  bool Replace(const std::string& name, const std::string& shown, SharedReport& failed) {
    if (renameat(dirFd_, name_.c_str(), dirFd_, name.c_str()) != 0) {
      failed = Failure("cannot replace", shown, errno);
      return false;
    }
    name_.clear();
    return true;
  }

  // Moved to name only when nothing is there: 0, or errno (EEXIST: taken).
  int MoveBeside(const std::string& name) {
    if (renameat2(dirFd_, name_.c_str(), dirFd_, name.c_str(), RENAME_NOREPLACE) == 0) {
      name_.clear();
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a second link never replaces
    // either, and the temporary name goes after it.
    if (linkat(dirFd_, name_.c_str(), dirFd_, name.c_str(), 0) != 0) return errno;
    unlinkat(dirFd_, name_.c_str(), 0);
    name_.clear();
    return 0;
  }

 private:
  bool Failed(SharedReport& failed) {
    failed = Failure("cannot write", Shown(folder_, name_), errno);
    return false;
  }

  int dirFd_;
  std::string folder_;
  Fd fd_;
  std::string name_;
};

// The rename reaches the disk with the folder.
void SyncFolder(int dirFd) { fsync(dirFd); }

SharedReport Declined(std::string message) {
  return Report(SharedOutcome::Declined, message.empty() ? "the door declined the change" : std::move(message));
}

// The numbered names: prefix, digits, suffix; the number, 0 for any other name.
struct Numbering {
  const std::string& Prefix;
  const std::string& Suffix;
  unsigned Digits;

  unsigned NumberOf(const std::string& name) const {
    if (name.size() != Prefix.size() + Digits + Suffix.size() || name.compare(0, Prefix.size(), Prefix) != 0 ||
        name.compare(Prefix.size() + Digits, std::string::npos, Suffix) != 0)
      return 0;
    unsigned number = 0;
    for (size_t i = Prefix.size(); i < Prefix.size() + Digits; ++i) {
      if (name[i] < '0' || name[i] > '9') return 0;
      number = number * 10 + static_cast<unsigned>(name[i] - '0');
    }
    return number;
  }
  std::string NameOf(unsigned number) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*u", static_cast<int>(Digits), number);
    return Prefix + digits + Suffix;
  }
  unsigned Highest() const {
    unsigned highest = 0;
    for (unsigned i = 0; i < Digits; ++i) highest = highest * 10 + 9;
    return highest;
  }
};

}  // namespace

SharedReport ReadShared(const std::string& path, const SharedLimits& limits) {
  Fd dir(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) {
    if (errno == ENOENT) return Report(SharedOutcome::Missing, path + " is not there yet");
    return Failure("cannot open the folder of", path, errno);
  }
  SharedRead read;
  SharedReport failed;
  if (!ReadAt(dir.get(), NameOf(path), path, limits.MaxBytes, limits.FromEnd, read, failed)) return failed;
  if (!read.Exists) return Report(SharedOutcome::Missing, path + " is not there yet");
  SharedReport r = Report(SharedOutcome::Done, "");
  r.Bytes = std::move(read.Bytes);
  return r;
}

SharedReport UpdateShared(const std::string& path, const SharedLimits& limits,
                          const std::function<bool(std::string& bytes, std::string& message)>& change) {
  const std::string folder = FolderOf(path), name = NameOf(path);
  if (name.empty() || name == "." || name == "..") return Report(SharedOutcome::Failed, path + " names no file");
  SharedReport failed;
  Fd dir;
  if (!OpenFolder(folder, false, "cannot open the folder of", path, dir, failed)) return failed;
  const std::string lockName = limits.LockName.empty() ? name + ".lock" : limits.LockName;
  Fd lock;
  if (!TakeLock(dir.get(), lockName, Shown(folder, lockName), limits.LockWait, lock, failed)) return failed;
  const std::string prefix = limits.TemporaryPrefix.empty() ? name + ".new." : limits.TemporaryPrefix;
  std::vector<std::string> names;
  ReadNames(dir.get(), names);  // what could not be listed is left for a later save
  RemoveLeftovers(dir.get(), prefix, names);
  SharedRead old;
  if (!ReadAt(dir.get(), name, path, limits.MaxBytes, false, old, failed)) return failed;
  // The temporary file is made before the new contents: a node that cannot
  // write in the folder learns it before the door's work is done.
  Temporary tmp(dir.get(), folder);
  if (!tmp.Create(prefix, failed)) return failed;
  std::string bytes = std::move(old.Bytes), message;
  if (!change(bytes, message)) return Declined(std::move(message));
  if (!tmp.Write(bytes, &old, failed) || !tmp.Replace(name, path, failed)) return failed;
  SyncFolder(dir.get());
  return Report(SharedOutcome::Done, "");
  // The lock closes here and lets the next node in.
}

SharedReport AddNumbered(const std::string& folder, const std::string& prefix, const std::string& suffix,
                         unsigned digits, const SharedLimits& limits,
                         const std::function<bool(size_t filesThere, std::string& bytes, std::string& message)>& make) {
  if (digits == 0 || digits > kMostDigits || prefix.find('/') != std::string::npos ||
      suffix.find('/') != std::string::npos)
    return Report(SharedOutcome::Failed, "numbered names need 1 to 9 digits and no \"/\"");
  const Numbering numbering{prefix, suffix, digits};
  SharedReport failed;
  Fd dir;
  if (!OpenFolder(folder, true, "cannot open the folder", folder, dir, failed)) return failed;
  const std::string lockName = limits.LockName.empty() ? prefix + "lock" : limits.LockName;
  Fd lock;
  if (!TakeLock(dir.get(), lockName, Shown(folder, lockName), limits.LockWait, lock, failed)) return failed;
  const std::string tmpPrefix = limits.TemporaryPrefix.empty() ? "." + prefix + "new." : limits.TemporaryPrefix;
  std::vector<std::string> names;
  if (!ReadNames(dir.get(), names)) return Failure("cannot read the folder", folder, errno);
  RemoveLeftovers(dir.get(), tmpPrefix, names);
  // The numbers taken: a name the folder holds, whatever it is (a file by
  // hand, an empty one another user planted, a link), takes its number.
  std::vector<unsigned> taken;
  for (const std::string& n : names)
    if (const unsigned number = numbering.NumberOf(n); number != 0) taken.push_back(number);
  std::sort(taken.begin(), taken.end());
  Temporary tmp(dir.get(), folder);
  if (!tmp.Create(tmpPrefix, failed)) return failed;
  std::string bytes, message;
  if (!make(taken.size(), bytes, message)) return Declined(std::move(message));
  if (!tmp.Write(bytes, nullptr, failed)) return failed;
  // The first free number, so no name put in the folder (a post-99999.txt)
  // can use the numbers up. The move never replaces: a name taken since the
  // list was read (by hand, by a program that takes no lock) is stepped over.
  unsigned number = 0;
  auto next = taken.begin();
  for (int tries = 0;; ++tries) {
    ++number;
    while (next != taken.end() && *next < number) ++next;
    while (next != taken.end() && *next == number) ++number, ++next;
    if (number > numbering.Highest() || tries == kMostTries)
      return Report(SharedOutcome::Failed, "no free number for a new file in " + folder);
    const std::string name = numbering.NameOf(number);
    const int error = tmp.MoveBeside(name);
    if (error == 0) {
      SyncFolder(dir.get());
      SharedReport r = Report(SharedOutcome::Done, "");
      r.FileName = name;
      return r;
    }
    if (error != EEXIST) return Failure("cannot save", Shown(folder, name), error);
  }
}

}  // namespace portico
