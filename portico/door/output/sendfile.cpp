// Sending a file to the caller: plain text, pipe-code text or ANSI art, line
// by line through the output path, so the sysop sees it too and the page pause
// can stop it at each full screen.
#include <string>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/platform/files/wholefile.h>

namespace portico {

namespace {

// Art files are small; anything past this is not a screen to send.
constexpr size_t kLargestFile = 4 * 1024 * 1024;
constexpr char kEndOfFile = 26;  // Ctrl-Z
constexpr size_t kSauceSize = 128;
constexpr size_t kCommentLineSize = 64;
constexpr size_t kCommentIdSize = 5;  // "COMNT"
constexpr size_t kSauceCommentCount = 104;

// The file's text without its SAUCE record (the 128 bytes at the end that
// start "SAUCE00", and the comment block before it) and without the Ctrl-Z
// that ends a DOS text file and whatever follows it.
std::string_view ShownPart(std::string_view bytes) {
  if (bytes.size() >= kSauceSize && bytes.substr(bytes.size() - kSauceSize, 7) == "SAUCE00") {
    const size_t record = bytes.size() - kSauceSize;
    const size_t comments = static_cast<uint8_t>(bytes[record + kSauceCommentCount]);
    const size_t block = kCommentIdSize + comments * kCommentLineSize;
    if (comments > 0 && record >= block && bytes.substr(record - block, kCommentIdSize) == "COMNT") {
      bytes = bytes.substr(0, record - block);
    } else {
      bytes = bytes.substr(0, record);
    }
  }
  if (const size_t eof = bytes.find(kEndOfFile); eof != std::string_view::npos) bytes = bytes.substr(0, eof);
  return bytes;
}

// Turns the page pause on or off for one file and back as it was afterwards.
struct PagePauseFor {
  bool Saved;
  explicit PagePauseFor(bool on) : Saved(DoorState.PagePauseOn) { DoorState.PagePauseOn = on; }
  ~PagePauseFor() { DoorState.PagePauseOn = Saved; }
  PagePauseFor(const PagePauseFor&) = delete;
  PagePauseFor& operator=(const PagePauseFor&) = delete;
};

void SendLine(std::string_view line, bool lineEnd, DoorFileKind kind) {
  if (kind == DoorFileKind::PipeCodes) {
    if (lineEnd) DoorPipeWriteLn(line);
    else DoorPipeWrite(line);
  } else {
    if (lineEnd) DoorWriteLn(line);
    else DoorWrite(line);
  }
}

// Text files end their lines with LF, CR LF or a lone CR; art ends them with
// LF or CR LF and keeps a lone CR as the cursor movement it is. Every line end
// reaches the caller as CR LF, through DoorWriteLn, which counts it for the pause.
void SendLines(std::string_view text, DoorFileKind kind) {
  const bool crEndsLine = kind != DoorFileKind::AnsiArt;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(crEndsLine ? std::string_view("\r\n") : std::string_view("\n"), start);
    if (end == std::string_view::npos) {
      SendLine(text.substr(start), false, kind);
      return;
    }
    size_t lineEnd = end;
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    if (!crEndsLine && lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    SendLine(text.substr(start, lineEnd - start), true, kind);
    start = next;
  }
}

DoorSendResult SendResultFor(FileReadStatus status) {
  switch (status) {
    case FileReadStatus::Read:
      return DoorSendResult::Sent;
    case FileReadStatus::Missing:
      return DoorSendResult::Missing;
    case FileReadStatus::Unreadable:
      return DoorSendResult::Unreadable;
  }
  return DoorSendResult::Unreadable;
}

}  // namespace

DoorSendResult DoorSendFile(std::string_view path, DoorFileKind kind, bool morePause) {
  const WholeFile file = ReadWholeFile(path, kLargestFile);
  if (file.Status != FileReadStatus::Read) return SendResultFor(file.Status);
  OutputLockGuard guard;
  PagePauseFor pause(morePause);
  SendLines(ShownPart(file.Bytes), kind);
  return DoorSendResult::Sent;
}

DoorSendResult DoorSendArt(std::string_view baseName, bool morePause) {
  const std::string base(baseName);
  if (DoorState.AnsiOn) {
    const DoorSendResult ans = DoorSendFile(base + ".ANS", DoorFileKind::AnsiArt, morePause);
    if (ans != DoorSendResult::Missing) return ans;
  }
  return DoorSendFile(base + ".ASC", DoorFileKind::PlainText, morePause);
}

}  // namespace portico
