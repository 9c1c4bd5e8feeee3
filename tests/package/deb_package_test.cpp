// The Debian packages as a sysop gets them: built by scripts/package.sh in a
// fresh clone of this tree's last commit, checked by lintian, read back with
// dpkg-deb (file names, control fields and files), unpacked into a scratch
// root, and the unpacked programs run as a BBS runs them, the caller on a
// socket pair and the sysop's terminal a pseudo-terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "hello_door.h"
#include "support/child.h"
#include "support/door_report.h"
#include "support/door_run.h"
#include "support/scratch_dir.h"

namespace {

// One package read back: its file, listing and unpacked tree.
struct DebFile {
  std::string Deb;      // full path of the .deb
  std::string Root;     // where it was unpacked
  std::string Listing;  // dpkg-deb -c

  std::string Field(const std::string& name) const {
    const CommandResult field = RunCommand("dpkg-deb -f " + Quoted(Deb) + " " + name);
    return field.Status == 0 ? Trimmed(field.Output) : "(dpkg-deb -f failed: " + field.Output + ")";
  }
  // The listing's lines end with the path ("./usr/bin/countdown"); the mode
  // starts them ("-rwxr-xr-x", "lrwxrwxrwx").
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (size_t from = 0, nl; (nl = Listing.find('\n', from)) != std::string::npos; from = nl + 1)
      lines.push_back(Listing.substr(from, nl - from));
    return lines;
  }
  // The listing's line for a path, or empty. A symbolic link's line goes on
  // with " -> target".
  std::string Line(const std::string& path) const {
    for (const std::string& line : Lines()) {
      const size_t at = line.find(" " + path);
      if (at == std::string::npos) continue;
      const std::string rest = line.substr(at + 1 + path.size());
      if (rest.empty() || rest.rfind(" -> ", 0) == 0) return line;
    }
    return "";
  }
};

// The packages, built once for every test of this process as the README
// says to build them: ./scripts/package.sh, run in a fresh clone of the
// source tree's last commit (what is not committed is not in them), by
// package name.
struct BuiltPackages {
  ScratchDir Dir;
  std::string Source;   // the clone
  std::string Version;  // the packages' version: the clone's Debian changelog's latest entry
  std::string Printed;  // what scripts/package.sh printed
  std::map<std::string, DebFile> Debs;
  std::string Problems;  // empty when all went well

  BuiltPackages() {
    Source = Dir / "source";
    const CommandResult head = RunCommand("git -C " + Quoted(SOURCE_DIR) + " rev-parse HEAD");
    const CommandResult clone =
        RunCommand("git clone --quiet --no-checkout " + Quoted(SOURCE_DIR) + " " + Quoted(Source) + " && git -C " +
                   Quoted(Source) + " checkout --quiet " + Trimmed(head.Output));
    if (head.Status != 0 || clone.Status != 0) {
      Problems = "cloning " + std::string(SOURCE_DIR) + " failed:\n" + head.Output + clone.Output;
      return;
    }
    const CommandResult dirty = RunCommand("git -C " + Quoted(SOURCE_DIR) + " status --porcelain --untracked-files=no");
    if (!Trimmed(dirty.Output).empty())
      std::cerr << "note: the packages are built from the last commit; not in it:\n" << dirty.Output;
    const CommandResult package = RunCommand("cd " + Quoted(Source) + " && ./scripts/package.sh");
    Printed = package.Output;
    if (package.Status != 0) {
      Problems = "scripts/package.sh failed in a fresh clone:\n" + package.Output;
      return;
    }
    std::ifstream changelog(Source + "/cmake/debian/changelog");
    std::string top;
    std::getline(changelog, top);
    std::smatch version;
    if (!std::regex_search(top, version, std::regex("^quellmark \\(([^)]+)\\) "))) {
      Problems = "no version in the Debian changelog's first line: " + top;
      return;
    }
    Version = version[1];
    const std::string out = Source + "/build-package";
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      if (entry.path().extension() != ".deb") continue;
      DebFile deb;
      deb.Deb = entry.path().string();
      const std::string name = deb.Field("Package");
      if (Debs.count(name)) Problems += "two packages named " + name + "\n";
      const CommandResult listing = RunCommand("dpkg-deb -c " + Quoted(deb.Deb));
      if (listing.Status != 0) Problems += "dpkg-deb -c failed:\n" + listing.Output;
      deb.Listing = listing.Output;
      deb.Root = Dir.MakeDir("root-" + name);
      const CommandResult unpack = RunCommand("dpkg-deb -x " + Quoted(deb.Deb) + " " + Quoted(deb.Root));
      if (unpack.Status != 0) Problems += "dpkg-deb -x failed:\n" + unpack.Output;
      Debs[name] = deb;
    }
    if (Debs.empty()) Problems = "scripts/package.sh made no .deb:\n" + package.Output;
  }
};

