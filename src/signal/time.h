#pragma once
// Timestamps of the product web service and of signals: RFC 3339 texts with
// a mandatory zone, read strictly into milliseconds since the Unix epoch.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::signal::time {

// Milliseconds since 1970-01-01T00:00:00Z, or none when the text is not an
// RFC 3339 date-time with a zone ("Z" or "+hh:mm"), or lies before 1970.
// Accepts "t"/"z" in lower case and a space between date and time; a day
// past the month's end runs on into the next month, a second of 60 counts.
std::optional<int64_t> parse_rfc3339_ms(std::string_view text);

// The value of exactly `width` ASCII digits, else none.
std::optional<int64_t> num(std::string_view text, size_t width);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a Unix-millisecond time (UTC): the form of
// the timestamps this system writes into signals.
std::string format_ms(uint64_t ms);

}  // namespace vorlo::signal::time
