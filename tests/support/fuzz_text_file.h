// For fuzz targets over the text-file readers: the input as a file on disk
// (an in-memory file, so a run costs no disk traffic), read back with
// ReadTextLines as the door reads its files.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <portico/platform/files/textfile.h>

using namespace portico;

inline std::vector<Text> FuzzInputLines(const uint8_t* data, size_t size, size_t maxLines) {
  static const int fd = memfd_create("fuzz_text_file", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) abort();
  auto lines = ReadTextLines("/proc/self/fd/" + std::to_string(fd), maxLines);
  if (!lines || lines->size() > maxLines) abort();
  for (const Text& line : *lines)
    if (line.size() > 255) abort();
  return std::move(*lines);
}
