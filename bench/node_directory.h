// What the whole-program benchmarks share: a node directory the door runs in,
// milliseconds between instants and the median of a run's figures.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

inline double MsBetween(BenchClock::time_point from, BenchClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}
inline double MsSince(BenchClock::time_point start) { return MsBetween(start, BenchClock::now()); }

// The middle figure (of an even count, the upper of the two middle ones).
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A scratch node directory holding quelmark.cfg and DOOR.SYS, removed at the
// end. By default a DOOR.SYS written with CR LF line ends as BBSes leave them;
// given one of docs/examples/nodes, that BBS's own files.
class NodeDirectory {
 public:
  NodeDirectory() {
    Make();
    Write("quelmark.cfg", {"Portico Test BBS", "Sysop Name", "door.sys", "0"});
    Write("door.sys", {"COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "John Quincy Public",
                       "Springfield, IL", "217-555-0100", "217-555-0199", "SECRET", "100", "12", "12/23/97", "3600",
                       "60", "GR"});
  }
  explicit NodeDirectory(const std::string& exampleNode) {
    Make();
    const std::string node = std::string(SOURCE_DIR) + "/docs/examples/nodes/" + exampleNode + "/";
    for (const char* name : {"quelmark.cfg", "DOOR.SYS"}) std::filesystem::copy_file(node + name, path_ + "/" + name);
  }
  ~NodeDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  NodeDirectory(const NodeDirectory&) = delete;
  NodeDirectory& operator=(const NodeDirectory&) = delete;
  const std::string& Path() const { return path_; }

 private:
  void Make() {
    std::string pattern = "/tmp/portico-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  void Write(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream out(path_ + "/" + name, std::ios::binary);
    for (const auto& line : lines) out << line << "\r\n";
  }
  std::string path_;
};