// The libraries' directory below /usr in the packages: Debian's multiarch
// directory, lib/<triplet>.
std::string PackageLibDir() {
  const CommandResult triplet = RunCommand("dpkg-architecture -qDEB_HOST_MULTIARCH");
  EXPECT_EQ(triplet.Status, 0) << triplet.Output;
  return "lib/" + Trimmed(triplet.Output);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The lines of a command's output that speak of a warning.
std::string WarningLines(const std::string& output) {
  static const std::regex warning("(^|[^A-Za-z])warning([^A-Za-z]|$)", std::regex::icase);
  std::string found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, warning)) found += line + "\n";
  return found;
}

const BuiltPackages& Packages() {
  static const BuiltPackages packages;
  return packages;
}

const DebFile& Deb(const std::string& name) {
  static const DebFile missing;
  const auto found = Packages().Debs.find(name);
  return found == Packages().Debs.end() ? missing : found->second;
}

const DebFile& Package() { return Deb("quellmark"); }

class DebPackage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Packages().Problems, ""); }
};

// The three packages, each named for its version and architecture. The
// version is the project's with the packaging's revision after it, as the
// Debian changelog's latest entry says.
TEST_F(DebPackage, ThreePackagesNamedForTheirVersionAndArchitecture) {
  const std::string arch = Trimmed(RunCommand("dpkg --print-architecture").Output);
  ASSERT_FALSE(arch.empty());
  const std::string version = Packages().Version;
  EXPECT_TRUE(std::regex_match(version, std::regex(std::regex_replace(PACKAGE_VERSION, std::regex("\\."), "\\.") +
                                                   "-[0-9]+")))
      << version;
  std::string names;
  for (const auto& [name, deb] : Packages().Debs) names += name + " ";
  EXPECT_EQ(names, "libportico-dev libportico1 quellmark ");
  for (const auto& [name, deb] : Packages().Debs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(std::filesystem::path(deb.Deb).filename().string(), name + "_" + version + "_" + arch + ".deb");
    EXPECT_EQ(deb.Field("Version"), version);
    EXPECT_EQ(deb.Field("Architecture"), arch);
    EXPECT_EQ(deb.Field("Maintainer"), "Quellmark developers <developers@quellmark.org>");
  }
}

// lintian, Debian's package checker, finds no error and no warning in the
// three packages (what it overrides, each package's lintian overrides say
// why).
TEST_F(DebPackage, LintianFindsNoErrorOrWarning) {
  ASSERT_EQ(Packages().Debs.size(), 3u);
  std::string debs;
  for (const auto& [name, deb] : Packages().Debs) debs += " " + Quoted(deb.Deb);
  const CommandResult lintian = RunCommand("lintian --fail-on error,warning" + debs);
  std::string findings;
  std::istringstream in(lintian.Output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) findings += line + "\n";
  EXPECT_EQ(findings, "") << lintian.Output;
  EXPECT_EQ(lintian.Status, 0) << lintian.Output;
}

