#include "platform/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "platform/numeric_locale.h"

namespace vorlo {

std::optional<uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string num_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc{}) return "NaN";
    return std::string(buf, r.ptr);
}

namespace {

std::string chars_text(double v, std::chars_format format, int precision) {
    // Room for the 309 digits of the largest double and the decimals asked for.
    std::string out(330 + static_cast<size_t>(std::max(precision, 0)), '\0');
    auto r = std::to_chars(out.data(), out.data() + out.size(), v, format, precision);
    if (r.ec != std::errc{}) return "nan";
    out.resize(static_cast<size_t>(r.ptr - out.data()));
    return out;
}

}  // namespace

std::string fixed_text(double v, int decimals) {
    return chars_text(v, std::chars_format::fixed, decimals);
}

std::string general_text(double v, int precision) {
    return chars_text(v, std::chars_format::general, precision);
}

double c_strtod(const char* s, char** end) {
    return strtod_l(s, end, c_locale());
}

std::string range_text(double lo, double hi) {
    return num_text(lo) + "\u2013" + num_text(hi);
}

namespace {

// Decodes one code point at s[i]; returns its length (1 for an invalid byte).
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 2) {
            cp = 0xFFFD;
            return 1;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

bool is_white_space(uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Length of the valid sequence at `i`, or 0.
size_t valid_at(std::string_view s, size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < n; ++k) {
        auto d = static_cast<unsigned char>(s[i + k]);
        if ((d >> 6) != 0x2) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

bool utf8_valid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = valid_at(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = valid_at(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trim_ws(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        uint32_t cp;
        size_t n = decode(s, start, cp);
        if (!is_white_space(cp)) break;
        start += n;
    }
    size_t end = start;
    size_t last_keep = start;
    while (end < s.size()) {
        uint32_t cp;
        size_t n = decode(s, end, cp);
        end += n;
        if (!is_white_space(cp)) last_keep = end;
    }
    return s.substr(start, last_keep - start);
}

std::string trim_ws_copy(std::string_view s) {
    return std::string(trim_ws(s));
}

size_t codepoint_count(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        i += decode(s, i, cp);
        ++n;
    }
    return n;
}

std::string_view first_codepoints(std::string_view s, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < s.size(); ++k) {
        uint32_t cp;
        i += decode(s, i, cp);
    }
    return s.substr(0, i);
}

std::string strip_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = decode(s, i, cp);
        bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
        if (!control) out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::string hex_lower(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

}  // namespace vorlo
