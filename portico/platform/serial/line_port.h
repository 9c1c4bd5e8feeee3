// Which line a COM port number names: PORTICO_COM<n> holds "stdio",
// "fd:<number>", "tcp:<host>:<port>" (the door connects there: a BBS that
// listens and waits for its door) or a device path; without it, port n is
// standard input and output, so a BBS that redirects the door's stdio needs no
// setting.
#pragma once

#include <string>

namespace portico {

struct LinePortSetting {
  enum Kind { Stdio, Descriptor, Tcp, Device, Invalid };
  Kind Is = Stdio;
  int Fd = -1;           // Descriptor
  std::string Host;      // Tcp: a name, an IPv4 or an IPv6 address (without brackets)
  std::string Service;   // Tcp: the port number, 1-65535
  std::string Path;      // Device
  std::string Problem;   // Invalid: what is wrong with the setting
  std::string Name;      // the setting as a sysop wrote it, for messages
};

LinePortSetting LinePortSettingFor(int port);

}  // namespace portico