// scripts/package.sh says nothing of a warning: not the compiler, Doxygen,
// CMake or CPack (the word as a word, not in a file's name such as
// warnings.cpp).
TEST(PackageScriptOutput, WarningsAreFoundAsWordsOnly) {
  EXPECT_EQ(WarningLines("[3/9] Building CXX object input/warnings.cpp.o\nCPack: - package: a.deb generated.\n"), "");
  EXPECT_EQ(WarningLines("CPack Warning: Adding file to tar:\nok\na.cpp:3:1: warning: unused [-Wunused]\n"
                         "CMake Warning at x.cmake:21 (message):\nWARNING: w\n"),
            "CPack Warning: Adding file to tar:\na.cpp:3:1: warning: unused [-Wunused]\n"
            "CMake Warning at x.cmake:21 (message):\nWARNING: w\n");
}

TEST_F(DebPackage, PackageScriptPrintsNoWarning) {
  EXPECT_EQ(WarningLines(Packages().Printed), "") << Packages().Printed;
  EXPECT_NE(Packages().Printed.find("libportico1_"), std::string::npos) << Packages().Printed;  // it was read
}

// The listing's lines end with the path ("./usr/bin/countdown"); the mode
// starts them ("-rwxr-xr-x").
TEST_F(DebPackage, HoldsTheProgramsManualPagesGuideAndExamples) {
  struct Expected {
    const char* Path;
    bool Executable;
  };
  const Expected expected[] = {
      {"./usr/bin/countdown", true},
      {"./usr/bin/countdown2", true},
      {"./usr/share/man/man1/countdown.1.gz", false},
      {"./usr/share/man/man1/countdown2.1.gz", false},
      {"./usr/share/doc/quellmark/sysop-guide.md", false},
      {"./usr/share/doc/quellmark/quelmark.cfg", false},
      {"./usr/share/doc/quellmark/images/sysop-screen.svg", false},
      {"./usr/share/doc/quellmark/examples/try-dropfile.py", true},
      {"./usr/share/doc/quellmark/examples/telnet-door.sh", true},
      {"./usr/share/doc/quellmark/examples/quellmark@.service", false},
  };
  const std::vector<std::string> lines = Package().Lines();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.Path);
    const std::string suffix = std::string(" ") + e.Path;
    const std::string* found = nullptr;
    for (const std::string& line : lines)
      if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        found = &line;
    ASSERT_NE(found, nullptr) << Package().Listing;
    EXPECT_EQ(found->substr(0, 10), e.Executable ? "-rwxr-xr-x" : "-rw-r--r--");
  }
  // Everything lies below /usr; the examples' node directories came along.
  for (const std::string& line : lines) {
    const size_t at = line.find(" ./");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string path = line.substr(at + 1);
    EXPECT_TRUE(path == "./" || path.rfind("./usr/", 0) == 0) << path;
  }
  EXPECT_NE(Package().Listing.find("./usr/share/doc/quellmark/examples/nodes/"), std::string::npos);
  // The unpacked sample configuration is the one in the source tree, and
  // each manual page, compressed, the source's page.
  const std::string shipped = ReadFile(Package().Root + "/usr/share/doc/quellmark/quelmark.cfg");
  EXPECT_FALSE(shipped.empty());
  EXPECT_EQ(shipped, ReadFile(Packages().Source + "/config/quelmark.cfg"));
  for (const char* page : {"countdown.1", "countdown2.1"}) {
    SCOPED_TRACE(page);
    const CommandResult text =
        RunCommand("gzip -dc " + Quoted(Package().Root + "/usr/share/man/man1/" + page + ".gz"));
    EXPECT_EQ(text.Status, 0) << text.Output;
    EXPECT_FALSE(text.Output.empty());
    EXPECT_EQ(text.Output, ReadFile(Packages().Source + "/docs/man/" + page));
  }
}

