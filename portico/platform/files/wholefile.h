// A whole file read at once, for files the door sends as they are (text and
// art screens). What is shown is decided on the opened descriptor (a regular
// file, not too large), never on a name looked at before the open, so nothing
// put in the name's place in between is shown instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace portico {

enum class FileReadStatus : uint8_t {
  Read,        // Bytes holds the whole file
  Missing,     // no file by that name
  Unreadable,  // there is one, but not a regular file the door may read, too
               // large, or a name refused (outside the folder, through a link)
};

struct WholeFile {
  FileReadStatus Status = FileReadStatus::Missing;
  std::string Bytes;
};

// How a file's name is found.
struct FileLookup {
  // Non-empty: the name is opened only beneath this folder, and never through
  // a symbolic link at any step (the folder itself may be one: it is the
  // door's own path). For names read from a folder other users can write.
  std::string_view Folder = {};
  // The name (and the folder) as a DOS door writes them: "\" separators, each
  // component matched in any letter case when it does not exist as written.
  // Otherwise the name is used exactly as given.
  bool DosPath = false;
};

// Reads the file if it is a regular file of at most maxBytes bytes. Without
// a Folder the path is the door's own and may lead through links.
WholeFile ReadWholeFile(std::string_view path, size_t maxBytes, const FileLookup& lookup = {});

// Reads what fd (which it closes) has opened, if it is a regular file of at
// most maxBytes bytes; a file that grows past that while it is read is
// refused, and no more than maxBytes + 1 bytes are ever read.
WholeFile ReadOpenedFile(int fd, size_t maxBytes);

// A descriptor opened for reading (O_NONBLOCK, O_NOCTTY, close-on-exec), or
// -1 and why not.
struct OpenedName {
  int Fd = -1;
  FileReadStatus Status = FileReadStatus::Missing;
};

// Opens name beneath the directory open at dirFd without following a symbolic
// link at any step. Refused (Unreadable): an empty name, an absolute one, an
// empty or ".." component, a link anywhere on the way. With anyCase, "\"
// separates components too and a component that does not exist as written is
// matched in any letter case (the smallest such name wins). Uses openat2 with
// RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the kernel has it.
OpenedName OpenBeneath(int dirFd, std::string_view name, bool anyCase);
// The same, one component at a time with O_NOFOLLOW: what OpenBeneath does on
// a kernel without openat2.
OpenedName OpenBeneathByWalk(int dirFd, std::string_view name, bool anyCase);

}  // namespace portico
