#pragma once
// The few Unicode facts the assistant needs: code points of UTF-8 text, the
// White_Space property, letter classes and full lower-casing (through the
// C library's UTF-8 locale, so no table of our own).
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlo::assistant::uni {

// The code point at `pos` and its length in bytes; an invalid byte reads as
// itself with length 1.
char32_t decode(std::string_view s, size_t pos, size_t& len);
void append_utf8(std::string& out, char32_t cp);

bool is_white_space(char32_t cp);
bool is_letter(char32_t cp);
bool is_digit(char32_t cp);
bool is_upper(char32_t cp);
bool is_lower(char32_t cp);
// Unicode lower case of each character (invalid bytes kept).
std::string lower(std::string_view s);

}  // namespace vorlo::assistant::uni