// Each package carries, in /usr/share/doc/<package>, the project's licence
// in Debian's machine-readable copyright format (the very terms of LICENSE)
// and the Debian changelog, compressed.
TEST_F(DebPackage, EachPackageCarriesTheLicenceAndTheChangelog) {
  // LICENSE's terms: from the permission grant to the end.
  const std::string license = ReadFile(Packages().Source + "/LICENSE");
  const size_t grant = license.find("Permission is hereby granted");
  ASSERT_NE(grant, std::string::npos) << license;
  const std::string terms = license.substr(grant);
  for (const char* name : {"quellmark", "libportico1", "libportico-dev"}) {
    SCOPED_TRACE(name);
    const std::string doc = Deb(name).Root + "/usr/share/doc/" + name;
    const std::string copyright = ReadFile(doc + "/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u)
        << copyright;
    EXPECT_NE(copyright.find("\nFiles: *\nCopyright: 2026 The Quellmark developers\nLicense: Expat\n"),
              std::string::npos)
        << copyright;
    // The stand-alone licence paragraph, its continuation lines unfolded
    // (one leading space off, " ." an empty line), is LICENSE's text.
    const size_t paragraph = copyright.find("\n\nLicense: Expat\n");
    ASSERT_NE(paragraph, std::string::npos) << copyright;
    std::string unfolded;
    std::istringstream lines(copyright.substr(paragraph + 17));
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) break;
      unfolded += (line == " ." ? "" : line.substr(1)) + "\n";
    }
    EXPECT_EQ(unfolded, terms);
    const CommandResult changelog = RunCommand("gzip -dc " + Quoted(doc + "/changelog.Debian.gz"));
    EXPECT_EQ(changelog.Status, 0) << changelog.Output;
    EXPECT_EQ(changelog.Output.rfind("quellmark (" + Packages().Version + ") ", 0), 0u) << changelog.Output;
  }
}

// Every relative link in the documentation a package installs (Markdown and
// HTML: the guides, the example door's README, the kit's reference) names a
// file that package holds, and a link to a place in an HTML page (the
// reference, whose first page is the door author's guide) names an anchor
// that page has. Links to other sites and to a place in the same Markdown
// page are not followed.
std::vector<std::string> RelativeLinks(const std::string& text, bool markdown) {
  static const std::regex html(R"re((?:href|src)\s*=\s*(?:"([^"]*)"|'([^']*)'))re", std::regex::icase);
  static const std::regex inline_link(R"re(\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\))re");
  static const std::regex reference(R"re(^ {0,3}\[[^\]]+\]:\s*<?([^\s>]+))re");
  static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
  std::vector<std::string> found;
  auto add = [&](const std::string& target) {
    if (!target.empty() && target[0] != '#' && !std::regex_search(target, scheme)) found.push_back(target);
  };
  std::istringstream in(text);
  bool fenced = false;
  for (std::string line; std::getline(in, line);) {
    if (markdown) {
      const size_t first = line.find_first_not_of(" ");
      if (first != std::string::npos && (line.compare(first, 3, "```") == 0 || line.compare(first, 3, "~~~") == 0)) {
        fenced = !fenced;
        continue;
      }
      if (fenced) continue;
      // Code spans show text, not links.
      line = std::regex_replace(line, std::regex("`[^`]*`"), "");
      for (std::sregex_iterator m(line.begin(), line.end(), inline_link), end; m != end; ++m) add((*m)[1]);
      std::smatch m;
      if (std::regex_search(line, m, reference)) add(m[1]);
    }
    for (std::sregex_iterator m(line.begin(), line.end(), html), end; m != end; ++m)
      add((*m)[1].matched ? (*m)[1] : (*m)[2]);
  }
  return found;
}

std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

TEST(DocumentLinks, RelativeLinksAreFoundAndOthersLeft) {
  const std::string markdown =
      "See [the guide](guide.md#setup), ![a picture](images/a.svg \"title\") and [x](<angled.md>).\n"
      "[ref]: ../other/file.md\n"
      "[site](https://example.org/x.md) [place](#here) [mail](mailto:a@b.c) `[code](not-a-link.md)`\n"
      "```\n[fenced](not-a-link-either.md)\n```\n"
      "<img src=\"raw.png\"> <a href='single.html'>\n";
  std::string found;
  for (const std::string& link : RelativeLinks(markdown, true)) found += link + " ";
  EXPECT_EQ(found, "guide.md#setup images/a.svg angled.md ../other/file.md raw.png single.html ");
  found.clear();
  for (const std::string& link :
       RelativeLinks("<a href=\"a.html#x\">[t](b.md)</a><a href=\"javascript:void(0)\"><img src=\"c.png\"/>", false))
    found += link + " ";
  EXPECT_EQ(found, "a.html#x c.png ");
}

TEST_F(DebPackage, EveryLinkInTheInstalledDocumentationResolvesInThePackage) {
  namespace fs = std::filesystem;
  std::set<std::string> documents;
  std::map<std::string, std::string> pages;  // HTML pages read for their anchors
  size_t links = 0;
  size_t anchors = 0;
  for (const auto& [name, deb] : Packages().Debs) {
    const fs::path root = fs::canonical(deb.Root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".md" && extension != ".html")) continue;
      const std::string document = "/" + fs::relative(entry.path(), root).string();
      documents.insert(name + ":" + document);
      for (std::string link : RelativeLinks(ReadFile(entry.path()), extension == ".md")) {
        ++links;
        const std::string shown = link;
        const size_t hash = link.find('#');
        const std::string anchor = hash == std::string::npos ? "" : PercentDecoded(link.substr(hash + 1));
        link = PercentDecoded(link.substr(0, link.find_first_of("?#")));
        if (link.empty()) continue;  // a query or a place in this page
        const fs::path target =
            (link[0] == '/' ? root / link.substr(1) : entry.path().parent_path() / link).lexically_normal();
        const std::string inside = fs::relative(target, root).string();
        EXPECT_TRUE(inside.rfind("..", 0) != 0 && fs::exists(target))
            << name << ": " << document << " links to " << shown << ", which the package does not hold";
        if (!anchor.empty() && target.extension() == ".html" && fs::is_regular_file(target)) {
          auto& page = pages[target.string()];
          if (page.empty()) page = ReadFile(target);
          EXPECT_TRUE(page.find("id=\"" + anchor + "\"") != std::string::npos ||
                      page.find("name=\"" + anchor + "\"") != std::string::npos)
              << name << ": " << document << " links to " << shown << ", and " << inside << " has no anchor "
              << anchor;
          ++anchors;
        }
      }
    }
  }
  // The documents the packages are known to hold were among those read.
  for (const char* document :
       {"quellmark:/usr/share/doc/quellmark/sysop-guide.md", "libportico-dev:/usr/share/doc/portico/writing-a-door.md",
        "libportico-dev:/usr/share/doc/portico/examples/oneliners/README.md",
        "libportico-dev:/usr/share/doc/portico/examples/bulletins/README.md",
        "libportico-dev:/usr/share/doc/portico/reference/index.html"})
    EXPECT_EQ(documents.count(document), 1u) << document;
  EXPECT_GT(links, 0u);
  // Links to places in the reference were among those followed.
  EXPECT_GT(anchors, 0u);
}

