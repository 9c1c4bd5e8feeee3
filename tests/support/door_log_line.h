// A line of the door log's file taken apart, for tests that read the log:
//   2026-12-16 21:04:05 +0100 countdown[4242] node 2: end cause="normal" exit=0 used=0m03s
#pragma once

#include <cctype>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct DoorLogLine {
  std::string Stamp;    // local time with its zone
  std::string Program;
  long Pid = -1;
  int Node = -1;
  std::string Body;     // what follows "node N: "
};

// Nothing when the line does not have that shape (a torn or mixed line).
inline std::optional<DoorLogLine> ParseDoorLogLine(std::string_view line) {
  constexpr std::string_view kStampShape = "0000-00-00 00:00:00 +0000";  // 0: a digit; +: a sign
  if (line.size() < kStampShape.size() + 1) return std::nullopt;
  for (size_t i = 0; i < kStampShape.size(); ++i) {
    const char c = line[i], shape = kStampShape[i];
    const bool ok = shape == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                                 : shape == '+' ? (c == '+' || c == '-') : c == shape;
    if (!ok) return std::nullopt;
  }
  DoorLogLine parsed;
  parsed.Stamp = std::string(line.substr(0, kStampShape.size()));
  std::string_view rest = line.substr(kStampShape.size());
  if (rest.empty() || rest[0] != ' ') return std::nullopt;
  rest.remove_prefix(1);
  const size_t open = rest.find('['), close = rest.find("] node ");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return std::nullopt;
  parsed.Program = std::string(rest.substr(0, open));
  const std::string pid(rest.substr(open + 1, close - open - 1));
  if (pid.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  parsed.Pid = std::stol(pid);
  rest.remove_prefix(close + 7);
  const size_t colon = rest.find(": ");
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  const std::string node(rest.substr(0, colon));
  if (node.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  parsed.Node = std::stoi(node);
  parsed.Body = std::string(rest.substr(colon + 2));
  return parsed;
}

// True when body is want followed by " used=<minutes>m<two-digit seconds>s".
inline bool EndBodyIs(std::string_view body, std::string_view want) {
  if (body.substr(0, want.size()) != want) return false;
  std::string_view used = body.substr(want.size());
  if (used.substr(0, 6) != " used=") return false;
  used.remove_prefix(6);
  const size_t m = used.find('m');
  if (m == 0 || m == std::string_view::npos || used.size() != m + 4 || used.back() != 's') return false;
  for (size_t i = 0; i < used.size() - 1; ++i)
    if (i != m && !std::isdigit(static_cast<unsigned char>(used[i]))) return false;
  return true;
}

// The lines of the log's file, as written.
inline std::vector<std::string> LogLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Lines joined again, for a failure's message.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}
