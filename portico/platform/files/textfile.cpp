#include <portico/platform/files/textfile.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

namespace portico {

namespace {

constexpr char kCtrlZ = 26;
constexpr size_t kLineLimit = 255;

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// A file call that failed for want of memory is an allocation failure, not
// a file that is missing: it ends the door as one ("out of memory"), never as
// "DOOR.SYS can't be opened".
void NoMemoryIsNoMissingFile() {
  if (errno == ENOMEM) throw std::bad_alloc();
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The entry of directory dir whose name matches name without regard to case.
// Several may match on a case-sensitive file system: the smallest name wins,
// so the choice does not depend on the directory's order.
std::optional<std::string> FindIgnoringCase(const std::string& dir, std::string_view name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    NoMemoryIsNoMissingFile();
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, name) && (!found || *found > e->d_name)) found = e->d_name;
  }
  closedir(d);
  return found;
}

// Splits a byte stream into lines as a DOS text file reads: LF, CR LF or a
// lone CR ends a line, Ctrl-Z ends the file, a line keeps its first 255 bytes.
class LineSplitter {
 public:
  explicit LineSplitter(size_t maxLines) : maxLines_(maxLines) {}

  // Takes the next bytes; false once no more are wanted.
  bool Feed(const char* data, size_t size) {
    size_t i = 0;
    while (i < size && Wanted()) {
      if (afterCr_) {
        afterCr_ = false;
        if (data[i] == '\n') {
          ++i;
          continue;
        }
      }
      // The line's bytes up to the next line end or Ctrl-Z; past 255 they are
      // skipped, so a huge line costs a scan, not memory.
      const char* p = data + i;
      size_t stop = size - i;
      for (char end : {'\r', '\n', kCtrlZ})
        if (const void* q = std::memchr(p, end, stop)) stop = static_cast<size_t>(static_cast<const char*>(q) - p);
      current_.append(p, std::min(stop, kLineLimit - current_.size()));
      if (stop > 0) open_ = true;
      i += stop;
      if (i == size) break;
      const char c = data[i++];
      if (c == kCtrlZ) {
        ended_ = true;
        break;
      }
      afterCr_ = c == '\r';
      EndLine();
    }
    return Wanted();
  }

  std::vector<std::string> Finish() {
    if (open_ && lines_.size() < maxLines_) EndLine();
    return std::move(lines_);
  }

 private:
  bool Wanted() const { return !ended_ && lines_.size() < maxLines_; }
  void EndLine() {
    lines_.push_back(std::move(current_));
    current_.clear();
    open_ = false;
  }

  size_t maxLines_;
  std::vector<std::string> lines_;
  std::string current_;
  bool open_ = false;  // bytes of an unfinished line have been seen
  bool afterCr_ = false;
  bool ended_ = false;
};

}  // namespace

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string WorkingDirectory() {
  char path[PATH_MAX];
  return getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

int OpenRegularFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    NoMemoryIsNoMissingFile();
    return -1;
  }
  if (!S_ISREG(st.st_mode)) return -1;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    NoMemoryIsNoMissingFile();
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::vector<std::string>> ReadTextLines(std::string_view path, size_t maxLines) {
  const int fd = OpenRegularFile(std::string(path));
  if (fd < 0) return std::nullopt;
  LineSplitter splitter(maxLines);
  char buf[65536];
  for (bool more = maxLines > 0; more;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      throw std::runtime_error("Error reading " + std::string(path) + ": " + std::strerror(err));
    }
    if (n == 0) break;
    more = splitter.Feed(buf, static_cast<size_t>(n));
  }
  close(fd);
  return splitter.Finish();
}

std::string ResolveDosPath(std::string_view path) {
  std::string written(path);
  for (char& c : written)
    if (c == '\\') c = '/';
  // A DOS drive ("C:") names no directory here: C:\BBS is /BBS, C:BBS is BBS.
  if (written.size() >= 2 && written[1] == ':' &&
      ((written[0] >= 'A' && written[0] <= 'Z') || (written[0] >= 'a' && written[0] <= 'z')))
    written.erase(0, 2);
  if (written.empty() || Exists(written)) return written;

  std::string resolved = written[0] == '/' ? "/" : "";
  size_t pos = 0;
  while (pos < written.size()) {
    size_t end = written.find('/', pos);
    if (end == std::string::npos) end = written.size();
    const std::string_view part = std::string_view(written).substr(pos, end - pos);
    if (!part.empty()) {
      std::string exact = resolved + std::string(part);
      if (part == "." || part == ".." || Exists(exact)) {
        resolved = std::move(exact);
      } else if (auto found = FindIgnoringCase(resolved, part)) {
        resolved += *found;
      } else {
        return written;
      }
      if (end < written.size()) resolved += '/';
    }
    pos = end + 1;
  }
  return resolved;
}

}  // namespace portico
