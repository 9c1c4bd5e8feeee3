#include "wall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

namespace {

// The wall keeps this many entries; older ones fall off at the next save.
constexpr size_t kKeptEntries = 1000;
// A node holds the lock for the few milliseconds a save takes; one that holds
// it longer than this has hung, and the caller is told the wall is busy.
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr size_t kLongestField = 255;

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

// The wall's entries as lines of the file. A wall that is not there yet is
// empty; one that is there but cannot be read is an error, never taken for
// empty (a save would wipe it).
bool WallLines(const std::string& path, std::vector<std::string>& lines, std::string& reason) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return true;
    reason = Describe("cannot read", path);
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Written afresh, so whatever another program put on the wall is
    // cleaned at the next save.
    WallEntry e;
    if (ParseEntry(line, e)) lines.push_back(EntryLine(e));
  }
  if (in.bad()) {
    reason = "cannot read " + path;
    return false;
  }
  return true;
}

// Takes the lock beside the wall; -1 when it cannot be had.
int TakeLock(const std::string& path, std::string& reason) {
  const std::string lockPath = path + ".lock";
  const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) {
    reason = Describe("cannot open", lockPath);
    return -1;
  }
  // flock blocks until the lock is let go, so the wait ends the moment the
  // other node's save is done; a thread of its own bounds it by the patience.
  // Should the patience run out, the descriptor stays with that thread: the
  // door ends at once anyway.
  auto taken = std::make_shared<std::promise<int>>();
  std::future<int> result = taken->get_future();
  std::thread([fd, taken] {
    int rc;
    do rc = flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    taken->set_value(rc == 0 ? 0 : errno);
  }).detach();
  if (result.wait_for(kLockPatience) != std::future_status::ready) {
    reason = "the wall is busy on another node";
    return -1;
  }
  if (const int error = result.get(); error != 0) {
    errno = error;
    reason = Describe("cannot lock", lockPath);
    close(fd);
    return -1;
  }
  return fd;
}

// Temporary files a node killed in the middle of a save left behind. Only
// called with the lock held, when no other node is writing one.
void RemoveLeftovers(const std::string& path) {
  const std::string dir = DirectoryOf(path);
  const std::string prefix = NameOf(path) + ".new.";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) unlink((dir + "/" + e->d_name).c_str());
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

bool WriteNewWall(const std::string& path, const std::string& bytes, std::string& reason) {
  const std::string tmpPath = path + ".new." + std::to_string(getpid());
  const int fd = open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    reason = Describe("cannot create", tmpPath);
    return false;
  }
  HoldSaveForTest(fd, bytes.substr(0, bytes.size() / 2));
  bool ok = lseek(fd, 0, SEEK_SET) == 0 && ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!ok) reason = Describe("cannot write", tmpPath);
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = Describe("cannot write", tmpPath);
  }
  if (ok && rename(tmpPath.c_str(), path.c_str()) != 0) {
    ok = false;
    reason = Describe("cannot replace", path);
  }
  if (!ok) {
    unlink(tmpPath.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  const int dirFd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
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

std::vector<WallEntry> ReadWall(const std::string& path, size_t count) {
  std::vector<std::string> lines;
  std::string reason;
  WallLines(path, lines, reason);  // what could be read is shown
  std::vector<WallEntry> entries;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
    WallEntry e;
    ParseEntry(lines[i].substr(0, lines[i].size() - 1), e);
    entries.push_back(e);
  }
  return entries;
}

bool AddToWall(const std::string& path, const WallEntry& entry, std::string& reason) {
  const int lock = TakeLock(path, reason);
  if (lock < 0) return false;
  RemoveLeftovers(path);
  std::vector<std::string> lines;
  if (!WallLines(path, lines, reason)) {
    close(lock);
    return false;
  }
  lines.push_back(EntryLine(entry));
  std::string bytes;
  for (size_t i = lines.size() > kKeptEntries ? lines.size() - kKeptEntries : 0; i < lines.size(); ++i) {
    bytes += lines[i];
  }
  const bool ok = WriteNewWall(path, bytes, reason);
  close(lock);  // lets the next node in
  return ok;
}
