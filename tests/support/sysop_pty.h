// A pseudo-terminal standing in for the sysop's terminal inside a test
// process: the console is given its slave side; the test types on the master
// side and reads back what the console drew there. A thread keeps reading the
// master side, as a terminal emulator would, so a large update never blocks.
#pragma once

#include <termios.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

class SysopPty {
 public:
  explicit SysopPty(int rows = 25, int cols = 80);
  ~SysopPty();
  SysopPty(const SysopPty&) = delete;
  SysopPty& operator=(const SysopPty&) = delete;

  int Slave() const { return slave_; }
  termios SlaveModes() const;
  // Keys the sysop types.
  void Type(std::string_view bytes);
  // Everything the terminal received since the last call, waiting up to ms
  // milliseconds for the first byte and then until the output pauses.
  std::string Received(int ms = 200);

 private:
  void ReadLoop();

  int master_ = -1;
  int slave_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string buffer_;
  bool readerStarted_ = false;
  std::thread reader_;
};

// True when the two sets of terminal modes are the same in every field a
// program can change.
bool SameModes(const termios& a, const termios& b);
// The modes a new pseudo-terminal starts with: what a door found and must
// leave behind.
termios FreshPtyModes();
