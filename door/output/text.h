// Text helpers shared by the whole kit, and the number-reading rule every
// reader of numbers in text uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/setup/state.h"

// The number-reading rule: optional leading blanks, an optional sign, then
// decimal digits or "$" and hexadecimal digits, nothing after them, and a value
// that fits 32 signed bits. Anything else is invalid and reads as 0.
struct NumberReading {
  int32_t Value = 0;
  bool Valid = false;
};
NumberReading ReadNumber(std::string_view text);

Text SplitFirst(char delimiter, Text& text);
Text TrimLeft(std::string_view text);
Text TrimRight(std::string_view text);
Text Trim(std::string_view text);
uint8_t VisibleLength(std::string_view text);
Text UpperCase(std::string_view text);
Text LowerCase(std::string_view text);
Text IntToText(int32_t value);  // the DOS flavour passes 16-bit values
Text UnsignedToText(uint16_t value);
int32_t TextToInt(std::string_view text);
