// What DoorSendFile and the file viewer share: reading a file as a DOS door
// shows it (no SAUCE record, nothing after Ctrl-Z, a bound on its size),
// found as the door's options say, and cutting it into lines as each kind of
// file ends them.
#pragma once

#include <cstddef>
#include <string_view>

#include <portico/door/output/output.h>
#include <portico/platform/files/wholefile.h>

namespace portico {

// Art files are small; anything past this is not a screen to send.
inline constexpr size_t kLargestShownFile = 4 * 1024 * 1024;

// The file's text without its SAUCE record and without the Ctrl-Z that ends
// a DOS text file and whatever follows it.
std::string_view ShownPart(std::string_view bytes);

// The file to show, read whole if it is a regular file of at most
// kLargestShownFile bytes, its name found as the options say.
WholeFile ReadShownFile(std::string_view path, const DoorFileOptions& options);

// The send's result for how reading the file went.
DoorSendResult SendResultFor(FileReadStatus status);

// The next line of a file's shown text from start: the line without its
// end, whether an end followed it, and where the next line starts.
struct FileLine {
  std::string_view Line;
  bool LineEnd = false;
  size_t Next = 0;
};
// Text files end their lines with LF, CR LF or a lone CR; art ends them with
// LF or CR LF and keeps a lone CR as the cursor movement it is. start is
// below text.size().
FileLine NextFileLine(std::string_view text, size_t start, DoorFileKind kind);

// Turns the page pause on or off for one file and back as it was afterwards.
struct PagePauseFor {
  bool Saved;
  explicit PagePauseFor(bool on) : Saved(DoorState.PagePauseOn) { DoorState.PagePauseOn = on; }
  ~PagePauseFor() { DoorState.PagePauseOn = Saved; }
  PagePauseFor(const PagePauseFor&) = delete;
  PagePauseFor& operator=(const PagePauseFor&) = delete;
};

// One line through the output path: the pipe-code writer for PipeCodes, as it
// is otherwise, with a line end (CR LF, counted) when lineEnd.
void SendFileLine(std::string_view line, bool lineEnd, DoorFileKind kind);

}  // namespace portico
