#include "platform/serial/line_port.h"

#include <climits>
#include <cstdlib>
#include <string_view>

namespace {
// A descriptor number: decimal digits only, no sign, no blanks.
bool ParseDescriptor(std::string_view text, int& fd) {
  if (text.empty()) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return false;
  }
  fd = static_cast<int>(value);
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
    if (ParseDescriptor(text.substr(3), setting.Fd)) {
      setting.Is = LinePortSetting::Descriptor;
    } else {
      setting.Is = LinePortSetting::Invalid;
      setting.Problem = setting.Name + ": not a descriptor number";
    }
    return setting;
  }
  setting.Is = LinePortSetting::Device;
  setting.Path = text;
  return setting;
}
