// Files several processes share (the nodes of a multi-node door): a locked,
// atomic update. Nodes take turns on a lock file beside the file; the new
// contents go to a temporary file made afresh in the same folder, are synced
// and renamed over the file (or moved beside it under a name not yet taken,
// never replacing one), and the folder is synced, so a reader, or a node
// killed at any moment, sees the old file or the new one, never a part of
// one. Every name in the folder is opened without following a link, and only
// a regular file is read. Nothing here ends the program or holds its endings
// off: the kit's routines around these do that.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace portico {

enum class SharedOutcome : uint8_t {
  Done,      // read, or saved
  Missing,   // a read: no such file, nor its folder
  Busy,      // another holder kept the lock past the wait
  TooLarge,  // the file is larger than the bound
  Declined,  // the caller's own routine said no (its message is kept)
  Failed,    // anything else, said in the message
};

struct SharedLimits {
  std::chrono::milliseconds LockWait{10000};
  size_t MaxBytes = 1 << 20;
  // A read of a larger file gives its last MaxBytes bytes from their first
  // line end on (the line they cut left out), instead of TooLarge. Reads only.
  bool FromEnd = false;
  // The lock file's name in the folder; empty: the file's name and ".lock"
  // (for numbered files: the prefix and "lock").
  std::string LockName;
  // Temporary files' names start with it; empty: the file's name and ".new."
  // (for numbered files: "." and the prefix and "new.").
  std::string TemporaryPrefix;
};

struct SharedReport {
  SharedOutcome Outcome = SharedOutcome::Failed;
  std::string Message;   // empty when Done
  std::string Bytes;     // a read's bytes
  std::string FileName;  // a numbered file's name in its folder
};

// Reads path (its folder may be reached through links, the file itself is
// never one): a regular file of at most limits.MaxBytes bytes.
SharedReport ReadShared(const std::string& path, const SharedLimits& limits);

// Read-modify-write of path under its lock: change is given the file's bytes
// (empty when there is none yet) and leaves what the file becomes in them;
// false, with a message, leaves the file as it is. The new file keeps the
// old one's permissions.
SharedReport UpdateShared(const std::string& path, const SharedLimits& limits,
                          const std::function<bool(std::string& bytes, std::string& message)>& change);

// A new file in folder (made, one level, when it is missing) under the first
// free name prefix + number (digits wide, zero-padded) + suffix, never
// replacing a name that is there, whatever it is. make is given how many
// numbered names the folder holds and leaves the new file's bytes; false,
// with a message, adds nothing.
SharedReport AddNumbered(const std::string& folder, const std::string& prefix, const std::string& suffix,
                         unsigned digits, const SharedLimits& limits,
                         const std::function<bool(size_t filesThere, std::string& bytes, std::string& message)>& make);

}  // namespace portico
