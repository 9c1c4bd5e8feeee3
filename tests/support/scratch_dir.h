// A scratch directory for tests that need files on disk (configuration files,
// drop files, node directories); removed with everything in it at the end.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + relative.
  std::string operator/(std::string_view relative) const;
  // Writes bytes to a file below the directory, creating parent directories.
  // Returns its full path.
  std::string Write(std::string_view relative, std::string_view bytes) const;
  // Creates a directory (and its parents) below the directory.
  std::string MakeDir(std::string_view relative) const;

 private:
  std::string path_;
};

// Lines joined with the given line end, the last one ended too.
std::string JoinLines(std::initializer_list<std::string_view> lines, std::string_view end = "\r\n");
