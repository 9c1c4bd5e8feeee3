/// @file
/// Files the nodes share: a high-score list, a wall, a board's posts. Every
/// node of a multi-node door may save at the same moment, a caller may hang
/// up in the middle of a save, and other users may plant links or FIFOs in a
/// folder they can write. These routines keep such a file whole:
///
/// * Nodes take turns on a lock file beside the file, opened without
///   following a link. A node waits at most SharedFileOptions::LockWaitMs for
///   another node's save to end; one that gave up never takes the lock later
///   (and attempts made while the lock stays held share one waiting thread).
/// * The new contents go to a temporary file made afresh in the same folder
///   (created exclusively, never through a link), are synced to the disk and
///   renamed over the file, or moved beside it under a number not yet taken
///   for DoorAddNumberedFile(), never replacing anything; then the folder is
///   synced. A reader, or a node killed at any moment, finds the old file or
///   the new one, never a part of one. Temporary files a killed node left are
///   removed by the next save.
/// * Only a regular file is read, at most SharedFileOptions::MaxBytes of it;
///   a link at the file's name, a FIFO or a folder is refused.
/// * DoorUpdateSharedFile() and DoorAddNumberedFile() run inside a
///   DoorCriticalSection: a hang-up, the time limit or the sysop's ALT-H that
///   comes meanwhile ends the door when the save is done.
///
/// Nothing here ends the door: what went wrong comes back as a
/// SharedFileResult, with a message the door may show its caller and log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// How a shared-file routine ended.
enum class SharedFileStatus : uint8_t {
  Done,      ///< read, or saved
  Missing,   ///< DoorReadSharedFile(): no such file yet (nor its folder)
  Busy,      ///< another node held the lock longer than LockWaitMs: try again later
  TooLarge,  ///< the file is larger than MaxBytes; nothing was changed
  Declined,  ///< the door's own routine said no; Message is the one it gave
  Failed,    ///< anything else (a link, not a regular file, a full disk...): see Message
};

/// How a shared file is read and kept. Every field has a default, so a door
/// names only what it changes: `{.LockWaitMs = 3000}`.
struct SharedFileOptions {
  /// How long a save waits for another node's to end. A save takes
  /// milliseconds: a node that holds the lock longer has hung.
  uint32_t LockWaitMs = 10000;
  /// The most bytes of the file that are read; a larger file is TooLarge.
  size_t MaxBytes = 1 << 20;
  /// DoorReadSharedFile() only: a file larger than MaxBytes gives its last
  /// MaxBytes bytes from their first line end on (the line they cut is left
  /// out) instead of TooLarge: a log or a wall shown from its end.
  bool FromEnd = false;
  /// The lock file's name in the file's folder. Empty: the file's name and
  /// ".lock" (for DoorAddNumberedFile(), the prefix and "lock"). Every node
  /// must use the same one.
  Text LockName;
  /// What temporary files' names start with. Empty: the file's name and
  /// ".new." (for DoorAddNumberedFile(), "." and the prefix and "new."). Any
  /// name starting with it is removed at the next save.
  Text TemporaryPrefix;
};

/// What a shared-file routine did.
struct SharedFileResult {
  /// How it ended: Done, or why not.
  SharedFileStatus Status = SharedFileStatus::Failed;
  /// Why it was not Done, in a sentence naming the file (as given): for the
  /// caller and the door log. Empty when Done.
  Text Message;
  /// DoorReadSharedFile(): the file's bytes.
  Text Bytes;
  /// DoorAddNumberedFile(): the new file's name in the folder.
  Text FileName;
};

/// The door's change to a shared file: given the file's bytes as they are
/// (empty when there is no file yet) it leaves in them what the file becomes,
/// and returns true; or returns false, with a message for the caller, to leave
/// the file as it is (Declined). It runs with the lock held and the endings
/// held off: no key waits in it.
using SharedFileChange = std::function<bool(Text& bytes, Text& message)>;

/// The contents of a new numbered file: given how many numbered files the
/// folder holds (to refuse a full board, say) it leaves the new file's bytes
/// in bytes and returns true; or false, with a message, to add nothing
/// (Declined). It runs with the lock held and the endings held off.
using NumberedFileContents = std::function<bool(size_t filesThere, Text& bytes, Text& message)>;

/// The names of numbered files: Prefix, the number in Digits digits (1 to 9,
/// zero-padded), Suffix: {"post-", ".txt", 5} gives post-00001.txt.
struct NumberedFileNames {
  /// What each name starts with ("post-"); no "/".
  Text Prefix;
  /// What each name ends with (".txt"); no "/".
  Text Suffix;
  /// How many digits the number has, 1 to 9; numbers run from 1 to all nines.
  uint8_t Digits = 5;
};

/// Reads a shared file: Done with its bytes, Missing when there is none yet,
/// TooLarge or Failed otherwise. Takes no lock: every save replaces the file
/// whole, so a read sees one save or the next. The folder part of path may
/// lead through links (it is the door's own); the file's name is never
/// followed.
SharedFileResult DoorReadSharedFile(std::string_view path, const SharedFileOptions& options = {});

/// Read-modify-write of a shared file under its lock: reads it (as
/// DoorReadSharedFile() does, a file larger than MaxBytes being TooLarge),
/// lets change make the new contents and puts them in its place, keeping
/// the old file's permissions. The folder must be there.
///
///     const SharedFileResult saved = DoorUpdateSharedFile("scores.dat", [&](Text& bytes, Text&) {
///       bytes += DoorState.UserFullName + "\t" + IntToText(score) + "\n";
///       return true;
///     });
///     if (saved.Status != SharedFileStatus::Done) DoorWriteLn("Not saved: " + saved.Message);
SharedFileResult DoorUpdateSharedFile(std::string_view path, const SharedFileChange& change,
                                      const SharedFileOptions& options = {});

/// Adds a file to a shared folder (made, one level, when it is missing) under
/// the first free numbered name, never replacing anything there: nodes
/// posting at once each get a number of their own, and a name someone else
/// put in the folder (by hand, or planted) keeps its number and is stepped
/// over. FileName says the name taken.
SharedFileResult DoorAddNumberedFile(std::string_view folder, const NumberedFileNames& names,
                                     const NumberedFileContents& contents, const SharedFileOptions& options = {});

PORTICO_PUBLIC_END
}  // namespace portico
