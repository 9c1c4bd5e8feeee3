// Sending a file to the caller: plain text, pipe-code text or ANSI art, line
// by line through the output path, so the sysop sees it too and the page pause
// can stop it at each full screen.
#include <string>

#include <portico/door/output/output.h>
#include <portico/door/output/output_internal.h>
#include <portico/door/output/sendfile_internal.h>
#include <portico/platform/files/wholefile.h>

namespace portico {

namespace {

constexpr char kEndOfFile = 26;  // Ctrl-Z
constexpr size_t kSauceSize = 128;
constexpr size_t kCommentLineSize = 64;
constexpr size_t kCommentIdSize = 5;  // "COMNT"
constexpr size_t kSauceCommentCount = 104;

// Every line end reaches the caller as CR LF, through DoorWriteLn, which
// counts it for the pause.
void SendLines(std::string_view text, DoorFileKind kind) {
  for (size_t start = 0; start < text.size();) {
    const FileLine line = NextFileLine(text, start, kind);
    SendFileLine(line.Line, line.LineEnd, kind);
    start = line.Next;
  }
}

}  // namespace

// The SAUCE record is the 128 bytes at the end that start "SAUCE00", with the
// comment block before it when it counts one.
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

FileLine NextFileLine(std::string_view text, size_t start, DoorFileKind kind) {
  const bool crEndsLine = kind != DoorFileKind::AnsiArt;
  const size_t end = text.find_first_of(crEndsLine ? std::string_view("\r\n") : std::string_view("\n"), start);
  if (end == std::string_view::npos) return {text.substr(start), false, text.size()};
  size_t lineEnd = end;
  size_t next = end + 1;
  if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
  if (!crEndsLine && lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
  return {text.substr(start, lineEnd - start), true, next};
}

void SendFileLine(std::string_view line, bool lineEnd, DoorFileKind kind) {
  if (kind == DoorFileKind::PipeCodes) {
    if (lineEnd) DoorPipeWriteLn(line);
    else DoorPipeWrite(line);
  } else {
    if (lineEnd) DoorWriteLn(line);
    else DoorWrite(line);
  }
}

WholeFile ReadShownFile(std::string_view path, const DoorFileOptions& options) {
  return ReadWholeFile(path, kLargestShownFile, {.Folder = options.Folder, .DosPath = options.DosPath});
}

DoorSendResult DoorSendFile(std::string_view path, DoorFileKind kind, const DoorFileOptions& options) {
  const WholeFile file = ReadShownFile(path, options);
  if (file.Status != FileReadStatus::Read) return SendResultFor(file.Status);
  OutputLockGuard guard;
  PagePauseFor pause(options.MorePause);
  SendLines(ShownPart(file.Bytes), kind);
  return DoorSendResult::Sent;
}

DoorSendResult DoorSendFile(std::string_view path, DoorFileKind kind, bool morePause) {
  return DoorSendFile(path, kind, DoorFileOptions{.MorePause = morePause});
}

// Art packs spell the extensions in capitals or in small letters; the kit
// adds them, so it tries both (a DosPath lookup matches any case anyway).
DoorSendResult DoorSendArt(std::string_view baseName, const DoorFileOptions& options) {
  const std::string base(baseName);
  const auto sendEither = [&](const char* upper, const char* lower, DoorFileKind kind) {
    const DoorSendResult first = DoorSendFile(base + upper, kind, options);
    return first == DoorSendResult::Missing ? DoorSendFile(base + lower, kind, options) : first;
  };
  if (DoorState.AnsiOn) {
    const DoorSendResult ans = sendEither(".ANS", ".ans", DoorFileKind::AnsiArt);
    if (ans != DoorSendResult::Missing) return ans;
  }
  return sendEither(".ASC", ".asc", DoorFileKind::PlainText);
}

DoorSendResult DoorSendArt(std::string_view baseName, bool morePause) {
  return DoorSendArt(baseName, DoorFileOptions{.MorePause = morePause});
}

}  // namespace portico
