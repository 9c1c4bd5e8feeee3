#include <portico/platform/files/inherited.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace portico {

namespace {

// Without /proc (a chroot), descriptors are tried one by one up to the
// process's limit, but never past this many: a BBS's handle numbers are small,
// and a start-up must stay quick where the limit is a million.
constexpr int kScanLimit = 65536;

// Sorted. Made on the heap by the recorder below, before any other static
// object of the kit is built, and kept for the life of the process.
std::vector<int>* g_inherited = nullptr;

void RecordFromProc(std::vector<int>& fds) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd < 0 || fd == own) continue;
    fds.push_back(static_cast<int>(fd));
  }
  closedir(dir);
}

void RecordByTrying(std::vector<int>& fds) {
  rlimit limit{};
  int upTo = kScanLimit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(kScanLimit))
    upTo = static_cast<int>(limit.rlim_cur);
  for (int fd = 0; fd < upTo; ++fd)
    if (fcntl(fd, F_GETFD) >= 0) fds.push_back(fd);
}

// Priority 101, the first a program may use: before every constructor of
// default priority, among them the one that makes the wake-up eventfd.
__attribute__((constructor(101))) void RecordInheritedDescriptors() {
  auto* fds = new std::vector<int>;
  if (RecordFromProc(*fds), fds->empty()) RecordByTrying(*fds);
  std::sort(fds->begin(), fds->end());
  g_inherited = fds;
}

}  // namespace

bool DescriptorInherited(int fd) {
  return g_inherited != nullptr && std::binary_search(g_inherited->begin(), g_inherited->end(), fd);
}

void NoteDescriptorInheritedForTest(int fd) {
  if (g_inherited == nullptr) g_inherited = new std::vector<int>;
  if (!DescriptorInherited(fd)) g_inherited->insert(std::upper_bound(g_inherited->begin(), g_inherited->end(), fd), fd);
}

}  // namespace portico
