#pragma once
// Number and UTF-8 text helpers shared by error codes, CSV cells and readers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo {

// Shortest decimal that reads back to the same double, in plain notation:
// "0.1", "5", "1000", "0.000001", never "5.0" or "1e16". Non-finite values
// give "NaN", "inf" and "-inf".
std::string num_text(double v);

// printf's "%.*f" and "%.*g" as the "C" locale writes them, whatever the
// process locale: the decimal point is always ".".
std::string fixed_text(double v, int decimals);
std::string general_text(double v, int precision);
// strtod as in the "C" locale, whatever the process locale.
double c_strtod(const char* s, char** end);

// An optional "+" and decimal digits fitting 64 bits; nullopt otherwise.
std::optional<uint64_t> parse_u64(std::string_view text);

// "{lo}–{hi}" with the en dash, as ranges appear in error codes.
std::string range_text(double lo, double hi);

// Removes Unicode White_Space from both ends.
std::string_view trim_ws(std::string_view s);
std::string trim_ws_copy(std::string_view s);

// Number of code points; invalid bytes count one each.
size_t codepoint_count(std::string_view s);

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool utf8_valid(std::string_view s);
// Every byte that is not part of a valid sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s);

// Drops control characters (C0, DEL and C1).
std::string strip_controls(std::string_view s);
// The first `n` code points of the text (invalid bytes count one each).
std::string_view first_codepoints(std::string_view s, size_t n);

// ASCII-only case helpers (symbols, kinds).
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Hex of bytes, lower case.
std::string hex_lower(std::string_view bytes);

}  // namespace vorlo
