// A whole file read at once, for files the door sends as they are (text and
// art screens). The name is found as ResolveDosPath finds it: "\" separators
// and letter case as a DOS door's names give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace portico {

enum class FileReadStatus : uint8_t {
  Read,        // Bytes holds the whole file
  Missing,     // no file by that name
  Unreadable,  // there is one, but not a regular file the door may read, or too large
};

struct WholeFile {
  FileReadStatus Status = FileReadStatus::Missing;
  std::string Bytes;
};

// Reads the file if it is a regular file of at most maxBytes bytes.
WholeFile ReadWholeFile(std::string_view path, size_t maxBytes);

}  // namespace portico
