// Formatted output and UTF-8 text. The format's own text goes through the
// pipe-code writer; whatever {fmt} makes of an argument goes out through
// DoorWrite() after every control character in it has been made visible, so
// nothing a caller typed can become a code.
#include <portico/door/output/print.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include <portico/door/output/caller_text.h>
#include <portico/door/output/output.h>
#include <portico/platform/console/console_internal.h>

namespace portico {

namespace {

// The largest width or precision a field is formatted with. Either can come
// from a number the caller typed ("{:{}}" with it as the width), and {fmt}
// makes the whole text in memory: a larger one counts as this, so no number
// costs more than a few pages of padding or digits.
constexpr int kLargestNumber = 65536;

// One field's format, rewritten: short enough to live on the stack.
using FieldFormat = fmt::basic_memory_buffer<char, 64>;

// The code page 437 byte for a character of text: ASCII as it is, else the
// code page's place for it; '?' where it has none, and for the PC's symbols
// whose codes are control characters on the line.
char Cp437Of(char32_t u) {
  if (u < 0x80) return static_cast<char>(u);
  const int c = UnicodeToCp437(u);
  if (c < 0x20 || c == 0x7F) return '?';
  return static_cast<char>(c);
}

// A character shown as text: a control character in the caret form a
// terminal shows for a typed one, everything else as Cp437Of() makes it.
void AppendShown(std::string& out, char32_t u) {
  if (u == kNotUtf8) {
    out += '?';
  } else if (u < 0x20) {
    out += '^';
    out += static_cast<char>(u + 0x40);
  } else if (u == 0x7F) {
    out += "^?";
  } else if (u >= 0x80 && u <= 0x9F) {
    // A C1 control is ESC and a letter in seven bits: CSI is ESC [.
    out += "^[";
    out += static_cast<char>(u - 0x40);
  } else {
    out += Cp437Of(u);
  }
}

// UTF-8 text as it shows, in code page 437: no control character left.
std::string ShownAsText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  ForEachUtf8(utf8, Utf8Faults::PerSubpart, [&](char32_t u) { AppendShown(out, u); });
  MakeCallerTextSafe(out);
  return out;
}

// The value of an integer argument; -1 for any other (which {fmt} refuses
// as a width or precision on its own).
long long IntegerOf(fmt::basic_format_arg<fmt::format_context> arg) {
  return fmt::visit_format_arg(
      [](auto value) -> long long {
        using T = decltype(value);
        if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) {
          // An unsigned value past long long's range is past the limit too.
          if (value > static_cast<T>(kLargestNumber)) return kLargestNumber + 1;
          return static_cast<long long>(value);
        } else {
          return -1;
        }
      },
      arg);
}

// Appends the argument reference id ("" for the next one in order), or the
// number kLargestNumber where it names an integer larger than that.
void AppendReference(FieldFormat& out, std::string_view id, int& nextIndex, fmt::format_args args,
                     bool isNumber) {
  fmt::basic_format_arg<fmt::format_context> arg;
  std::string explicitId;
  if (id.empty()) {
    arg = args.get(nextIndex);
    explicitId = std::to_string(nextIndex++);
    id = explicitId;
  } else if (id.find_first_not_of("0123456789") == std::string_view::npos) {
    int index = 0;
    for (const char d : id) index = std::min(index * 10 + (d - '0'), kLargestNumber);
    arg = args.get(index);
  } else {
    arg = args.get(fmt::string_view(id.data(), id.size()));
  }
  if (isNumber && IntegerOf(arg) > kLargestNumber) {
    fmt::format_to(std::back_inserter(out), "{}", kLargestNumber);
    return;
  }
  out.push_back('{');
  out.append(id);
  out.push_back('}');
}

// One replacement field formatted alone, into out. The field's argument
// references are made explicit ("{}" and "{:{}}" take the next arguments in
// order, as in the whole format), so the field means in isolation what it
// meant in place; widths and precisions are held to kLargestNumber. A field
// {fmt} refuses is shown as it stands.
void FormatField(std::string_view field, int& nextIndex, fmt::format_args args, fmt::memory_buffer& out) {
  const std::string_view inner = field.substr(1, field.size() - 2);
  const size_t colon = inner.find(':');
  const std::string_view id = inner.substr(0, colon);
  FieldFormat alone;
  alone.push_back('{');
  if (id.empty()) fmt::format_to(std::back_inserter(alone), "{}", nextIndex++);
  else alone.append(id);
  if (colon != std::string_view::npos) {
    alone.push_back(':');
    const std::string_view options = inner.substr(colon + 1);
    for (size_t p = 0; p < options.size();) {
      const char c = options[p];
      const size_t close = c == '{' ? options.find('}', p) : std::string_view::npos;
      if (close != std::string_view::npos) {
        AppendReference(alone, options.substr(p + 1, close - p - 1), nextIndex, args, true);
        p = close + 1;
      } else if (c >= '0' && c <= '9') {
        // A run of digits larger than the limit is a width or a precision.
        size_t end = options.find_first_not_of("0123456789", p);
        if (end == std::string_view::npos) end = options.size();
        const std::string_view digits = options.substr(p, end - p);
        long long value = 0;
        for (const char d : digits) value = std::min<long long>(value * 10 + (d - '0'), kLargestNumber + 1);
        if (value > kLargestNumber) fmt::format_to(std::back_inserter(alone), "{}", kLargestNumber);
        else alone.append(digits);
        p = end;
      } else {
        alone.push_back(c);
        ++p;
      }
    }
  }
  alone.push_back('}');
  try {
    fmt::vformat_to(std::back_inserter(out), fmt::string_view(alone.data(), alone.size()), args);
  } catch (const fmt::format_error&) {
    out.clear();
    out.append(field);
  }
}