// Depends comes from dpkg-shlibdeps reading the binaries (the C library, with
// the least version the symbols the programs use need), and names ncurses (the
// wide-character library and its terminfo library) by hand: the programs load
// it when a sysop's terminal is there, so no binary links it.
TEST_F(DebPackage, DependenciesWorkedOutFromTheBinaries) {
  const std::string depends = Package().Field("Depends");
  for (const char* library : {"libc6 (>= ", "libncursesw6 (>= ", "libtinfo6 (>= "})
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
}

// The kit's two packages: what each holds (a regular file, or a symbolic
// link and where it points) and what it must leave to the other.
TEST_F(DebPackage, KitPackagesSplitTheDebianWay) {
  const std::string lib = "./usr/" + PackageLibDir() + "/";
  const std::string full = "libportico.so." LIBRARY_VERSION;
  struct Expected {
    const char* Package;
    std::string Path;
    std::string LinksTo;  // empty: a regular file
  };
  const Expected expected[] = {
      {"libportico1", lib + full, ""},
      {"libportico1", lib + "libportico.so.1", full},
      {"libportico-dev", lib + "libportico.so", "libportico.so.1"},
      {"libportico-dev", lib + "libportico.a", ""},
      {"libportico-dev", "./usr/include/portico/kit.h", ""},
      {"libportico-dev", "./usr/include/portico/door/setup/state.h", ""},
      {"libportico-dev", "./usr/include/portico/platform/console/console.h", ""},
      {"libportico-dev", lib + "cmake/Portico/PorticoConfig.cmake", ""},
      {"libportico-dev", lib + "cmake/Portico/PorticoConfigVersion.cmake", ""},
      {"libportico-dev", lib + "cmake/Portico/PorticoTargets.cmake", ""},
      {"libportico-dev", lib + "pkgconfig/portico.pc", ""},
      {"libportico-dev", "./usr/share/doc/portico/examples/oneliners/CMakeLists.txt", ""},
      {"libportico-dev", "./usr/share/doc/portico/examples/oneliners/oneliners.cpp", ""},
      {"libportico-dev", "./usr/share/doc/portico/examples/bulletins/CMakeLists.txt", ""},
      {"libportico-dev", "./usr/share/doc/portico/examples/bulletins/bulletins.cpp", ""},
      {"libportico-dev", "./usr/bin/portico-telnet-door", ""},
      {"libportico-dev", "./usr/share/man/man1/portico-telnet-door.1.gz", ""},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.Package) + " " + e.Path);
    const std::string line = Deb(e.Package).Line(e.Path);
    ASSERT_NE(line, "") << Deb(e.Package).Listing;
    if (e.LinksTo.empty()) {
      EXPECT_EQ(line[0], '-') << line;
    } else {
      EXPECT_EQ(line.substr(line.size() - e.LinksTo.size() - 4), " -> " + e.LinksTo) << line;
    }
  }
  // What belongs to another package is not here: the library only in
  // libportico1, its headers and build files only in libportico-dev, and the
  // programs link the kit in, so quellmark holds neither.
  struct Absent {
    const char* Package;
    const char* Text;
  };
  for (const Absent& a : {Absent{"libportico1", "include/"}, Absent{"libportico1", "libportico.a"},
                          Absent{"libportico1", "libportico.so "}, Absent{"libportico1", "cmake/"},
                          Absent{"libportico-dev", "libportico.so.1 "}, Absent{"libportico-dev", "libportico.so.1."},
                          Absent{"quellmark", "libportico"}, Absent{"quellmark", "include/"}})
    EXPECT_EQ(Deb(a.Package).Listing.find(a.Text), std::string::npos) << a.Package << " " << a.Text;
  for (const std::string& line : Deb("libportico-dev").Lines())
    EXPECT_EQ(line.find("console_internal.h"), std::string::npos) << line;
  EXPECT_EQ(Deb("libportico-dev").Line("./usr/bin/portico-telnet-door").substr(0, 10), "-rwxr-xr-x");
  // The packaged portico.pc names /usr, so pkg-config prints no -I for the
  // packages' headers, as for any library in the system's folders.
  const std::string pc = Deb("libportico-dev").Root + "/usr/" + PackageLibDir() + "/pkgconfig";
  const CommandResult prefix = RunCommand("PKG_CONFIG_PATH=" + Quoted(pc) + " pkg-config --variable=prefix portico");
  EXPECT_EQ(Trimmed(prefix.Output), "/usr");
  const CommandResult cflags = RunCommand("PKG_CONFIG_PATH=" + Quoted(pc) + " pkg-config --cflags portico");
  EXPECT_EQ(cflags.Status, 0) << cflags.Output;
  EXPECT_EQ(Trimmed(cflags.Output), "");
  // The static library keeps its symbols and loses its debugging information.
  const std::string archive = Deb("libportico-dev").Root + "/usr/" + PackageLibDir() + "/libportico.a";
  const CommandResult symbols = RunCommand("nm -C --defined-only " + Quoted(archive));
  EXPECT_NE(symbols.Output.find(" T portico::DoorOpen()"), std::string::npos) << symbols.Output.substr(0, 2000);
  const CommandResult sections = RunCommand("readelf -S --wide " + Quoted(archive));
  EXPECT_EQ(sections.Status, 0) << sections.Output.substr(0, 2000);
  EXPECT_EQ(sections.Output.find(".debug_info"), std::string::npos);

  // The library's control files: its shlibs entry, and ldconfig run by the
  // trigger when it is installed or removed, by no maintainer script.
  const CommandResult shlibs = RunCommand("dpkg-deb -I " + Quoted(Deb("libportico1").Deb) + " shlibs");
  EXPECT_EQ(Trimmed(shlibs.Output), "libportico 1 libportico1 (>= " + Packages().Version + ")");
  const CommandResult triggers = RunCommand("dpkg-deb -I " + Quoted(Deb("libportico1").Deb) + " triggers");
  EXPECT_EQ(Trimmed(triggers.Output), "activate-noawait ldconfig");
  for (const auto& [name, deb] : Packages().Debs) {
    SCOPED_TRACE(name);
    const CommandResult control = RunCommand("dpkg-deb --ctrl-tarfile " + Quoted(deb.Deb) + " | tar -t | sort");
    EXPECT_EQ(control.Output, name == "libportico1" ? "./control\n./md5sums\n./shlibs\n./triggers\n"
                                                    : "./control\n./md5sums\n");
  }
}

