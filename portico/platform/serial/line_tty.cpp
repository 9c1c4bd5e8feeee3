#include <portico/platform/serial/line_tty.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include <portico/platform/serial/serial.h>

namespace portico {

namespace {
struct RateRow {
  long Bps;
  speed_t Speed;
};

// The rates a line can be set to, with the kernel's codes.
constexpr RateRow kRates[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},    {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The rate table: the listed rates as they stand; above 38400, 57600 or else
// 115200; every other value (0 and 38400 included) 38400.
constexpr struct {
  uint16_t BaudRate;
  long Bps;
} kRateTable[] = {
    {300, 300}, {600, 600}, {1200, 1200}, {2400, 2400}, {4800, 4800}, {9600, 9600}, {19200, 19200},
};
}  // namespace

long ComRateFor(uint16_t baudRate) {
  if (baudRate > 38400) return baudRate == 57600 ? 57600 : 115200;
  for (const auto& row : kRateTable)
    if (row.BaudRate == baudRate) return row.Bps;
  return 38400;
}

bool TtyMakeRaw(int fd, termios& saved) {
  if (tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  raw.c_cflag |= CS8 | CREAD;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return tcsetattr(fd, TCSANOW, &raw) == 0;
}

void TtyRestore(int fd, const termios& saved) { tcsetattr(fd, TCSANOW, &saved); }

void TtySetRate(int fd, long bps) {
  const auto row = std::find_if(std::begin(kRates), std::end(kRates), [bps](const RateRow& r) { return r.Bps == bps; });
  if (row == std::end(kRates)) return;
  termios mode;
  if (tcgetattr(fd, &mode) != 0) return;
  cfsetispeed(&mode, row->Speed);
  cfsetospeed(&mode, row->Speed);
  tcsetattr(fd, TCSANOW, &mode);
}

int TtyCarrierDetect(int fd) {
  int lines = 0;
  if (ioctl(fd, TIOCMGET, &lines) != 0) return -1;
  return (lines & TIOCM_CAR) != 0 ? 1 : 0;
}

void TtySetDtr(int fd, bool on) {
  int dtr = TIOCM_DTR;
  ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &dtr);
}

int TtyOutputQueued(int fd) {
  int queued = 0;
  return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

int TtyDrainMs(int fd, int queued) {
  termios mode;
  long bps = 38400;
  if (tcgetattr(fd, &mode) == 0) {
    const speed_t speed = cfgetospeed(&mode);
    for (const auto& row : kRates)
      if (row.Speed == speed) bps = row.Bps;
  }
  // Ten bits a character on the wire (start, 8 data, stop).
  return static_cast<int>(std::clamp<long>(static_cast<long>(queued) * 10 * 1000 / bps + 1, 1, 1000));
}

void TtyPurgeOutput(int fd) { tcflush(fd, TCOFLUSH); }

}  // namespace portico
