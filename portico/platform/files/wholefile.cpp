#include <portico/platform/files/wholefile.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <portico/platform/files/descriptor.h>
#include <portico/platform/files/textfile.h>

namespace portico {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

using Fd = FileDescriptor;

OpenedName Refused() { return {-1, FileReadStatus::Unreadable}; }

// How a failed open reads to the door: no such name, or one it may not have.
OpenedName Failed(int error) {
  return {-1, error == ENOENT || error == ENOTDIR ? FileReadStatus::Missing : FileReadStatus::Unreadable};
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Upper(x) == Upper(y); });
}

// The components of a name beneath a folder, or nothing when it is refused:
// empty, absolute, an empty component ("a//b", "a/") or "..".
std::optional<std::vector<std::string>> ComponentsOf(std::string_view name, bool anyCase) {
  std::vector<std::string> parts;
  if (name.empty() || name.front() == '/' || (anyCase && name.front() == '\\')) return std::nullopt;
  std::string part;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || (anyCase && name[i] == '\\')) {
      if (part.empty() || part == "..") return std::nullopt;
      parts.push_back(std::move(part));
      part.clear();
    } else if (name[i] == '\0') {
      return std::nullopt;
    } else {
      part.push_back(name[i]);
    }
  }
  return parts;
}

// The entry of the directory at dirFd whose name matches part in any letter
// case; the smallest such name, so the choice does not depend on the
// directory's order.
std::optional<std::string> FindIgnoringCase(int dirFd, const std::string& part) {
  const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return std::nullopt;
  DIR* d = fdopendir(listFd);
  if (d == nullptr) {
    close(listFd);
    return std::nullopt;
  }
  std::optional<std::string> found;
  while (const dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, part) && (!found || *found > e->d_name)) found = e->d_name;
  }
  closedir(d);
  return found;
}

// One component beneath dirFd, never through a link: a directory on the way
// is opened as a path only (O_PATH with O_NOFOLLOW opens a link as itself,
// which fstat then shows), the last component for reading with O_NOFOLLOW.
int OpenComponent(int dirFd, const std::string& part, bool last) {
  if (last) return openat(dirFd, part.c_str(), kReadFlags | O_NOFOLLOW);
  const int fd = openat(dirFd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    const int error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

#ifdef SYS_openat2
// -2 when the kernel has no openat2.
int OpenWithOpenat2(int dirFd, const std::string& name) {
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == ENOSYS) return -2;
    // EAGAIN: a rename elsewhere in the tree during the lookup; worth one
    // more look, not an endless one.
    if ((errno != EAGAIN && errno != EINTR) || attempt == 3) return -1;
  }
}
#endif

}  // namespace

OpenedName OpenBeneathByWalk(int dirFd, std::string_view name, bool anyCase) {
  const auto parts = ComponentsOf(name, anyCase);
  if (!parts) return Refused();
  Fd at(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (at.get() < 0) return Failed(errno);
  for (size_t i = 0; i < parts->size(); ++i) {
    const bool last = i + 1 == parts->size();
    int fd = OpenComponent(at.get(), (*parts)[i], last);
    if (fd < 0 && errno == ENOENT && anyCase) {
      if (const auto found = FindIgnoringCase(at.get(), (*parts)[i])) fd = OpenComponent(at.get(), *found, last);
      else errno = ENOENT;
    }
    if (fd < 0) return Failed(errno);
    at.reset(fd);
  }
  return {at.release(), FileReadStatus::Read};
}

OpenedName OpenBeneath(int dirFd, std::string_view name, bool anyCase) {
  const auto parts = ComponentsOf(name, anyCase);
  if (!parts) return Refused();
#ifdef SYS_openat2
  std::string joined;
  for (const std::string& part : *parts) joined += (joined.empty() ? "" : "/") + part;
  const int fd = OpenWithOpenat2(dirFd, joined);
  if (fd >= 0) return {fd, FileReadStatus::Read};
  // A name not there as written may be there in another letter case; only
  // the walk looks for that.
  if (fd == -1 && !(anyCase && errno == ENOENT)) return Failed(errno);
#endif
  return OpenBeneathByWalk(dirFd, name, anyCase);
}

WholeFile ReadOpenedFile(int fd, size_t maxBytes) {
  Fd file(fd);
  WholeFile result;
  result.Status = FileReadStatus::Unreadable;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || static_cast<size_t>(st.st_size) > maxBytes)
    return result;
  // One byte more than allowed shows a file that grew since fstat.
  const size_t limit = maxBytes + 1;
  std::string bytes(std::min(limit, static_cast<size_t>(st.st_size) + 1), '\0');
  size_t got = 0;
  while (got < limit) {
    if (got == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2));
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return result;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > maxBytes) return result;
  bytes.resize(got);
  result.Status = FileReadStatus::Read;
  result.Bytes = std::move(bytes);
  return result;
}

WholeFile ReadWholeFile(std::string_view path, size_t maxBytes, const FileLookup& lookup) {
  OpenedName opened;
  if (lookup.Folder.empty()) {
    const std::string name = lookup.DosPath ? ResolveDosPath(path) : std::string(path);
    opened.Fd = open(name.c_str(), kReadFlags);
    if (opened.Fd < 0) opened = Failed(errno);
  } else {
    const std::string folder = lookup.DosPath ? ResolveDosPath(lookup.Folder) : std::string(lookup.Folder);
    const Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    opened = dir.get() < 0 ? Failed(errno) : OpenBeneath(dir.get(), path, lookup.DosPath);
  }
  if (opened.Fd < 0) return {opened.Status, {}};
  return ReadOpenedFile(opened.Fd, maxBytes);
}

}  // namespace portico
