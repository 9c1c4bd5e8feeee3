// The door author's guide followed as a new author follows it, in a fresh
// home folder: the kit installed with section 1's lines, the first door's two
// files taken from section 2, built with section 3's commands, and run with
// section 4's under Debian's telnet client on a pseudo-terminal, read by an
// independent terminal emulator: through portico-telnet-door, and through the
// BBSDEV.DRP written by hand under socat. The one change to the guide's
// commands is the port: a free one instead of 2323, which another run may hold.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "support/child.h"
#include "support/scratch_dir.h"
#include "support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Section n of the guide: from its "## n." heading to the next heading.
std::string Section(int n) {
  const std::string guide = ReadFile(std::string(SOURCE_DIR) + "/docs/writing-a-door.md");
  const size_t from = guide.find("\n## " + std::to_string(n) + ". ");
  if (from == std::string::npos) return "";
  const size_t to = guide.find("\n## ", from + 1);
  return guide.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The section's fenced blocks of one language.
std::vector<std::string> Fenced(const std::string& section, const std::string& language) {
  std::vector<std::string> blocks;
  const std::regex fence("```" + language + "\n([\\s\\S]*?)```");
  for (std::sregex_iterator m(section.begin(), section.end(), fence), end; m != end; ++m) blocks.push_back((*m)[1]);
  return blocks;
}

// The section's indented blocks (four spaces), each a list of commands: a
// line ending in a backslash goes on on the next, the backslash kept.
std::vector<std::vector<std::string>> Indented(const std::string& section) {
  std::vector<std::vector<std::string>> blocks;
  std::istringstream in(section);
  bool inBlock = false, fenced = false;
  std::string pending;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) fenced = !fenced;
    if (fenced || line.rfind("    ", 0) != 0) {
      inBlock = false;
      continue;
    }
    if (!inBlock) blocks.emplace_back();
    inBlock = true;
    std::string command = line.substr(4);
    pending += command;
    if (!pending.empty() && pending.back() == '\\') {
      pending += "\n";  // the shell reads on, as it does the guide's line
      continue;
    }
    blocks.back().push_back(pending);
    pending.clear();
  }
  return blocks;
}

// The first command of the blocks that starts with the given words.
std::string CommandStarting(const std::vector<std::vector<std::string>>& blocks, const std::string& start) {
  for (const auto& block : blocks)
    for (const std::string& command : block)
      if (command.rfind(start, 0) == 0) return command;
  return "";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// Whether something listens on the TCP port of this machine (read from the
// kernel's table, so that no connection is made: one would be a caller).
bool Listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address.size() > 5 && address.substr(address.size() - 5) == local && state == "0A") return true;
  }
  return false;
}

bool WaitForListener(ChildProcess& listener, int port) {
  for (int i = 0; i < 300; ++i) {
    if (Listening(port)) return true;
    if (!listener.Running()) return false;
    listener.Pump(20);
  }
  return false;
}

// A home folder for the new author: the kit installed there with section 1's
// lines, run where the kit's build folder is "build", as the guide has it.
struct GuideHome {
  ScratchDir Home;
  std::string Problems;
  std::vector<std::pair<std::string, std::string>> Env;

  GuideHome() {
    const std::string tree = Home.MakeDir("portico-source");
    fs::create_directory_symlink(BUILD_DIR, tree + "/build");
    Env = {{"HOME", Home.Path()}, {"TMPDIR", Home.MakeDir("tmp")}, {"CXX", CXX_COMPILER}};
    for (const auto& block : Indented(Section(1)))
      for (const std::string& command : block)
        if (command.rfind("cmake --install build", 0) == 0) {
          const CommandResult install = Run(command, tree);
          if (install.Status != 0) Problems += command + ":\n" + install.Output;
        }
    if (!fs::is_regular_file(Home / "portico/include/portico/kit.h") ||
        access((Home / "portico/bin/portico-telnet-door").c_str(), X_OK) != 0)
      Problems += "section 1's install lines did not install the kit and its runner under $HOME/portico\n";
    if (CommandStarting(Indented(Section(1)), "export PATH=\"$HOME/portico/bin:$PATH\"").empty())
      Problems += "section 1 puts no $HOME/portico/bin on the path\n";
  }

  // A command line run by the shell in a folder, with this home.
  CommandResult Run(const std::string& command, const std::string& folder) const {
    std::string line = "cd " + Quoted(folder) + " &&";
    for (const auto& [name, value] : Env) line += " " + name + "=" + Quoted(value);
    line += " PATH=" + Quoted(Home.Path() + "/portico/bin") + ":\"$PATH\" sh -c " + Quoted(Replaced(command, "'", "'\\''"));
    return RunCommand(line);
  }

