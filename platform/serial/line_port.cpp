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

LinePortSpec LinePortSpecFor(int port) {
  const std::string name = "PORTICO_COM" + std::to_string(port);
  LinePortSpec spec;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    spec.Name = name + " unset: standard input and output";
    return spec;
  }
  const std::string_view text(value);
  spec.Name = name + "=" + std::string(text);
  if (text == "stdio") return spec;
  if (text.starts_with("fd:")) {
    if (ParseDescriptor(text.substr(3), spec.Fd)) {
      spec.Is = LinePortSpec::Descriptor;
    } else {
      spec.Is = LinePortSpec::Invalid;
      spec.Problem = spec.Name + ": not a descriptor number";
    }
    return spec;
  }
  spec.Is = LinePortSpec::Device;
  spec.Path = text;
  return spec;
}
