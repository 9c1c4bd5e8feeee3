#include "support/tcp_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

namespace {
socklen_t LoopbackAddress(int family, int port, sockaddr_storage& address) {
  std::memset(&address, 0, sizeof address);
  if (family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    a->sin6_port = htons(static_cast<uint16_t>(port));
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&address);
  a->sin_family = AF_INET;
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a->sin_port = htons(static_cast<uint16_t>(port));
  return sizeof *a;
}
}  // namespace

int TcpListen(int family, int& port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage address;
  socklen_t size = LoopbackAddress(family, 0, address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    return -1;
  }
  port = family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

int TcpAccept(int listener, int timeoutMs) {
  pollfd p{listener, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return -1;
  return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

bool TcpPair(int family, int& caller, int& door) {
  caller = door = -1;
  int port = 0;
  const int listener = TcpListen(family, port);
  if (listener < 0) return false;
  caller = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address;
  const socklen_t size = LoopbackAddress(family, port, address);
  if (caller >= 0 && connect(caller, reinterpret_cast<sockaddr*>(&address), size) == 0)
    door = TcpAccept(listener, 5000);
  close(listener);
  if (door < 0 && caller >= 0) {
    close(caller);
    caller = -1;
  }
  return door >= 0;
}
