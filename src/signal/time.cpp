/*
 * Converts between RFC 3339 text and milliseconds since 1970 using integer arithmetic alone.
 * parse_rfc3339_ms splits the text into date, clock and offset, checks each piece through num and
 * counts days with days_from_civil; format_ms runs the day count backwards and writes UTC.
 */
#include "signal/time.h"

#include <cstdio>
#include <string>

#include "platform/text.h"

namespace vorlo::signal::time {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (March-based years).
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    // January and February count to the previous year, which puts the leap day at the end of a
    // year. For 2000-03-01, era is 5 and doe 0, so the result is 5 * 146097 - 719468 = 11017.
    y -= m <= 2 ? 1 : 0;
    // The adjustment makes the division round down for negative years as well.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Splits at every `sep`; fails unless there are exactly `n` pieces.
template <size_t N>
bool split_exact(std::string_view s, char sep, std::string_view (&out)[N]) {
    size_t k = 0;
    for (;;) {
        size_t at = s.find(sep);
        // The test precedes the write, so a surplus piece fails instead of landing past the end of
        // `out`. Empty pieces count as pieces.
        if (k == N) return false;
        out[k++] = s.substr(0, at);
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return k == N;
}

}  // namespace

// The width must match exactly, so a missing leading zero, a sign or a space fails. Overflow is
// not checked, but up to 18 digits fit.
std::optional<int64_t> num(std::string_view text, size_t width) {
    if (text.size() != width) return std::nullopt;
    int64_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
    }
    return v;
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view text) {
    std::string_view s = trim_ws(text);
    const size_t cut = s.find_first_of(" Tt");
    if (cut == std::string_view::npos) return std::nullopt;
    std::string_view date = s.substr(0, cut);
    std::string_view rest = s.substr(cut + 1);
    if (rest.empty()) return std::nullopt;

    int64_t offset_s = 0;
    std::string_view clock;
    if (rest.back() == 'Z' || rest.back() == 'z') {
        clock = rest.substr(0, rest.size() - 1);
    } else {
        // The date has already been cut off, so its hyphens cannot be taken for the sign of the
        // offset.
        const size_t sign_at = rest.find_last_of("+-");
        if (sign_at == std::string_view::npos) return std::nullopt;
        clock = rest.substr(0, sign_at);
        std::string_view off = rest.substr(sign_at + 1);
        const size_t colon = off.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        auto oh = num(off.substr(0, colon), 2);
        auto om = num(off.substr(colon + 1), 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // The offset is subtracted from the local time later: 12:00 at +02:00 becomes 10:00 UTC.
        offset_s = *oh * 3600 + *om * 60;
        if (rest[sign_at] == '-') offset_s = -offset_s;
    }

    std::string_view dp[3];
    if (!split_exact(date, '-', dp)) return std::nullopt;
    auto year = num(dp[0], 4), month = num(dp[1], 2), day = num(dp[2], 2);
    if (!year || !month || !day) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

    std::string_view main = clock, fraction;
    if (const size_t dot = clock.find('.'); dot != std::string_view::npos) {
        main = clock.substr(0, dot);
        fraction = clock.substr(dot + 1);
    }
    std::string_view cp[3];
    if (!split_exact(main, ':', cp)) return std::nullopt;
    auto hh = num(cp[0], 2), mm = num(cp[1], 2), ss = num(cp[2], 2);
    // Second 60 is accepted for leap seconds and counts as the first second of the next minute.
    if (!hh || !mm || !ss || *hh > 23 || *mm > 59 || *ss > 60) return std::nullopt;

    int64_t ms = 0;
    for (size_t i = 0; i < fraction.size(); ++i) {
        const char ch = fraction[i];
        if (ch < '0' || ch > '9') return std::nullopt;
        // Digits after the third are checked but dropped, not rounded: ".5" gives 500 and ".1239"
        // gives 123.
        if (i < 3) ms += (ch - '0') * (i == 0 ? 100 : i == 1 ? 10 : 1);
    }

    const int64_t days = days_from_civil(*year, *month, *day);
    const int64_t secs = days * 86400 + *hh * 3600 + *mm * 60 + *ss - offset_s;
    const int64_t out = secs * 1000 + ms;
    // Times before 1970 are refused, so the result also fits format_ms's unsigned argument.
    if (out < 0) return std::nullopt;
    return out;
}

std::string format_ms(uint64_t ms) {
    const int64_t total_s = static_cast<int64_t>(ms / 1000);
    const int64_t milli = static_cast<int64_t>(ms % 1000);
    // The shift moves day 0 to the start of a 400-year era in March. Day 11016 gives z 730484, era
    // 4, doe 146096, yoe 399 and doy 365, which ends as 2000-02-29.
    int64_t z = total_s / 86'400 + 719'468;
    const int64_t sod = total_s % 86'400;
    const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const int64_t doe = z - era * 146'097;
    const int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    // January and February were counted to the year before, so the calendar year is one higher.
    if (m <= 2) ++y;
    char buf[128];
    // Zero padding and a fixed three-digit fraction make texts with four-digit years sort in time
    // order.
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                  static_cast<long long>(sod % 60), static_cast<long long>(milli));
    return buf;
}

}  // namespace vorlo::signal::time
