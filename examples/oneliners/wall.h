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

// The last count entries of the wall, oldest first; none when there is no wall
// yet. Lines that are not entries are skipped.
std::vector<WallEntry> ReadWall(const std::string& path, size_t count);

// Adds an entry at the end of the wall. Nodes adding at the same moment take
// turns on a lock file beside the wall; the new wall is written to a temporary
// file in the same directory, flushed to disk and renamed over the old one, so
// a reader (or a node killed mid-save) sees the old wall or the new one, never
// a part of one. False, with a reason, when the wall cannot be saved.
bool AddToWall(const std::string& path, const WallEntry& entry, std::string& reason);
