// Renders the caller's and the sysop's screens of a real run to SVG pictures
// for the documentation: countdown started as a BBS starts it (a DOOR.SYS in a
// node directory, the caller on a socket pair, the sysop's terminal a pty),
// both screens read through libvterm at the ENTER prompt.
//
//   render_screens <countdown> <output directory>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/child.h"
#include "support/vterm_screen.h"

namespace {

// The 16 PC text colours as a VGA screen shows them.
const char* const kPalette[16] = {"#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa",
                                  "#aa5500", "#aaaaaa", "#555555", "#5555ff", "#55ff55", "#55ffff",
                                  "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

void WriteSvg(const VTermScreenReader& screen, int rows, const std::string& path, const std::string& title) {
  const int cw = 9, ch = 18, cols = 80;
  std::ofstream out(path);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << cols * cw << "\" height=\"" << rows * ch
      << "\" font-family=\"DejaVu Sans Mono, Consolas, monospace\" font-size=\"15\">\n<title>" << Escape(title)
      << "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  for (int y = 1; y <= rows; ++y) {
    for (int x = 1; x <= cols;) {
      // A run of cells with the same colours becomes one rectangle and one text.
      const VTermCellView first = screen.At(x, y);
      int end = x;
      std::string text;
      while (end <= cols) {
        const VTermCellView c = screen.At(end, y);
        if (c.Fg != first.Fg || c.Bg != first.Bg) break;
        text += Utf8Of(c.Ch);
        ++end;
      }
      const int px = (x - 1) * cw, py = (y - 1) * ch;
      if (first.Bg != 0)
        out << "<rect x=\"" << px << "\" y=\"" << py << "\" width=\"" << (end - x) * cw << "\" height=\"" << ch
            << "\" fill=\"" << kPalette[first.Bg] << "\"/>\n";
      if (text.find_first_not_of(' ') != std::string::npos)
        out << "<text x=\"" << px << "\" y=\"" << py + 14 << "\" fill=\"" << kPalette[first.Fg]
            << "\" xml:space=\"preserve\" textLength=\"" << (end - x) * cw << "\">" << Escape(text) << "</text>\n";
      x = end;
    }
  }
  out << "</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <countdown> <output directory>\n", argv[0]);
    return 2;
  }
  char dir[] = "/tmp/render_screensXXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string node = dir;
  std::ofstream(node + "/quelmark.cfg") << "Portico Test BBS\r\nSysop Name\r\nDOOR.SYS\r\n38400\r\n";
  std::ofstream doorSys(node + "/door.sys");
  const char* lines[] = {"COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "Jane Caller", "Springfield",
                         "555-0100", "555-0100", "secret", "50", "12", "01-01-99", "3600", "60", "GR"};
  for (const char* l : lines) doorSys << l << "\r\n";
  doorSys.close();

  ChildOptions options;
  options.Program = argv[1];
  options.Args = {"/N2"};
  options.Cwd = node;
  options.Caller = CallerLine::SocketPair;
  ChildProcess door(options);
  VTermScreenReader caller(25, 80), sysop(25, 80);
  size_t fedCaller = 0, fedSysop = 0;
  const bool ready = door.PumpUntil(
      [&] {
        caller.FeedCp437(door.CallerBytes.substr(fedCaller));
        fedCaller = door.CallerBytes.size();
        sysop.Feed(door.SysopBytes.substr(fedSysop));
        fedSysop = door.SysopBytes.size();
        return caller.ScreenText().find("To continue.") != std::string::npos &&
               sysop.RowText(25).find("Time Left:") != std::string::npos;
      },
      10000);
  door.Pump(300);
  caller.FeedCp437(door.CallerBytes.substr(fedCaller));
  sysop.Feed(door.SysopBytes.substr(fedSysop));
  door.CallerSend("\r");
  const int code = door.Wait(5000);
  if (!ready || code != 0) {
    std::fprintf(stderr, "the door did not reach its prompt (exit %d)\n%s\n--- caller:\n%s\n--- sysop:\n%s\n", code,
                 door.StderrBytes.c_str(), caller.ScreenText().c_str(), sysop.ScreenText().c_str());
    return 1;
  }
  const std::string outDir = argv[2];
  WriteSvg(caller, 25, outDir + "/caller-screen.svg", "The caller's screen");
  WriteSvg(sysop, 25, outDir + "/sysop-screen.svg", "The sysop's screen with its status line");
  std::printf("wrote %s/caller-screen.svg and %s/sysop-screen.svg\n", outDir.c_str(), outDir.c_str());
  return 0;
}
