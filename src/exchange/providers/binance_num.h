#pragma once
// Number and symbol helpers shared by the Binance readers and builders.
#include <optional>
#include <string_view>

#include "platform/json_value.h"

namespace vorlo::binance {

// A Binance symbol as this client accepts it anywhere near a request:
// 1 to 32 ASCII upper-case letters and digits.
bool valid_symbol(std::string_view s);

// Text to double with no trimming: optional sign, digits, optional fraction,
// optional exponent. Anything else (blanks included) gives none, and so does
// a value too large for a double; one too small reads as zero.
std::optional<double> strict_number(std::string_view s);

// Finite number or numeric string (the string trimmed of white space first
// when asked).
std::optional<double> number_or_text(const json::Value& v, bool trim);

// Tolerant read for open-order rows and trigger prices: a number, or a
// trimmed numeric string; zero, infinite or NaN counts as absent.
std::optional<double> tolerant_number(const json::Value* v);

// Lenient decimal text (filters, account amounts): leading/trailing blanks
// allowed; none when it does not read.
std::optional<double> decimal_text(std::string_view s);

}  // namespace vorlo::binance
