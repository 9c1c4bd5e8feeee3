/// @file
/// Text helpers shared by the whole kit, and the number-reading rule every
/// reader of numbers in text uses. None of them waits or ends the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <portico/door/setup/state.h>
#include <portico/export.h>

namespace portico {
PORTICO_PUBLIC_BEGIN

/// What ReadNumber() made of a text. The number-reading rule: optional leading
/// blanks, an optional sign, then decimal digits or "$" and hexadecimal
/// digits, nothing after them, and a value that fits 32 signed bits. Anything
/// else is invalid and reads as 0.
struct NumberReading {
  int32_t Value = 0;   ///< the number; 0 when invalid
  bool Valid = false;  ///< the text followed the rule
};
/// Reads a number from text by the rule above.
NumberReading ReadNumber(std::string_view text);

/// Cuts text at the first delimiter: returns the part before it and leaves
/// the part after it in text (the whole text, and text emptied, when there is
/// no delimiter).
Text SplitFirst(char delimiter, Text& text);
/// Text without its leading blanks, the rest kept whole, however long.
Text TrimLeft(std::string_view text);
/// Text without its trailing blanks, the rest kept whole, however long.
Text TrimRight(std::string_view text);
/// Text without leading and trailing blanks, the rest kept whole, however long.
Text Trim(std::string_view text);
/// The length text shows on screen: every character of it, less three for
/// each "|" (a pipe code), and never less than 0 (a text with more "|" than
/// the codes' characters, such as "|" alone, shows 0).
size_t VisibleLength(std::string_view text);
/// Text with a-z in upper case, kept whole however long; other characters as
/// they are.
Text UpperCase(std::string_view text);
/// Text with A-Z in lower case, kept whole however long; other characters as
/// they are.
Text LowerCase(std::string_view text);
/// A number as decimal text.
Text IntToText(int32_t value);  // the DOS flavour passes 16-bit values
/// An unsigned number as decimal text.
Text UnsignedToText(uint16_t value);
/// A number read by the rule above; 0 when the text does not follow it.
int32_t TextToInt(std::string_view text);

PORTICO_PUBLIC_END
}  // namespace portico
