// The caller in the in-process benchmarks: reads its end of the socket pair on
// a thread of its own until it has `want` bytes or the line ends, and keeps
// them when asked to.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

struct CallerReader {
  int fd = -1;
  size_t want = 0;
  bool keep = false;
  std::string kept;
  std::thread thread;

  void Start() {
    thread = std::thread([this] {
      std::vector<char> buf(1 << 16);
      size_t got = 0;
      while (got < want) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        if (keep) kept.append(buf.data(), static_cast<size_t>(n));
      }
    });
  }
  void Join() { thread.join(); }
};