// The kit's run-time dependencies come from dpkg-shlibdeps reading the shared
// object, and ncurses, which it loads, by hand; libportico-dev depends on
// exactly its version of libportico1 (a component dependency) and on nothing
// of ncurses: a door built on the kit, static or shared, never links it.
TEST_F(DebPackage, KitPackagesDependencies) {
  const std::string library = Deb("libportico1").Field("Depends");
  for (const char* needed : {"libc6 (>= ", "libstdc++6 (>= ", "libncursesw6 (>= ", "libtinfo6 (>= "})
    EXPECT_NE(library.find(needed), std::string::npos) << needed << " in " << library;
  // {fmt} is inside the kit, and our programs carry their C++ run time.
  EXPECT_EQ(library.find("libfmt"), std::string::npos) << library;
  for (const char* absent : {"libfmt", "libstdc++"})
    EXPECT_EQ(Package().Field("Depends").find(absent), std::string::npos) << absent << " in "
                                                                          << Package().Field("Depends");
  const std::string development = Deb("libportico-dev").Field("Depends");
  EXPECT_NE(development.find("libportico1 (= " + Packages().Version + ")"), std::string::npos) << development;
  EXPECT_EQ(development.find("libncurses"), std::string::npos) << development;
  // portico-telnet-door listens with socat.
  EXPECT_EQ(Deb("libportico-dev").Field("Recommends"), "socat");
  EXPECT_EQ(Package().Field("Depends").find("libportico"), std::string::npos) << Package().Field("Depends");
}

