#include "exchange/providers/binance_num.h"

#include <charconv>
#include <cmath>

#include "platform/text.h"

namespace vorlo::binance {
namespace {

// For a text the conversion found out of range: whether it is so because it
// is too large (rather than too small). The text is already checked to be
// digits, an optional fraction and an optional exponent.
bool overflows(std::string_view s) {
    size_t i = 0;
    long long magnitude = 0;  // the value lies near 10 to this power
    while (i < s.size() && s[i] == '0') ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++magnitude;
    if (magnitude == 0 && i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] == '0') ++i, --magnitude;
    }
    while (i < s.size() && s[i] != 'e' && s[i] != 'E') ++i;
    long long exp = 0;
    if (i < s.size()) {
        ++i;
        bool neg = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
        for (; i < s.size(); ++i)
            if (exp < 1000000) exp = exp * 10 + (s[i] - '0');
        if (neg) exp = -exp;
    }
    return magnitude + exp > 0;
}

}  // namespace

bool valid_symbol(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::optional<double> strict_number(std::string_view s) {
    std::string_view rest = s;
    bool neg = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        neg = rest.front() == '-';
        rest.remove_prefix(1);
    }
    // Only digits, one point and an exponent: no "inf", "nan" or hex forms.
    if (rest.empty()) return std::nullopt;
    bool digits = false;
    size_t i = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, digits = true;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, digits = true;
    }
    if (!digits) return std::nullopt;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        size_t start = i;
        while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
        if (i == start) return std::nullopt;
    }
    if (i != rest.size()) return std::nullopt;
    double out = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
    if (p != rest.data() + rest.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large is unreadable (an infinite price or amount means nothing);
        // too small reads as zero.
        if (overflows(rest)) return std::nullopt;
        out = 0;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    if (!std::isfinite(out)) return std::nullopt;
    return neg ? -out : out;
}

std::optional<double> number_or_text(const json::Value& v, bool trim) {
    if (v.is_number()) {
        const double d = v.as_double();
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    if (v.is_string()) return strict_number(trim ? trim_ws(v.s) : std::string_view(v.s));
    return std::nullopt;
}

std::optional<double> tolerant_number(const json::Value* v) {
    if (!v) return std::nullopt;
    auto n = number_or_text(*v, true);
    if (!n || *n == 0 || !std::isfinite(*n)) return std::nullopt;
    return n;
}

std::optional<double> decimal_text(std::string_view s) {
    return strict_number(trim_ws(s));
}

}  // namespace vorlo::binance