  // A long-running command of the guide, started by the shell in a folder.
  ChildOptions Start(const std::string& command, const std::string& folder) const {
    ChildOptions o;
    o.Program = "/bin/sh";
    o.Args = {"-c", "exec " + command};
    o.Cwd = folder;
    o.Env = Env;
    o.Env.emplace_back("PATH", Home.Path() + "/portico/bin:/usr/local/bin:/usr/bin:/bin");
    o.SysopTerminal = false;
    return o;
  }

  // The first door: section 2's two files in a fresh folder, built with
  // section 3's CMake commands.
  std::string BuildHello(std::string& problems) const {
    const std::string folder = Home.MakeDir("hello");
    const std::vector<std::string> cpp = Fenced(Section(2), "cpp"), cmake = Fenced(Section(2), "cmake");
    if (cpp.empty() || cmake.empty()) {
      problems = "section 2 has no C++ or CMake block";
      return folder;
    }
    Home.Write("hello/hello.cpp", cpp[0]);
    Home.Write("hello/CMakeLists.txt", cmake[0]);
    const std::vector<std::vector<std::string>> blocks = Indented(Section(3));
    if (blocks.empty() || blocks[0].size() != 2) {
      problems = "section 3's first block is not the two CMake commands";
      return folder;
    }
    for (const std::string& command : blocks[0]) {
      const CommandResult run = Run(command, folder);
      if (run.Status != 0) problems += command + ":\n" + run.Output;
    }
    return folder;
  }
};

// The caller: the guide's telnet line (port changed) on a pseudo-terminal,
// its screen an emulator's.
struct TelnetCaller {
  ChildProcess Client;
  VTermScreenReader Screen{25, 80};
  size_t Seen = 0;

  static ChildOptions Options(const std::string& command) {
    ChildOptions o;
    o.Program = "/bin/sh";
    o.Args = {"-c", "exec " + command};
    o.Caller = CallerLine::Pty;
    o.StderrToCaller = true;  // "Connection closed by foreign host." is on its standard error
    o.SysopTerminal = false;
    return o;
  }
  explicit TelnetCaller(const std::string& command) : Client(Options(command)) {}

  void Update() {
    if (Client.CallerBytes.size() > Seen) {
      Screen.Feed(std::string_view(Client.CallerBytes).substr(Seen));
      Seen = Client.CallerBytes.size();
    }
  }
  bool WaitFor(const std::string& text, int ms = 15000) {
    const bool found = Client.PumpUntil(
        [&] {
          Update();
          return Screen.ScreenText().find(text) != std::string::npos;
        },
        ms);
    Update();
    return found;
  }
  std::string Shown() const { return Screen.ScreenText() + "\n(raw: " + Client.CallerBytes + ")"; }
};

// The door's conversation, as section 2 writes it: the caller greeted by the
// drop file's name, Y to sign, a line typed, the door's thanks and goodbye,
// and the telnet client told the connection closed.
void SignTheGuestBook(TelnetCaller& caller, const std::string& name) {
  ASSERT_TRUE(caller.WaitFor("Sign the guest book?")) << caller.Shown();
  EXPECT_NE(caller.Screen.ScreenText().find("Hello, " + name + "!"), std::string::npos) << caller.Shown();
  EXPECT_NE(caller.Screen.ScreenText().find("minutes left."), std::string::npos) << caller.Shown();
  caller.Client.CallerSend("y");
  ASSERT_TRUE(caller.WaitFor("Your words:")) << caller.Shown();
  caller.Client.CallerSend("Called by telnet\r");
  ASSERT_TRUE(caller.WaitFor("Goodbye!")) << caller.Shown();
  EXPECT_NE(caller.Screen.ScreenText().find("Thank you. You wrote:\nCalled by telnet"), std::string::npos)
      << caller.Shown();
  EXPECT_TRUE(caller.WaitFor("Connection closed by foreign host.")) << caller.Shown();
  EXPECT_NE(caller.Client.Wait(15000), -1) << "the telnet client did not end";
}

std::vector<std::string> NodeFolders(const std::string& tmp) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(tmp)) found.push_back(entry.path().filename().string());
  return found;
}

class GuideTelnet : public ::testing::Test {
 protected:
  static GuideHome& Home() {
    static GuideHome home;
    return home;
  }
  void SetUp() override {
    ASSERT_EQ(access("/usr/bin/telnet", X_OK), 0) << "Debian's telnet client is needed (scripts/deps.sh)";
    ASSERT_EQ(Home().Problems, "");
    static std::string problems;
    static const std::string folder = Home().BuildHello(problems);
    ASSERT_EQ(problems, "");
    Folder = folder;
    ASSERT_EQ(access((Folder + "/build/hello").c_str(), X_OK), 0);
  }
  std::string Folder;
};