// The two kit packages unpacked into one root work as installed: doors built
// against the packaged headers and library, with the packaged pkg-config
// file (its prefix, /usr, moved to the root with --define-variable) and with
// find_package, load the unpacked library and run a session.
TEST_F(DebPackage, KitPackagesBuildADoor) {
  ScratchDir root;
  for (const char* name : {"libportico1", "libportico-dev"}) {
    const CommandResult unpack = RunCommand("dpkg-deb -x " + Quoted(Deb(name).Deb) + " " + Quoted(root.Path()));
    ASSERT_EQ(unpack.Status, 0) << unpack.Output;
  }
  const std::string libdir = root / ("usr/" + PackageLibDir());
  {
    SCOPED_TRACE("pkg-config");
    const std::string door = root / "hello";
    const CommandResult compile =
        RunCommand(std::string(CXX_COMPILER) + " -std=c++20 -O1 -o " + Quoted(door) + " " + Quoted(HELLO_SOURCE_DIR) +
                   "/hello.cpp $(PKG_CONFIG_PATH=" + Quoted(libdir + "/pkgconfig") +
                   " pkg-config --define-variable=prefix=" + Quoted(root / "usr") + " --cflags --libs portico)");
    ASSERT_EQ(compile.Status, 0) << compile.Output;
    EXPECT_NE(Needed(door).find("[libportico.so.1]"), std::string::npos) << Needed(door);
    EXPECT_EQ(LoadedKit(door, "LD_LIBRARY_PATH=" + Quoted(libdir)), KitIn(libdir));
    RunHelloDoor(door, {{"LD_LIBRARY_PATH", libdir}});
  }
  {
    SCOPED_TRACE("find_package");
    const std::string build = root / "build";
    const CommandResult configure =
        RunCommand(std::string(CMAKE_COMMAND) + " -S " + Quoted(HELLO_SOURCE_DIR) + " -B " + Quoted(build) +
                   " -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=" + CXX_COMPILER +
                   " -DCMAKE_PREFIX_PATH=" + Quoted(root / "usr"));
    ASSERT_EQ(configure.Status, 0) << configure.Output;
    const CommandResult make = RunCommand(std::string(CMAKE_COMMAND) + " --build " + Quoted(build));
    ASSERT_EQ(make.Status, 0) << make.Output;
    const std::string door = build + "/hello";
    EXPECT_EQ(LoadedKit(door), KitIn(libdir));
    RunHelloDoor(door);
    RunHelloDoor(build + "/hello_static");
  }
}

