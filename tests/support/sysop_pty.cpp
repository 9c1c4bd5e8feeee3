#include "support/sysop_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

SysopPty::SysopPty(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
  if (pipe(stopPipe_) != 0) throw std::runtime_error("pipe failed");
  for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  reader_ = std::thread([this] { ReadLoop(); });
  // A test forks its door side right after this. A thread that is still
  // starting holds the run time's locks (the address sanitizer's thread
  // registry, the allocator's), and a child forked then finds them held for
  // ever: its own first thread or allocation hangs. Once the reader waits in
  // poll() it holds none.
  std::unique_lock lock(mutex_);
  arrived_.wait(lock, [this] { return readerStarted_; });
}

SysopPty::~SysopPty() {
  if (write(stopPipe_[1], "x", 1) != 1) {
  }
  reader_.join();
  for (int fd : {master_, slave_, stopPipe_[0], stopPipe_[1]}) close(fd);
}

void SysopPty::ReadLoop() {
  {
    std::lock_guard lock(mutex_);
    readerStarted_ = true;
  }
  arrived_.notify_all();
  for (;;) {
    pollfd p[2] = {{master_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    char buf[65536];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      std::lock_guard lock(mutex_);
      buffer_.append(buf, static_cast<size_t>(n));
      arrived_.notify_all();
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // The slave side has no writer now (EIO): wait for the next one.
      poll(&p[1], 1, 10);
      if (p[1].revents) return;
    }
  }
}

termios SysopPty::SlaveModes() const {
  termios t{};
  tcgetattr(slave_, &t);
  return t;
}

void SysopPty::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string SysopPty::Received(int ms) {
  std::unique_lock lock(mutex_);
  if (buffer_.empty()) arrived_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !buffer_.empty(); });
  // The rest of a burst follows quickly.
  size_t size = 0;
  while (!buffer_.empty() && buffer_.size() != size) {
    size = buffer_.size();
    arrived_.wait_for(lock, std::chrono::milliseconds(50), [&] { return buffer_.size() != size; });
  }
  std::string out;
  out.swap(buffer_);
  return out;
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

termios FreshPtyModes() {
  int master = -1, slave = -1;
  termios t{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return t;
  tcgetattr(slave, &t);
  close(master);
  close(slave);
  return t;
}
