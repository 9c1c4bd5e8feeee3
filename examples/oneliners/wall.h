// The wall: oneliners.dat in the door's working directory, shared by every
// node. One line per entry: who, when and what, separated by TABs.
#pragma once

#include <string>
#include <vector>

struct WallEntry {
  std::string Who;
  std::string When;
  std::string Text;
};

// A text made safe to store and to show: control characters (code page 437
// 0-31 and 127, ESC among them) become blanks, so no escape sequence or line
// break can come out of it; cut to maxLength characters.
std::string CleanText(const std::string& text, size_t maxLength);

// The wall's name may be a link the sysop made: the wall is then the file it
// points to, read and replaced there. Only the door's own user's (or root's)
// links are followed; the wall itself must be a regular file, of which at
// most what a wall holds (1 MiB) is read.

// The last count entries of the wall, oldest first; none when there is no wall
// yet. Lines that are not entries are skipped. A wall larger than a wall holds
// is shown from its end. False, with a reason, when the wall is there but
// cannot be read (not a regular file, a link of another user's, an error).
bool ReadWall(const std::string& path, size_t count, std::vector<WallEntry>& entries, std::string& reason);

// Adds an entry at the end of the wall. Nodes adding at the same moment take
// turns on a lock file beside the wall; the new wall is written to a temporary
// file in the same directory, made afresh under a name nobody can guess,
// flushed to disk and renamed over the old one, so a reader (or a node killed
// mid-save) sees the old wall or the new one, never a part of one. Lines of
// the wall that are not entries are kept. False, with a reason, when the wall
// cannot be saved: it cannot be read, is larger than a wall holds, its lock
// is busy for longer than a save takes, or the new wall cannot be written.
bool AddToWall(const std::string& path, const WallEntry& entry, std::string& reason);