// cmake --install into a prefix of the sysop's choice puts the same files
// below it.
TEST(Install, IntoAnyPrefix) {
  ScratchDir prefix;
  const CommandResult install =
      RunCommand(std::string(CMAKE_COMMAND) + " --install " + Quoted(BUILD_DIR) + " --prefix " + Quoted(prefix.Path()));
  ASSERT_EQ(install.Status, 0) << install.Output;
  for (const char* file : {"bin/countdown", "bin/countdown2", "share/man/man1/countdown.1.gz",
                           "share/man/man1/countdown2.1.gz", "share/doc/quellmark/sysop-guide.md",
                           "share/doc/quellmark/quelmark.cfg", "share/doc/quellmark/examples/try-dropfile.py"})
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / file)) << file << "\n" << install.Output;
  for (const char* program : {"bin/countdown", "bin/countdown2"})
    EXPECT_EQ(access((prefix / program).c_str(), X_OK), 0) << program;
}

struct UnpackedProgram {
  const char* Name;
};

class UnpackedPrograms : public DebPackage, public ::testing::WithParamInterface<UnpackedProgram> {
 protected:
  std::string Path() const { return Package().Root + "/usr/bin/" + GetParam().Name; }
};

// A session as docs/examples/try-dropfile.py runs one: a node directory with
// the configuration and a DOOR.SYS, the caller's end of a socket pair handed
// over as descriptor 3 and named by PORTICO_COM1=fd:3.
TEST_P(UnpackedPrograms, RunASessionOnASocketPair) {
  NodeDirectory node;
  node.Config("DOOR.SYS");
  node.DoorSys();
  ChildOptions o;
  o.Program = Path();
  o.Args = {"/D" + node.Path(), "/N2"};
  o.Cwd = node.Path();
  o.Caller = CallerLine::InheritedSocket;
  o.InheritedFd = 3;
  o.Env = {{"PORTICO_COM1", "fd:3"}};
  DoorRun run(o);
  ASSERT_TRUE(run.WaitForCaller("To continue.")) << "caller:\n"
                                                 << run.Caller.ScreenText() << "\nstderr:\n"
                                                 << run.Child().StderrBytes;
  ExpectReport(run.Caller, "caller");
  ASSERT_TRUE(run.WaitUntil([&] { return ScreenShows(run.Sysop, "To continue.") && ScreenShows(run.Sysop, "60 mins"); }))
      << run.Sysop.ScreenText();
  ExpectStatusBar(run.Sysop, 2, "John Quincy Public", "Time Left: 60 mins");
  run.Child().CallerSend("\r");
  EXPECT_EQ(run.Wait(), 0) << run.Child().StderrBytes;
}

TEST_P(UnpackedPrograms, ShowTheHelpScreen) {
  ChildOptions o;
  o.Program = Path();
  o.Args = {"/?"};
  ScratchDir cwd;
  o.Cwd = cwd.Path();
  ChildProcess child(o);
  EXPECT_EQ(child.Wait(15000), 1);
  const std::string shown = child.SysopBytes + child.StderrBytes;
  EXPECT_NE(shown.find("Quellmark 1.0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/N"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, UnpackedPrograms,
                         ::testing::Values(UnpackedProgram{"countdown"}, UnpackedProgram{"countdown2"}),
                         [](const ::testing::TestParamInfo<UnpackedProgram>& info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