// portico-telnet-door as section 4 runs it, two callers one after the other:
// each sees the door's screen, under a name from the runner's drop file, and
// leaves no node folder behind.
TEST_F(GuideTelnet, RunnerAsTheGuideRunsIt) {
  const auto blocks = Indented(Section(4));
  const std::string runner = CommandStarting(blocks, "portico-telnet-door ");
  const std::string telnet = CommandStarting(blocks, "telnet 127.0.0.1 2323");
  ASSERT_EQ(runner, "portico-telnet-door ./build/hello");
  ASSERT_FALSE(telnet.empty());
  const std::string port = std::to_string(FreePort());
  ChildProcess listener(Home().Start("portico-telnet-door -p " + port + runner.substr(19), Folder));
  ASSERT_TRUE(WaitForListener(listener, std::stoi(port))) << listener.StderrBytes;
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    TelnetCaller caller(Replaced(telnet, "2323", port));
    SignTheGuestBook(caller, "Guest Caller");
    const std::string tmp = Home().Home / "tmp";
    for (int i = 0; i < 100 && !NodeFolders(tmp).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(NodeFolders(tmp).empty()) << NodeFolders(tmp)[0];
  }
  EXPECT_TRUE(listener.Running()) << listener.StderrBytes;
  listener.Pump(50);
  EXPECT_NE(listener.StderrBytes.find("for telnet callers on 127.0.0.1 port " + port), std::string::npos)
      << listener.StderrBytes;
}

// The drop file written by hand, as section 4 writes it, and the door under
// its socat line: one caller, named by the drop file, and socat ends with
// the call.
TEST_F(GuideTelnet, DropFileByHandUnderSocat) {
  const auto blocks = Indented(Section(4));
  for (const char* start : {"mkdir -p node1", "printf "}) {
    const std::string command = CommandStarting(blocks, start);
    ASSERT_FALSE(command.empty()) << start;
    const CommandResult run = Home().Run(command, Folder);
    ASSERT_EQ(run.Status, 0) << command << "\n" << run.Output;
  }
  const std::string socat = CommandStarting(blocks, "socat TCP-LISTEN:2323");
  const std::string telnet = CommandStarting(blocks, "telnet 127.0.0.1 2323");
  ASSERT_FALSE(socat.empty());
  const std::string port = std::to_string(FreePort());
  ChildProcess listener(Home().Start(Replaced(socat, "2323", port), Folder));
  ASSERT_TRUE(WaitForListener(listener, std::stoi(port))) << listener.StderrBytes;
  TelnetCaller caller(Replaced(telnet, "2323", port));
  SignTheGuestBook(caller, "Jane Caller");
  EXPECT_EQ(listener.Wait(15000), 0) << listener.StderrBytes;
}

// What the runner is given is never read as a command: a door's path, its
// arguments and a name full of the shell's and socat's syntax reach the door
// and its drop file as they are; a name of two lines, a port that is no
// number and a door that is no program end the runner with a message and 2.
TEST_F(GuideTelnet, RunnerInputsAreNeverCommands) {
  const std::string odd = Home().Home.MakeDir("odd $(touch pwned) ; 'x' \"y\", z:w!!v");
  fs::copy_file(Folder + "/build/hello", odd + "/door `touch pwned2`");
  const std::string runner = Home().Home / "portico/bin/portico-telnet-door";
  struct Refused {
    std::vector<std::string> Args;
    const char* Says;
  };
  const Refused refused[] = {
      {{"-n", "two\nlines", odd + "/door `touch pwned2`"}, "the caller's name must be one line"},
      {{"-p", "23;touch pwned", odd + "/door `touch pwned2`"}, "the port must be a number"},
      {{"-a", "0.0.0.0,fork", odd + "/door `touch pwned2`"}, "the address must be an IPv4 address"},
      {{odd + "/no such door"}, "is not a program this user can run"},
      {{}, "Usage: portico-telnet-door"},
  };
  for (const Refused& r : refused) {
    ChildOptions o = Home().Start("", Folder);
    o.Program = runner;
    o.Args = r.Args;
    ChildProcess child(o);
    EXPECT_EQ(child.Wait(15000), 2) << r.Says;
    EXPECT_NE(child.StderrBytes.find(r.Says), std::string::npos) << child.StderrBytes;
  }

  const std::string port = std::to_string(FreePort());
  const std::string name = "Ann $(touch pwned) `id` ; | & 'q' \"d\"";
  ChildOptions o = Home().Start("", odd);
  o.Program = runner;
  o.Args = {"-p", port, "-n", name, odd + "/door `touch pwned2`", "/I3", "$(touch pwned3)"};
  ChildProcess listener(o);
  ASSERT_TRUE(WaitForListener(listener, std::stoi(port))) << listener.StderrBytes;
  TelnetCaller caller("telnet 127.0.0.1 " + port);
  SignTheGuestBook(caller, name);
  for (const char* planted : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(odd + "/" + planted)) << planted;
    EXPECT_FALSE(fs::exists(Folder + "/" + planted)) << planted;
  }
}

}  // namespace
