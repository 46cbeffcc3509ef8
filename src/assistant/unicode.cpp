#include "assistant/unicode.h"

#include <locale.h>
#include <wctype.h>

namespace vorlo::assistant::uni {

namespace {

locale_t utf8_locale() {
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        return l;
    }();
    return loc;
}

}  // namespace

char32_t decode(std::string_view s, size_t pos, size_t& len) {
    const auto b = static_cast<unsigned char>(s[pos]);
    len = 1;
    if (b < 0x80) return b;
    size_t n = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) {
        n = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4;
        cp = b & 0x07;
    } else {
        return b;
    }
    if (pos + n > s.size()) return b;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[pos + k]);
        if ((c & 0xC0) != 0x80) return b;
        cp = (cp << 6) | (c & 0x3F);
    }
    len = n;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    auto l = utf8_locale();
    return l && iswalpha_l(static_cast<wint_t>(c), l);
}

bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    auto l = utf8_locale();
    // Letters and digits together: what is alphanumeric but not a letter.
    return l && iswalnum_l(static_cast<wint_t>(c), l) && !iswalpha_l(static_cast<wint_t>(c), l);
}

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    auto l = utf8_locale();
    return l && iswupper_l(static_cast<wint_t>(c), l);
}

bool is_lower(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    auto l = utf8_locale();
    return l && iswlower_l(static_cast<wint_t>(c), l);
}

std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto l = utf8_locale();
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        const char32_t cp = decode(s, i, n);
        if (n == 1 && cp >= 0x80) {
            out += s[i];  // an invalid byte stays as it is
        } else if (cp < 0x80) {
            out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
        } else {
            append_utf8(out,
                        l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), l)) : cp);
        }
        i += n;
    }
    return out;
}

}  // namespace vorlo::assistant::uni
