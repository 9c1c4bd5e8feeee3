#include <portico/door/output/text.h>

#include <charconv>

namespace portico {

NumberReading ReadNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return {};
  // The magnitude may be one past INT32_MAX for the most negative value.
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return {};
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (magnitude > 0x80000000ull) return {};
  }
  if (!negative && magnitude > 0x7FFFFFFFull) return {};
  const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return {static_cast<int32_t>(value), true};
}

int32_t TextToInt(std::string_view text) { return ReadNumber(text).Value; }

Text SplitFirst(char delimiter, Text& text) {
  const size_t p = text.find(delimiter);
  if (p == Text::npos) {
    Text whole = std::move(text);
    text.clear();
    return whole;
  }
  Text first = text.substr(0, p);
  text.erase(0, p + 1);
  return first;
}

Text TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return Text(text.substr(i));
}

Text TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return Text(text.substr(0, n));
}

Text Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

size_t VisibleLength(std::string_view text) {
  size_t pipes = 0;
  for (const char c : text)
    if (c == '|') ++pipes;
  // Three characters hidden for each pipe, but no more than the text has.
  const size_t hidden = pipes * 3;
  return hidden >= text.size() ? 0 : text.size() - hidden;
}

Text UpperCase(std::string_view text) {
  Text out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

Text LowerCase(std::string_view text) {
  Text out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Text IntToText(int32_t value) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Text(buf, r.ptr);
}

Text UnsignedToText(uint16_t value) {
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Text(buf, r.ptr);
}

}  // namespace portico
