// A small door for the end-to-end test of formatted and UTF-8 output: it
// greets the caller by the drop file's name, writes box lines and a number
// from its UTF-8 source, a text of escape sequences and pipe codes as an
// argument, a UTF-8 text with line ends, then echoes a line the caller types.
#include <string>

#include <portico/kit.h>

using namespace portico;
using namespace std::string_literals;

int main(int argc, char** argv) {
  DoorStart(argc, argv, "Print test");
  DoorClearScreen();
  DoorPrintLn("|15Hello, |11{}|07!", Utf8FromCp437(DoorState.UserFullName));
  DoorPrintLn("|14╔═╗é|07 {:>6.2f} {:<4}|", 3.14159, "ab");
  // Pipe codes, a colour and a clear screen (7-bit and 8-bit), NUL, and a
  // byte that is not UTF-8.
  DoorPrintLn("[{}]", "|04red\x1b[31mansi\xc2\x9b" "2J\0nul\x9bz"s);
  DoorWriteText("line one\nline two \xe2\x98\xba \xe2\x86\x90 \x1b[5m\n");
  DoorPrint("|10Your line: |07");
  const Text line = DoorInputLine(40);
  DoorPrintLn("|14You typed: |07[{}]", Utf8FromCp437(line));
  DoorPrint("Press a key");
  DoorReadKey();
  return 0;
}
