// Allocation failures injected into a real door, loaded with LD_PRELOAD. The
// programs carry their own C++ run time (operator new is theirs), so the
// failures are injected where every allocation ends up, malloc, calloc and
// realloc; a C++ allocation then throws std::bad_alloc as it would.
//   PORTICO_TEST_ALLOC_FAIL_AT=N    the Nth allocation and every one after it
//                                   fail (N counts from 1; unset: none fails)
//   PORTICO_TEST_ALLOC_COUNT=path   a file that holds, as the process runs,
//                                   three 64-bit numbers: the allocations
//                                   counted so far, how many failed, and how
//                                   many of those were the program's operator
//                                   new (a failure the C++ code saw, not one
//                                   the C library went without)
//   PORTICO_TEST_NEW_AT=a,b         where the program's operator new and new[]
//                                   are, as offsets in its file (nm): a
//                                   program that exports neither (nothing it
//                                   loads needs them) cannot be asked
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {

struct Shared {
  std::atomic<uint64_t> Count;
  std::atomic<uint64_t> Failed;
  std::atomic<uint64_t> FailedNew;
};

Shared g_local;
Shared* g_shared = &g_local;
uint64_t g_failAt = 0;  // 0: never
// The program's operator new and new[]: a malloc called from within their
// first bytes is a C++ allocation.
const char* g_new[2] = {nullptr, nullptr};
constexpr uintptr_t kNewBody = 160;
std::atomic<bool> g_ready{false};

__attribute__((constructor(101))) void Start() {
  if (const char* at = std::getenv("PORTICO_TEST_ALLOC_FAIL_AT")) g_failAt = std::strtoull(at, nullptr, 10);
  if (const char* path = std::getenv("PORTICO_TEST_ALLOC_COUNT")) {
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0 && ftruncate(fd, sizeof(Shared)) == 0) {
      void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) g_shared = static_cast<Shared*>(p);
    }
    if (fd >= 0) close(fd);
  }
  g_new[0] = static_cast<const char*>(dlsym(RTLD_DEFAULT, "_Znwm"));
  g_new[1] = static_cast<const char*>(dlsym(RTLD_DEFAULT, "_Znam"));
  if (const char* at = std::getenv("PORTICO_TEST_NEW_AT")) {
    // The program is the first object loaded; its offsets count from there.
    uintptr_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          *static_cast<uintptr_t*>(out) = info->dlpi_addr;
          return 1;
        },
        &base);
    char* next = nullptr;
    for (int i = 0; i < 2 && *at != '\0'; ++i, at = *next == ',' ? next + 1 : next) {
      const uintptr_t offset = std::strtoull(at, &next, 16);
      if (offset != 0) g_new[i] = reinterpret_cast<const char*>(base + offset);
    }
  }
  g_ready = true;
}

bool FromNew(const void* caller) {
  const auto at = reinterpret_cast<uintptr_t>(caller);
  for (const char* f : g_new)
    if (f != nullptr && at >= reinterpret_cast<uintptr_t>(f) && at < reinterpret_cast<uintptr_t>(f) + kNewBody)
      return true;
  return false;
}

// True when this allocation is to fail.
bool Fails(const void* caller) {
  if (!g_ready.load(std::memory_order_relaxed)) return false;
  const uint64_t n = g_shared->Count.fetch_add(1) + 1;
  if (g_failAt == 0 || n < g_failAt) return false;
  g_shared->Failed.fetch_add(1);
  if (FromNew(caller)) g_shared->FailedNew.fetch_add(1);
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  if (Fails(__builtin_return_address(0))) return nullptr;
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  if (Fails(__builtin_return_address(0))) return nullptr;
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  if (size != 0 && Fails(__builtin_return_address(0))) return nullptr;
  return __libc_realloc(p, size);
}
}
