// Text files as BBSes write them on Linux: LF, CR LF or a lone CR ends a line,
// a Ctrl-Z ends the file, lines are cut at 255 characters and every other byte
// is kept. Paths may use "\" as a directory separator, and a name that does
// not exist as written is looked up without regard to letter case, one
// directory level at a time. Only regular files are read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace portico {


// The first maxLines lines of the file (fewer when the file is shorter), or
// nothing when it cannot be opened as a regular file. A read error other than
// the end of the file throws std::runtime_error (an unexpected run-time error).
std::optional<std::vector<std::string>> ReadTextLines(std::string_view path, size_t maxLines);

// Opens path (as written: not looked up) for reading when it names a regular
// file, -1 otherwise. The descriptor is opened without blocking, so a FIFO
// named by mistake, or put in the file's place after the check, cannot stall
// the door.
int OpenRegularFile(const std::string& path);

// True when path (as written) names a regular file, or a link to one.
bool IsRegularFile(const std::string& path);

// The process's working directory, empty when it cannot be had (removed, or
// out of reach).
std::string WorkingDirectory();

// The path as it exists on disk: separators turned to "/", each component
// matched without regard to case when it does not exist as written. Returns
// the path with separators turned when nothing matches.
std::string ResolveDosPath(std::string_view path);

}  // namespace portico
