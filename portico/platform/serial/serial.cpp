// The caller's line on Linux. One line at a time: a pair of descriptors (the
// same one twice for a socket, a tty or an inherited handle), both
// non-blocking while the door holds them. Output waits in a transmit queue that
// is pushed in large writes; input is read into a receive buffer whenever the
// kernel has some. A mutex guards it all, because countdown2's status thread
// checks the carrier and may write beside the main thread, and the signal
// thread sends what a busy door left queued; nobody holds the mutex while
// blocked in the kernel.
#include <portico/platform/serial/serial.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include <portico/platform/session/session.h>
#include <portico/platform/session/session_internal.h>
#include <portico/platform/console/console.h>
#include <portico/platform/console/console_internal.h>
#include <portico/platform/exit/exit_internal.h>
#include <portico/platform/serial/line_filter.h>
#include <portico/platform/serial/line_port.h>
#include <portico/platform/serial/line_telnet.h>
#include <portico/platform/serial/line_tty.h>
#include <portico/platform/serial/serial_internal.h>
#include <portico/platform/wait/wait.h>

namespace portico {

namespace {
constexpr size_t kQueueLimit = 256 * 1024;     // past this, a write waits for room
constexpr size_t kQueueHighWater = 16 * 1024;  // past this, a write pushes at once
constexpr size_t kReceiveLimit = 64 * 1024;    // then the line is not read until the door catches up
constexpr int kDefaultFlushLimitMs = 10'000;
// A BBS that waits for its door to connect is on this machine or next to it:
// what has not answered by then is not going to.
constexpr int kDefaultConnectLimitMs = 5'000;
// Output a routine has finished goes out at once, unless the line took bytes
// less than this ago: a door writing line after line then sends one large
// write every so often instead of one per line, and the sender (on the
// signal thread) sends what is left this long after it was written.
constexpr std::chrono::microseconds kCoalesce{2000};
// A wait for room looks at the line again this often, so that a line the
// other thread released meanwhile is noticed.
constexpr int kWaitSliceMs = 250;
// Once the process is ending, the line's mutex is waited for this long at
// most: a thread that failed while holding it never lets it go, and the
// ending must not wait on it for ever.
constexpr std::chrono::milliseconds kEndingLockWait{2000};

// The line's mutex, knowing which thread holds it: a thread that failed with
// it held runs the exit chain itself, and must not try to take it again.
class LineMutex {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  // Only while the process ends, so a plain mutex tried again and again (and
  // no timed lock, which the thread sanitizer cannot follow) does.
  bool try_lock_for(std::chrono::milliseconds wait) {
    if (HeldByThisThread()) return false;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(50);
    while (!mutex_.try_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    owner_.store(std::thread::id{}, std::memory_order_relaxed);
    mutex_.unlock();
  }
  bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

// Never destroyed: the sender thread may still look at the line while a
// program that returned from main() takes its statics down.
LineMutex& g_mutex = *new LineMutex;

// Holds the line's mutex for a scope. While the process runs it simply waits
// for it; once an ending is under way the wait is bounded, and a lock that
// cannot be had (held by this very thread, or by one that does not let go) is
// not owned: the caller then leaves the line alone.
class Lock {
 public:
  Lock() { lock(); }
  ~Lock() {
    if (owned_) unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void lock() {
    if (HaltInProgress())
      owned_ = g_mutex.try_lock_for(kEndingLockWait);
    else {
      g_mutex.lock();
      owned_ = true;
    }
  }
  void unlock() {
    owned_ = false;
    g_mutex.unlock();
  }
  explicit operator bool() const { return owned_; }

 private:
  bool owned_ = false;
};

struct SavedTerminal {
  int Fd = -1;
  termios Mode{};
};

struct LineRecord {
  bool Open = false;
  int InFd = -1, OutFd = -1;
  bool CloseIn = false, CloseOut = false;  // the layer opened them or was handed them
  LineKind InKind = LineKind::Other, OutKind = LineKind::Other;
  int SavedFlags[2] = {-1, -1};  // InFd's and OutFd's status flags before O_NONBLOCK
  SavedTerminal Saved[2];        // each distinct terminal's settings before raw mode
  int TtyFd = -1;                // the terminal whose modem lines and output queue count
  bool ModemLines = false;
  bool ControllingTerminal = false;
  // The terminal's size (TtyFd's, 0 when it gives none) and how often it
  // changed since the line was opened.
  uint16_t TtyColumns = 0, TtyRows = 0;
  uint32_t TtyChanges = 0;
  bool InputEnded = false;  // end of file or an error on input: nothing more to read
  // When the line last took bytes while the queue was full, or when it filled
  // (-1: not full). A caller who takes nothing for the flush limit is gone.
  int64_t FullSinceMs = -1;
  bool Gone = false;        // the caller has hung up
  ComLineInfo Info;         // what the line is, for the log
  std::string Tx;
  size_t TxHead = 0;
  std::string Rx;
  size_t RxHead = 0;
  uint64_t Sent = 0;  // bytes the line has taken
};

LineRecord& g_line = *new LineRecord;  // never destroyed, as g_mutex
uint64_t g_generation = 0;  // counts released lines
bool g_handleSpent = false;  // the handed-over descriptor was attached (or closed) once: never again
std::string g_lastError;
std::atomic<bool> g_hangupSignal{false};
std::atomic<uint64_t> g_writeCalls{0};
std::atomic<int> g_flushLimitMs{kDefaultFlushLimitMs};
std::atomic<int> g_connectLimitMs{kDefaultConnectLimitMs};
std::atomic<bool> g_throwUnderLock{false};
std::chrono::steady_clock::time_point g_lastSend;    // the last write to the line (under g_mutex)
std::chrono::steady_clock::time_point g_lastQueued;  // the last text queued (under g_mutex)

// The sender's state (see ArmSenderLocked).
struct SenderState {
  bool Armed = false;
  std::chrono::steady_clock::time_point Due;
  // Due, and the line took what it could: send again when there is room.
  bool WaitingForRoom = false;
};
SenderState g_sender;  // under g_mutex
// Whether it is armed, readable without the mutex: the signal thread takes the
// line's mutex only when there is something to send.
std::atomic<bool> g_senderArmed{false};

void SetSenderLocked(const SenderState& state) {
  g_sender = state;
  g_senderArmed.store(state.Armed, std::memory_order_release);
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

LineKind KindOf(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return LineKind::Other;
  if (S_ISSOCK(st.st_mode)) return LineKind::Socket;
  if (S_ISFIFO(st.st_mode)) return LineKind::Pipe;
  if (isatty(fd)) return LineKind::Tty;
  return LineKind::Other;
}

// Unix 98 pseudo-terminal slaves have majors 136-143; a pty master is the
// multiplexer's (5, 2) or a /dev/pts entry reached through ptmx.
bool IsPseudoTerminal(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  const unsigned m = major(st.st_rdev);
  return (m >= 136 && m <= 143) || (m == 5 && minor(st.st_rdev) == 2);
}

bool IsTcpSocket(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

ComLineType LineTypeOf(int in, int out, LineKind kind) {
  switch (kind) {
    case LineKind::Socket:
      return IsTcpSocket(in) ? ComLineType::Tcp : ComLineType::Socket;
    case LineKind::Tty:
      return IsPseudoTerminal(in) ? ComLineType::PseudoTerminal : ComLineType::Serial;
    case LineKind::Pipe:
    case LineKind::Other:
      break;
  }
  return in == STDIN_FILENO && out == STDOUT_FILENO ? ComLineType::Stdio : ComLineType::Descriptor;
}

dev_t DeviceOf(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 ? st.st_rdev : 0;
}

size_t TxPending() { return g_line.Tx.size() - g_line.TxHead; }
size_t RxPending() { return g_line.Rx.size() - g_line.RxHead; }

void MarkGoneLocked() {
  g_line.Gone = true;
  g_line.Tx.clear();
  g_line.TxHead = 0;
  g_line.FullSinceMs = -1;
}

// Keeps FullSinceMs: the queue is full and the line has not taken a byte
// since then (took: it just did).
void NoteFullnessLocked(bool took) {
  LineRecord& l = g_line;
  if (TxPending() < kQueueLimit) {
    l.FullSinceMs = -1;
    return;
  }
  if (took || l.FullSinceMs < 0) l.FullSinceMs = NowMs();
}

// The queue has been full for the whole flush limit without the line taking a
// byte: a caller who stopped reading, whether the door writes to them or only
// answers what they send.
bool StalledLocked() {
  const LineRecord& l = g_line;
  return !l.Gone && l.FullSinceMs >= 0 && NowMs() - l.FullSinceMs >= g_flushLimitMs.load();
}

void DrainLocked();

// The caller has closed their side and the door has read all they sent: the
// caller is gone. What the door wrote meanwhile goes to a caller who closed
// only half of the connection, as far as the line takes it now.
void InputOverLocked() {
  DrainLocked();
  MarkGoneLocked();
}

// Input has ended and the door has had every byte received before it: only
// now is the caller gone.
void EndOfInputLocked() {
  if (g_line.InputEnded && RxPending() == 0 && !g_line.Gone) InputOverLocked();
}

// A pipe whose reader has gone raises SIGPIPE at the writer. The process may
// not ignore it, so keep it off this thread for the write and take back the
// one the write raised: a broken pipe is a lost carrier, nothing more.
ssize_t WriteToPipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal, previous, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE);
  const ssize_t n = write(fd, data, size);
  const int error = errno;
  if (n < 0 && error == EPIPE && !wasPending) {
    const timespec now{};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return n;
}

ssize_t WriteToLine(int fd, LineKind kind, const char* data, size_t size) {
  g_writeCalls.fetch_add(1, std::memory_order_relaxed);
  switch (kind) {
    case LineKind::Socket:
      return send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    case LineKind::Pipe:
      return WriteToPipe(fd, data, size);
    case LineKind::Tty:
    case LineKind::Other:
      break;
  }
  return write(fd, data, size);
}

// Writes as much of the queue as the line takes now.
void DrainLocked() {
  LineRecord& l = g_line;
  if (!l.Gone && TxPending() > 0) g_lastSend = std::chrono::steady_clock::now();
  bool took = false;
  while (!l.Gone && TxPending() > 0) {
    const ssize_t n = WriteToLine(l.OutFd, l.OutKind, l.Tx.data() + l.TxHead, TxPending());
    if (n > 0) {
      l.TxHead += static_cast<size_t>(n);
      l.Sent += static_cast<uint64_t>(n);
      took = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    MarkGoneLocked();  // broken pipe, reset connection, hung-up terminal
  }
  if (l.TxHead == l.Tx.size()) {
    l.Tx.clear();
    l.TxHead = 0;
  } else if (l.TxHead >= kQueueHighWater && l.TxHead * 2 >= l.Tx.size()) {
    l.Tx.erase(0, l.TxHead);
    l.TxHead = 0;
  }
  NoteFullnessLocked(took);
}

void ArmSenderLocked(std::chrono::steady_clock::time_point now);

// Reads whatever the kernel holds for the door, as far as the buffer takes it.
// The line's own replies (telnet answers) share the transmit queue's bound
// with the door's output: while the queue is full nothing more is read, so a
// caller who sends requests and never reads the answers stalls, as one who
// never reads output does. At a hang-up (evenIfFull) what is left is read all
// the same, once: those are the caller's last bytes.
void ReceiveLocked(bool evenIfFull = false) {
  LineRecord& l = g_line;
  std::string replies;
  char buffer[16384];
  const uint32_t windowChanges = l.Info.Telnet ? TelnetClientWindow().Changes : 0;
  while (!l.InputEnded && RxPending() < kReceiveLimit && (evenIfFull || TxPending() + replies.size() < kQueueLimit)) {
    const size_t room = std::min(sizeof buffer, kReceiveLimit - RxPending());
    const ssize_t n = read(l.InFd, buffer, room);
    if (n > 0) {
      if (l.RxHead == l.Rx.size()) {
        l.Rx.clear();
        l.RxHead = 0;
      }
      LineFilterInput(std::string_view(buffer, static_cast<size_t>(n)), l.Rx, replies);
      if (static_cast<size_t>(n) < room) break;  // the kernel had no more
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of file, or an error such as a pty whose other side closed. The
    // caller is gone once the door has read what came before it.
    l.InputEnded = true;
  }
  // A new telnet window size brings no byte for the door, yet the door's
  // wait must hear of it: it is woken.
  if (l.Info.Telnet && TelnetClientWindow().Changes != windowChanges) PlatformWake();
  if (replies.empty() || l.Gone) return;
  if (g_throwUnderLock.exchange(false)) throw std::bad_alloc();
  l.Tx.append(replies);
  NoteFullnessLocked(false);
  // Answers go out now, or with the sender, which also notices a caller who
  // never takes them.
  DrainLocked();
  if (TxPending() > 0) ArmSenderLocked(std::chrono::steady_clock::now());
}

enum class HangupSeen {
  None,
  InputClosed,  // the caller's side closed: what it sent before may still wait to be read
  Broken,       // an error, or output that can no longer reach the caller
};

// What the descriptors say of the other side. Looks only; what is waiting to
// be read stays there.
HangupSeen LineHungUpLocked() {
  const LineRecord& l = g_line;
  pollfd fds[2];
  nfds_t count = 0;
  fds[count++] = {l.InFd, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (l.OutFd != l.InFd) fds[count++] = {l.OutFd, 0, 0};
  if (poll(fds, count, 0) <= 0) return HangupSeen::None;
  if ((fds[0].revents & (POLLERR | POLLNVAL)) || (count > 1 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))))
    return HangupSeen::Broken;
  if (fds[0].revents & (POLLHUP | POLLRDHUP)) return HangupSeen::InputClosed;
  return HangupSeen::None;
}

bool IsControllingTerminal(int fd) {
  // The session of a terminal is reported only to a process whose controlling
  // terminal it is.
  return tcgetsid(fd) != -1;
}

// The local console must not treat the caller's line as the sysop's terminal.
// It lets go of the terminal before the line saves the terminal's modes, so
// that what comes back at the end are the modes the door found, not the
// console's own. Called without the mutex: the console has locks of its own.
// Nothing else attaches a line meanwhile: ComInit runs before the status
// thread exists, and a handed-over descriptor is claimed before this.
void DetachConsoleIfCaller(Lock& lock, int in, int out) {
  bool caller = false;
  for (const int fd : {in, out})
    if (isatty(fd) && IsControllingTerminal(fd)) caller = true;
  if (!caller) return;
  lock.unlock();
  ConDetachTerminal();
  lock.lock();
}

// The caller's terminal's size, when the line is a terminal that knows one
// (a BBS sizes a stdio door's pseudo-terminal to the caller; a serial device
// says 0x0, which is no size). True when it changed.
bool ReadTerminalSize(LineRecord& l) {
  winsize ws{};
  if (l.TtyFd < 0 || ioctl(l.TtyFd, TIOCGWINSZ, &ws) != 0) ws = winsize{};
  if (ws.ws_col == l.TtyColumns && ws.ws_row == l.TtyRows) return false;
  l.TtyColumns = ws.ws_col;
  l.TtyRows = ws.ws_row;
  return true;
}

// Takes over a pair of open descriptors as the line.
bool AttachLocked(Lock& lock, int in, int out, bool closeIn, bool closeOut, bool rawByDefault = false) {
  const int inFlags = fcntl(in, F_GETFL);
  const int outFlags = in == out ? inFlags : fcntl(out, F_GETFL);
  if (inFlags < 0 || outFlags < 0) {
    g_lastError = std::strerror(errno);
    return false;
  }
  const LineFilterMode mode = LineFilterModeFor(in, rawByDefault);
  DetachConsoleIfCaller(lock, in, out);
  if (!lock) return false;
  LineRecord l;
  l.InFd = in;
  l.OutFd = out;
  l.CloseIn = closeIn;
  l.CloseOut = closeOut && out != in;
  l.InKind = KindOf(in);
  l.OutKind = KindOf(out);
  l.SavedFlags[0] = inFlags;
  l.SavedFlags[1] = outFlags;
  fcntl(in, F_SETFL, inFlags | O_NONBLOCK);
  if (out != in) fcntl(out, F_SETFL, outFlags | O_NONBLOCK);

  int terminals = 0;
  const std::pair<int, LineKind> ends[2] = {{in, l.InKind}, {out, l.OutKind}};
  for (int i = 0; i < (out == in ? 1 : 2); ++i) {
    const auto [fd, kind] = ends[i];
    if (kind != LineKind::Tty) continue;
    if (terminals > 0 && DeviceOf(fd) == DeviceOf(l.Saved[0].Fd)) continue;
    if (TtyMakeRaw(fd, l.Saved[terminals].Mode)) l.Saved[terminals++].Fd = fd;
    if (l.TtyFd < 0) l.TtyFd = fd;
    if (IsControllingTerminal(fd)) l.ControllingTerminal = true;
  }
  l.ModemLines = l.TtyFd >= 0 && TtyCarrierDetect(l.TtyFd) >= 0;
  ReadTerminalSize(l);
  l.Open = true;
  l.Info = {LineTypeOf(in, out, l.InKind), mode.Telnet, mode.Utf8};
  LineFilterOpen(mode, l.Tx);
  g_line = std::move(l);
  return true;
}

// One connection attempt to address within the deadline: the connected
// socket, or -1 with errno saying why.
int ConnectOne(const addrinfo& address, int64_t deadline) {
  const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
  if (fd < 0) return -1;
  int error = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    error = errno;
    while (error == EINPROGRESS || error == EINTR) {
      const int64_t left = deadline - NowMs();
      if (left <= 0) {
        error = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        error = ready == 0 ? ETIMEDOUT : errno;
        break;
      }
      socklen_t size = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      break;
    }
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  // The line's own code decides blocking; the descriptor starts as any other.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A name lookup that may outlive its caller: the resolver's own thread
// writes into it until it is done.
struct Lookup {
  std::string Host, Service;
  addrinfo Hints{};
  gaicb Request{};
};

// Looks host and service up before the deadline. A resolver that does not
// answer in time is left to finish on its own (its request is then never
// freed): a door must not wait on a name server for longer than on the BBS.
int ResolveBefore(const std::string& host, const std::string& service, int64_t deadline, addrinfo*& found) {
  auto* lookup = new Lookup{host, service, {}, {}};
  lookup->Hints.ai_family = AF_UNSPEC;
  lookup->Hints.ai_socktype = SOCK_STREAM;
  lookup->Hints.ai_flags = AI_NUMERICSERV;
  lookup->Request.ar_name = lookup->Host.c_str();
  lookup->Request.ar_service = lookup->Service.c_str();
  lookup->Request.ar_request = &lookup->Hints;
  gaicb* list[] = {&lookup->Request};
  int rc = getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
  if (rc != 0) {
    delete lookup;
    return rc;
  }
  while ((rc = gai_error(&lookup->Request)) == EAI_INPROGRESS) {
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1'000'000};
    gai_suspend(list, 1, &wait);
  }
  if (rc == EAI_INPROGRESS) {
    if (gai_cancel(&lookup->Request) == EAI_CANCELED) delete lookup;
    return EAI_AGAIN;
  }
  found = lookup->Request.ar_result;
  delete lookup;
  return rc;
}

// Connects to host:service, each address in turn, all within the connect
// limit. The connected socket, or -1 with problem saying why.
int ConnectTcp(const std::string& host, const std::string& service, std::string& problem) {
  const int64_t deadline = NowMs() + g_connectLimitMs.load();
  addrinfo* found = nullptr;
  const int rc = ResolveBefore(host, service, deadline, found);
  if (rc != 0) {
    problem = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  int error = ETIMEDOUT;
  for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    if (NowMs() >= deadline) break;
    fd = ConnectOne(*a, deadline);
    if (fd < 0) error = errno;
  }
  freeaddrinfo(found);
  if (fd < 0) problem = std::strerror(error);
  return fd;
}

// Gives the line back: its settings (unless a test throws it away) and the
// descriptors the layer owns.
void ReleaseLocked(bool restore) {
  LineRecord& l = g_line;
  if (!l.Open) return;
  if (restore) {
    for (int i = 1; i >= 0; --i)
      if (l.Saved[i].Fd >= 0) TtyRestore(l.Saved[i].Fd, l.Saved[i].Mode);
    if (l.OutFd != l.InFd) fcntl(l.OutFd, F_SETFL, l.SavedFlags[1]);
    fcntl(l.InFd, F_SETFL, l.SavedFlags[0]);
  }
  if (l.CloseIn) close(l.InFd);
  if (l.CloseOut) close(l.OutFd);
  g_line = LineRecord{};
  SetSenderLocked({});
  ++g_generation;
}

// The line every operation works on: the open one, or the descriptor the BBS
// handed over (countdown2's /H), taken over on first use.
bool UseLineLocked(Lock& lock) {
  if (g_line.Open) return true;
  if (g_handleSpent) return false;
  const int fd = CurrentSessionFacts().ComHandle;
  if (fd == 0) return false;
  g_handleSpent = true;
  return AttachLocked(lock, fd, fd, fd > STDERR_FILENO, fd > STDERR_FILENO);
}

enum class QueueWait { Done, TimedOut, Lost };

// Pushes the queue until at most target bytes wait (and, with drainTerminal,
// a tty's own output queue is empty), the deadline passes or the line is lost.
// With restartOnProgress the deadline moves on whenever the line takes bytes:
// only a caller who takes nothing for the whole limit runs it out.
QueueWait WaitQueueLocked(Lock& lock, size_t target, int64_t deadline, bool restartOnProgress, bool drainTerminal) {
  const uint64_t generation = g_generation;
  uint64_t sentSeen = g_line.Sent;
  for (;;) {
    if (!g_line.Open || g_generation != generation) return QueueWait::Lost;
    DrainLocked();
    LineRecord& l = g_line;
    if (l.Gone) return QueueWait::Lost;
    int64_t now = NowMs();
    if (restartOnProgress && l.Sent != sentSeen) {
      sentSeen = l.Sent;
      deadline = now + g_flushLimitMs.load();
    }
    if (TxPending() <= target) {
      if (!drainTerminal || l.TtyFd < 0) return QueueWait::Done;
      const int queued = TtyOutputQueued(l.TtyFd);
      if (queued <= 0) return QueueWait::Done;
      if (now >= deadline) return QueueWait::TimedOut;
      const int ms = static_cast<int>(std::min<int64_t>(deadline - now, TtyDrainMs(l.TtyFd, queued)));
      lock.unlock();
      poll(nullptr, 0, ms);
      lock.lock();
      if (!lock) return QueueWait::Lost;
      continue;
    }
    if (now >= deadline) return QueueWait::TimedOut;
    pollfd room{l.OutFd, POLLOUT, 0};
    lock.unlock();
    const int ready = poll(&room, 1, static_cast<int>(std::min<int64_t>(deadline - now, kWaitSliceMs)));
    lock.lock();
    if (!lock || !g_line.Open || g_generation != generation) return QueueWait::Lost;
    if (ready > 0 && (room.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      MarkGoneLocked();
      return QueueWait::Lost;
    }
  }
}

void PurgeLocked() {
  g_line.Tx.clear();
  g_line.TxHead = 0;
  g_line.FullSinceMs = -1;
  if (g_line.TtyFd >= 0) TtyPurgeOutput(g_line.TtyFd);
}

void SetDtrLocked(bool on) {
  LineRecord& l = g_line;
  if (l.ModemLines) {
    TtySetDtr(l.TtyFd, on);
    return;
  }
  // A socket has no DTR: dropping it drops the call, as a modem would.
  if (on) return;
  bool socket = false;
  for (auto [fd, kind] : {std::pair{l.InFd, l.InKind}, std::pair{l.OutFd, l.OutKind}}) {
    if (kind != LineKind::Socket) continue;
    shutdown(fd, SHUT_RDWR);
    socket = true;
  }
  if (socket) MarkGoneLocked();
}

// The sender: output the door finished while the line was busy goes out
// kCoalesce after it was written, so a door that goes off to compute never
// leaves its last lines sitting in the queue. The program's signal thread does
// the sending (ComSenderWait, ComSenderRun): a door pays no thread for it.
// Armed at most once per coalescing interval, and woken only then. Called
// with g_mutex held: the sender sends the queue kCoalesce from now.
void ArmSenderLocked(std::chrono::steady_clock::time_point now) {
  if (g_sender.Armed) return;
  SetSenderLocked({true, now + kCoalesce, false});
  SignalThreadWake();
}
}  // namespace

bool ComInit() {
  const SessionFacts facts = CurrentSessionFacts();
  const LinePortSetting setting = LinePortSettingFor(facts.ComPortNumber);
  // From here on the console knows whether standard error is the caller's
  // (before the serial lock: the console has locks of its own).
  switch (setting.Is) {
    case LinePortSetting::Stdio:
      ConCallersLineIs(STDIN_FILENO, STDOUT_FILENO);
      break;
    case LinePortSetting::Descriptor:
      ConCallersLineIs(setting.Fd, setting.Fd);
      break;
    case LinePortSetting::Tcp:
    case LinePortSetting::Device:
    case LinePortSetting::Invalid:
      ConCallersLineIs(-1, -1);
      break;
  }

  Lock lock;
  if (!lock) return false;
  ReleaseLocked(true);
  // A telnet or character-set setting the door cannot follow is as wrong as
  // a port it cannot open: the sysop hears of it now, not from a garbled call.
  g_lastError = LineFilterSettingsProblem();
  if (!g_lastError.empty()) return false;
  bool attached = false;
  switch (setting.Is) {
    case LinePortSetting::Stdio:
      attached = AttachLocked(lock, STDIN_FILENO, STDOUT_FILENO, false, false);
      break;
    case LinePortSetting::Descriptor:
      attached = AttachLocked(lock, setting.Fd, setting.Fd, setting.Fd > STDERR_FILENO, setting.Fd > STDERR_FILENO);
      break;
    case LinePortSetting::Tcp: {
      // The door connects to a BBS that waits for it; it is unlocked meanwhile
      // as nothing else can use a line that is not there yet.
      std::string problem;
      lock.unlock();
      const int fd = ConnectTcp(setting.Host, setting.Service, problem);
      lock.lock();
      if (!lock) {  // the process began to end meanwhile
        if (fd >= 0) close(fd);
        return false;
      }
      if (fd < 0) {
        g_lastError = problem;
        break;
      }
      attached = AttachLocked(lock, fd, fd, true, true, /*rawByDefault=*/true);
      if (!attached) close(fd);
      break;
    }
    case LinePortSetting::Device: {
      const int fd = open(setting.Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        g_lastError = std::strerror(errno);
        break;
      }
      attached = AttachLocked(lock, fd, fd, true, true);
      if (!attached) close(fd);
      break;
    }
    case LinePortSetting::Invalid:
      g_lastError = setting.Problem;
      break;
  }
  if (!attached) {
    if (setting.Is != LinePortSetting::Invalid) g_lastError = setting.Name + ": " + g_lastError;
    return false;
  }
  if (facts.SetLineRate && g_line.TtyFd >= 0) TtySetRate(g_line.TtyFd, ComRateFor(facts.BaudRate));
  return true;
}

bool ComOpenHandle() {
  const int fd = CurrentSessionFacts().ComHandle;
  ConCallersLineIs(fd, fd);
  Lock lock;
  if (!lock) return false;
  if (g_line.Open) return true;
  g_lastError.clear();
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    g_lastError = "handle " + std::to_string(fd) + ": " + std::strerror(fd < 0 ? EBADF : errno);
    g_handleSpent = true;
    return false;
  }
  if (UseLineLocked(lock)) return true;
  g_lastError = "handle " + std::to_string(fd) + ": " + g_lastError;
  return false;
}

std::string ComLastError() {
  Lock lock;
  if (!lock) return {};
  return g_lastError;
}

bool ComCarrier() {
  Lock lock;
  if (!lock) return false;
  if (!UseLineLocked(lock)) return false;
  LineRecord& l = g_line;
  if (g_hangupSignal || l.Gone) return false;
  if (l.ModemLines) {
    const int carrier = TtyCarrierDetect(l.TtyFd);
    if (carrier >= 0) return carrier == 1;
  }
  switch (LineHungUpLocked()) {
    case HangupSeen::None:
      break;
    case HangupSeen::InputClosed:
      // A caller who closed their side (or only half of it) keeps what they
      // sent before: the door reads it first, and the hang-up comes after.
      ReceiveLocked(true);
      if (RxPending() > 0) return true;
      InputOverLocked();
      return false;
    case HangupSeen::Broken:
      MarkGoneLocked();
      return false;
  }
  EndOfInputLocked();
  return !l.Gone;
}

bool ComCharReady() {
  Lock lock;
  if (!lock) return false;
  if (!UseLineLocked(lock)) return false;
  if (RxPending() == 0) ReceiveLocked();
  EndOfInputLocked();
  return RxPending() > 0;
}

uint8_t ComReadChar() {
  Lock lock;
  if (!lock) return 0;
  if (!UseLineLocked(lock)) return 0;
  if (RxPending() == 0) ReceiveLocked();
  if (RxPending() == 0) return 0;
  const auto c = static_cast<uint8_t>(g_line.Rx[g_line.RxHead++]);
  if (g_line.RxHead == g_line.Rx.size()) {
    g_line.Rx.clear();
    g_line.RxHead = 0;
  }
  return c;
}

void ComWrite(std::string_view text) {
  if (text.empty()) return;
  Lock lock;
  if (!lock) return;
  if (!UseLineLocked(lock) || g_line.Gone) return;
  LineFilterOutput(text, g_line.Tx);
  g_lastQueued = std::chrono::steady_clock::now();
  NoteFullnessLocked(false);
  if (TxPending() >= kQueueHighWater) DrainLocked();
  if (TxPending() <= kQueueLimit) return;
  // Transmit with wait: the queue is full. A caller who takes nothing for the
  // whole limit is gone.
  if (WaitQueueLocked(lock, kQueueLimit, NowMs() + g_flushLimitMs.load(), true, false) == QueueWait::TimedOut)
    MarkGoneLocked();
}

bool ComSendSoon() {
  Lock lock;
  if (!lock) return true;
  if (!UseLineLocked(lock)) return true;
  if (g_line.Gone || g_hangupSignal) return false;
  if (TxPending() == 0) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now - g_lastSend >= kCoalesce) DrainLocked();
  // What the line would not take now goes with the next wait, or the sender.
  if (TxPending() > 0) ArmSenderLocked(now);
  return !g_line.Gone;
}

void ComSendAll() {
  Lock lock;
  if (!lock) return;
  if (!UseLineLocked(lock) || g_line.Gone) return;
  if (WaitQueueLocked(lock, 0, NowMs() + g_flushLimitMs.load(), true, false) == QueueWait::TimedOut) MarkGoneLocked();
}

void ComLowerDtr() { ComSetDtr(false); }

void ComSetDtr(bool on) {
  Lock lock;
  if (!lock) return;
  if (UseLineLocked(lock)) SetDtrLocked(on);
}

void ComFlushOutput() {
  Lock lock;
  if (!lock) return;
  if (!UseLineLocked(lock)) return;
  if (WaitQueueLocked(lock, 0, NowMs() + g_flushLimitMs.load(), false, true) == QueueWait::TimedOut) PurgeLocked();
}

void ComPurgeOutput() {
  Lock lock;
  if (!lock) return;
  if (UseLineLocked(lock)) PurgeLocked();
}

void ComClose() {
  Lock lock;
  if (!lock) return;
  if (!UseLineLocked(lock)) {
    g_handleSpent = true;
    return;
  }
  // What is queued still goes to a caller who is there (countdown2 closes
  // without a flush), but a caller who stopped reading cannot hold the ending.
  const uint64_t generation = g_generation;
  if (!g_line.Gone && !g_hangupSignal) WaitQueueLocked(lock, 0, NowMs() + g_flushLimitMs.load(), false, true);
  if (!lock || g_generation != generation) return;  // the other thread released it meanwhile, or holds it
  ReleaseLocked(true);
  g_handleSpent = true;
}

ComPollInfo ComPollState() {
  ComPollInfo info;
  Lock lock;
  if (!lock) {
    info.Hangup = true;  // an ending that cannot have the line: nothing to wait for on it
    return info;
  }
  if (!UseLineLocked(lock)) return info;
  EndOfInputLocked();
  if (StalledLocked()) MarkGoneLocked();
  const LineRecord& l = g_line;
  // Input waits while the receive buffer is full, and while the transmit
  // queue is: answers to what comes in would have nowhere to go.
  info.InFd = !l.InputEnded && RxPending() < kReceiveLimit && TxPending() < kQueueLimit ? l.InFd : -1;
  info.OutFd = !l.Gone && TxPending() > 0 ? l.OutFd : -1;
  info.InputReady = RxPending() > 0;
  info.Hangup = l.Gone || g_hangupSignal;
  return info;
}

void ComService(bool inReadable, bool outWritable, bool hangup) {
  Lock lock;
  if (!lock) return;
  if (!g_line.Open) return;
  if (inReadable || hangup) ReceiveLocked(hangup);
  if (outWritable) DrainLocked();
  // Bytes the caller sent before hanging up are the door's to read first.
  if (hangup && RxPending() == 0) InputOverLocked();
  EndOfInputLocked();
}

void ComPush() {
  Lock lock;
  if (!lock) return;
  if (UseLineLocked(lock)) DrainLocked();
}

ComSenderNeeds ComSenderWait() {
  if (!g_senderArmed.load(std::memory_order_acquire)) return {};
  Lock lock;
  if (!lock || !g_sender.Armed) return {};
  if (!g_line.Open || g_line.Gone || TxPending() == 0) {
    SetSenderLocked({});
    return {};
  }
  if (g_sender.WaitingForRoom) return {kWaitSliceMs, g_line.OutFd};
  const auto left = g_sender.Due - std::chrono::steady_clock::now();
  // Rounded up: woken a little late rather than early and idle.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return {static_cast<int>(std::max<int64_t>(ms, 0)), -1};
}

void ComSenderRun() {
  if (!g_senderArmed.load(std::memory_order_acquire)) return;
  bool stalled = false;
  {
    Lock lock;
    if (!lock || !g_sender.Armed) return;
    if (!g_line.Open || g_line.Gone) {
      SetSenderLocked({});
      return;
    }
    if (!g_sender.WaitingForRoom) {
      if (std::chrono::steady_clock::now() < g_sender.Due) return;
      // While the door goes on writing, its own writes carry the queue; the
      // sender sends what is left once the door has been quiet for kCoalesce.
      const auto quietFrom = g_lastQueued + kCoalesce;
      if (quietFrom > g_sender.Due) {
        g_sender.Due = quietFrom;
        return;
      }
    }
    DrainLocked();
    // A caller who takes nothing while the queue is full for the whole flush
    // limit is gone, and the door's wait hears of it.
    if (StalledLocked()) {
      MarkGoneLocked();
      stalled = true;
    }
    if (g_line.Gone || TxPending() == 0)
      SetSenderLocked({});
    else
      g_sender.WaitingForRoom = true;
  }
  if (stalled) PlatformWake();
}

bool ComIsOpen() {
  Lock lock;
  if (!lock) return false;
  return UseLineLocked(lock);
}

bool ComIsControllingTerminal() {
  Lock lock;
  if (!lock) return false;
  return UseLineLocked(lock) && g_line.ControllingTerminal;
}

ComCallerScreenReport ComCallerScreen() {
  Lock lock;
  if (!lock || !UseLineLocked(lock)) return {};
  ComCallerScreenReport report;
  report.TerminalColumns = g_line.TtyColumns;
  report.TerminalRows = g_line.TtyRows;
  report.Changes = g_line.TtyChanges;
  if (g_line.Info.Telnet) {
    const TelnetWindow window = TelnetClientWindow();
    report.TelnetColumns = window.Columns;
    report.TelnetRows = window.Rows;
    report.Changes += window.Changes;
  }
  return report;
}

void ComNoteWindowChange() {
  bool changed = false;
  {
    Lock lock;
    if (!lock || !g_line.Open) return;
    changed = ReadTerminalSize(g_line);
    if (changed) ++g_line.TtyChanges;
  }
  if (changed) PlatformWake();
}

ComLineInfo ComLineKind() {
  Lock lock;
  if (!lock) return {};
  if (!UseLineLocked(lock)) return {};
  return g_line.Info;
}

const char* ComLineTypeName(ComLineType type) {
  switch (type) {
    case ComLineType::None:
      return "none";
    case ComLineType::Stdio:
      return "stdio";
    case ComLineType::PseudoTerminal:
      return "pseudo-terminal";
    case ComLineType::Socket:
      return "socket";
    case ComLineType::Tcp:
      return "TCP";
    case ComLineType::Serial:
      return "serial";
    case ComLineType::Descriptor:
      return "descriptor";
  }
  return "none";
}

uint64_t ComWriteCalls() { return g_writeCalls.load(); }

void ComNoteHangupSignal() { g_hangupSignal = true; }

void ComResetForTest() {
  Lock lock;
  if (!lock) return;
  ReleaseLocked(false);
  SetSenderLocked({});
  g_handleSpent = false;
  g_lastError.clear();
  g_hangupSignal = false;
  g_writeCalls = 0;
  g_flushLimitMs = kDefaultFlushLimitMs;
  g_connectLimitMs = kDefaultConnectLimitMs;
  g_throwUnderLock = false;
  ComSetTelnetHint(false);
  ComSetUtf8Hint(false);
}

void ComSetFlushLimitMsForTest(int ms) { g_flushLimitMs = ms > 0 ? ms : kDefaultFlushLimitMs; }

void ComSetConnectLimitMsForTest(int ms) { g_connectLimitMs = ms > 0 ? ms : kDefaultConnectLimitMs; }

void ComThrowUnderLockForTest() { g_throwUnderLock = true; }

}  // namespace portico
