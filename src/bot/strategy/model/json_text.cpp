/*
 * Writes a Json value as text by walking it recursively; compact and pretty output share one
 * writer and differ only in the indent they pass. Numbers are laid out here, while strings go to
 * the JSON library for quoting and escaping. Because compact text is hashed elsewhere, changing a
 * layout rule can change the fingerprint of a configuration that is itself unchanged.
 */
#include "bot/strategy/model/json_text.h"

#include <charconv>
#include <cmath>

namespace vorlo::bot::strategy::model {

std::string real_text(double v) {
    // JSON has no notation for NaN or infinity, and the steps below rely on finding digits and an
    // exponent.
    if (!std::isfinite(v)) return "null";
    // The shortest round-trip digits come from the scientific form
    // "[-]d[.ddd]e±XX"; they are then laid out by magnitude.
    char buf[64];
    // The longest shortest-form double takes 24 characters, so the buffer cannot run out and the
    // error code is not looked at.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    size_t e = s.find('e');
    // Collects the digits without their point: "1.25e+02" gives "125" with exponent 2. With a
    // single digit the 'e' is at index 1 and there is no fraction to add.
    std::string digits(1, s[0]);
    if (e > 1) digits.append(s.substr(2, e - 2));
    int exp = 0;
    std::string_view es = s.substr(e + 1);
    // from_chars does not accept a leading plus sign and would leave exp at 0.
    if (!es.empty() && es.front() == '+') es.remove_prefix(1);
    std::from_chars(es.data(), es.data() + es.size(), exp);

    const int n = static_cast<int>(digits.size());
    const int kk = exp + 1;  // 10^(kk-1) <= |v| < 10^kk
    const int k = kk - n;    // |v| = digits x 10^k
    // Whole values below 1e16: 1500 has digits "15", kk = 4 and k = 2, so two zeros follow and the
    // text is "1500.0". Zero has the digit "0" and exponent 0, which gives "0.0".
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: 12.5 has digits "125" and kk = 2, giving "12" and
        // "5".
        out.append(digits, 0, static_cast<size_t>(kk));
        out += '.';
        out.append(digits, static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // Small values down to 1e-5 stay without an exponent: 0.0002 has kk = -3, so three zeros
        // come before the "2".
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        // The exponent is written without plus sign or padding: 1.5e-07 has kk = -6 and becomes
        // "1.5e-7".
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

namespace {

void write_string(std::string& out, const std::string& s) {
    // Bytes that are not UTF-8 cannot occur in text read from JSON; should
    // one slip in, it is replaced rather than letting the writer fail.
    out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(indent * depth), ' ');
}

void write(std::string& out, const Json& j, int indent, int depth) {
    using T = Json::value_t;
    switch (j.type()) {
        case T::boolean:
            out += j.get<bool>() ? "true" : "false";
            return;
        case T::number_integer:
            out += std::to_string(j.get<int64_t>());
            return;
        case T::number_unsigned:
            out += std::to_string(j.get<uint64_t>());
            return;
        case T::number_float:
            out += real_text(j.get<double>());
            return;
        case T::string:
            write_string(out, j.get_ref<const std::string&>());
            return;
        case T::array: {
            // Settled first, or the pretty form would spread an empty array over two lines.
            if (j.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const auto& e : j) {
                if (!first) out += ',';
                first = false;
                // An indent of 0 means compact and adds no line break. Elements sit one level
                // deeper than the closing bracket.
                if (indent) newline(out, indent, depth + 1);
                write(out, e, indent, depth + 1);
            }
            if (indent) newline(out, indent, depth);
            out += ']';
            return;
        }
        case T::object: {
            if (j.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (const auto& [k, e] : j.items()) {
                if (!first) out += ',';
                first = false;
                if (indent) newline(out, indent, depth + 1);
                write_string(out, k);
                out += indent ? ": " : ":";
                write(out, e, indent, depth + 1);
            }
            if (indent) newline(out, indent, depth);
            out += '}';
            return;
        }
        // Null arrives here, as do the library's binary and discarded types.
        default:
            out += "null";
            return;
    }
}

}  // namespace

std::string compact_text(const Json& j) {
    std::string out;
    write(out, j, 0, 0);
    return out;
}

std::string pretty_text(const Json& j) {
    std::string out;
    write(out, j, 2, 0);
    return out;
}

}  // namespace vorlo::bot::strategy::model
