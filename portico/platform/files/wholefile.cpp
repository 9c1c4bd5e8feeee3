#include <portico/platform/files/wholefile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <portico/platform/files/textfile.h>

namespace portico {

WholeFile ReadWholeFile(std::string_view path, size_t maxBytes) {
  WholeFile file;
  const std::string resolved = ResolveDosPath(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return file;  // Missing
  file.Status = FileReadStatus::Unreadable;
  const int fd = OpenRegularFile(resolved);
  if (fd < 0) return file;
  if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) > maxBytes) {
    close(fd);
    return file;
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || bytes.size() + static_cast<size_t>(n) > maxBytes) {
      close(fd);
      return file;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  file.Status = FileReadStatus::Read;
  file.Bytes = std::move(bytes);
  return file;
}

}  // namespace portico