// Where the format's replacement fields end, found in one pass: a "{" closes
// at the "}" that brings the count of open braces back to what it was before
// it (nested fields of its format options inside). Scanning on from each "{"
// instead would cost the rest of the format for every "{" that never closes.
class FieldEnds {
 public:
  explicit FieldEnds(std::string_view format) {
    std::vector<size_t> open;
    for (size_t p = 0; p < format.size(); ++p) {
      if (format[p] == '{') {
        open.push_back(p);
      } else if (format[p] == '}' && !open.empty()) {
        ends_.push_back({open.back(), p + 1});
        open.pop_back();
      }
    }
    std::sort(ends_.begin(), ends_.end());
  }
  // The length of the field starting with the "{" at start, 0 when it never closes.
  size_t LengthAt(size_t start) const {
    const auto it = std::lower_bound(ends_.begin(), ends_.end(), Span{start, 0});
    return it != ends_.end() && it->Start == start ? it->End - start : 0;
  }

 private:
  struct Span {
    size_t Start, End;
    bool operator<(const Span& other) const { return Start < other.Start; }
  };
  std::vector<Span> ends_;
};

void WriteFormatted(std::string_view format, fmt::format_args args) {
  std::string literal;  // the format's text since the last field, braces unescaped
  auto writeLiteral = [&] {
    if (literal.empty()) return;
    DoorPipeWrite(Cp437FromUtf8(literal));
    literal.clear();
  };
  fmt::memory_buffer formatted;  // one field's text as {fmt} makes it
  const FieldEnds fields(format);
  int nextIndex = 0;
  size_t p = 0;
  while (p < format.size()) {
    const char c = format[p];
    if ((c == '{' || c == '}') && p + 1 < format.size() && format[p + 1] == c) {
      literal += c;
      p += 2;
      continue;
    }
    const size_t length = c == '{' ? fields.LengthAt(p) : 0;
    if (length == 0) {
      // Text, or a brace that starts no field (only a format chosen at run
      // time can hold one): shown as it is.
      literal += c;
      ++p;
      continue;
    }
    writeLiteral();
    formatted.clear();
    FormatField(format.substr(p, length), nextIndex, args, formatted);
    const std::string shown = ShownAsText(std::string_view(formatted.data(), formatted.size()));
    if (!shown.empty()) DoorWrite(shown);
    p += length;
  }
  writeLiteral();
}

}  // namespace

void DoorVPrint(fmt::string_view format, fmt::format_args args) {
  OutputLockGuard guard;
  WriteFormatted(std::string_view(format.data(), format.size()), args);
}

void DoorVPrintLn(fmt::string_view format, fmt::format_args args) {
  OutputLockGuard guard;
  WriteFormatted(std::string_view(format.data(), format.size()), args);
  DoorNewLine();
}

void DoorWriteText(std::string_view utf8) {
  OutputLockGuard guard;
  // A line feed is never part of a longer UTF-8 sequence: the text splits at
  // each one, and a CR just before it belongs to the line end.
  for (;;) {
    const size_t end = utf8.find('\n');
    if (end == std::string_view::npos) {
      if (!utf8.empty()) DoorWrite(ShownAsText(utf8));
      return;
    }
    std::string_view line = utf8.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    DoorWriteLn(ShownAsText(line));
    utf8.remove_prefix(end + 1);
  }
}

Text Cp437FromUtf8(std::string_view utf8) {
  Text out;
  out.reserve(utf8.size());
  ForEachUtf8(utf8, Utf8Faults::PerSubpart, [&](char32_t u) { out += u == kNotUtf8 ? '?' : Cp437Of(u); });
  return out;
}

std::string Utf8FromCp437(std::string_view cp437) { return Cp437ToUtf8(cp437, false); }

}  // namespace portico
