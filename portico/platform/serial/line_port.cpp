#include <portico/platform/serial/line_port.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace portico {

namespace {
// A number as decimal digits only: no sign, no blanks.
bool ParseDecimal(std::string_view text, int& number) {
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return false;
  }
  number = static_cast<int>(value);
  return true;
}

// "<host>:<port>", the host an IPv6 address in brackets or not ("[::1]:23",
// "::1:23"): the port is what follows the last colon.
bool ParseTcpAddress(std::string_view text, std::string& host, std::string& service) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  int number = 0;
  if (name.empty() || !ParseDecimal(port, number) || number < 1 || number > 65535) return false;
  host = name;
  service = std::to_string(number);
  return true;
}
}  // namespace

LinePortSetting LinePortSettingFor(int port) {
  const std::string name = "PORTICO_COM" + std::to_string(port);
  LinePortSetting setting;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    setting.Name = name + " unset: standard input and output";
    return setting;
  }
  const std::string_view text(value);
  setting.Name = name + "=" + std::string(text);
  if (text == "stdio") return setting;
  if (text.starts_with("fd:")) {
    if (ParseDecimal(text.substr(3), setting.Fd)) {
      setting.Is = LinePortSetting::Descriptor;
    } else {
      setting.Is = LinePortSetting::Invalid;
      setting.Problem = setting.Name + ": not a descriptor number";
    }
    return setting;
  }
  if (text.starts_with("tcp:")) {
    if (ParseTcpAddress(text.substr(4), setting.Host, setting.Service)) {
      setting.Is = LinePortSetting::Tcp;
    } else {
      setting.Is = LinePortSetting::Invalid;
      setting.Problem = setting.Name + ": not tcp:<host>:<port> with a port of 1-65535";
    }
    return setting;
  }
  setting.Is = LinePortSetting::Device;
  setting.Path = text;
  return setting;
}

}  // namespace portico
