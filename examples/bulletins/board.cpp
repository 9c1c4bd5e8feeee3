#include "board.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <portico/kit.h>

using namespace portico;

namespace {

constexpr const char* kPostPrefix = "post-";
constexpr const char* kPostSuffix = ".txt";
constexpr size_t kPostDigits = 5;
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

// For the tests: BULLETINS_TEST_HOLD_SAVE names a FIFO the door opens when a
// post is being saved (the lock held, the temporary file made, nothing under
// the post's name yet) and reads until the test closes its end, so a test can
// hang up or kill the door in the middle of a save. Not for use outside the
// tests.
void HoldSaveForTest() {
  const char* fifo = std::getenv("BULLETINS_TEST_HOLD_SAVE");
  if (fifo == nullptr || *fifo == '\0') return;
  const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte;
  for (;;) {
    const ssize_t n = read(fd, &byte, 1);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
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
  const SharedFileResult saved = DoorAddNumberedFile(
      folder, {.Prefix = kPostPrefix, .Suffix = kPostSuffix, .Digits = static_cast<uint8_t>(kPostDigits)},
      [&](size_t posts, Text& bytes, Text& message) {
        if (posts >= kMostPosts) {
          message = "the board is full (" + std::to_string(posts) + " posts); the sysop must remove some";
          return false;
        }
        HoldSaveForTest();
        bytes = PostBytes(post);
        return true;
      },
      {.LockWaitMs = static_cast<uint32_t>(patience.count()), .LockName = kLockName,
       .TemporaryPrefix = kTemporaryPrefix});
  switch (saved.Status) {
    case SharedFileStatus::Done:
      fileName = saved.FileName;
      return true;
    case SharedFileStatus::Busy:
      reason = "the board is busy on another node";
      break;
    default:
      reason = saved.Message;
      break;
  }
  return false;
}
