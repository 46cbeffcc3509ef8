#include "platform/webview/policy.h"

#include <algorithm>
#include <cctype>

#include "platform/crypto.h"

namespace vorlo::webview {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::vector<std::string> split_ws(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// ASCII only: the C library's tolower leaves "I" as it is in a Turkish locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Position of `needle` (lower-case ASCII) in `hay` from `from`, ignoring case.
size_t ifind(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.size() > hay.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// True when the tag text (between "<script" and ">") has a src attribute.
bool has_src_attribute(std::string_view attrs) {
    size_t i = 0;
    while (i < attrs.size()) {
        while (i < attrs.size() &&
               (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/'))
            ++i;
        size_t name_start = i;
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) &&
               attrs[i] != '=' && attrs[i] != '/')
            ++i;
        std::string name;
        for (char c : attrs.substr(name_start, i - name_start)) name += lower(c);
        if (name == "src") return true;
        while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
        if (i < attrs.size() && attrs[i] == '=') {
            ++i;
            while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
                char q = attrs[i++];
                while (i < attrs.size() && attrs[i] != q) ++i;
                if (i < attrs.size()) ++i;
            } else {
                while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
            }
        }
        if (i == name_start) ++i;
    }
    return false;
}

}  // namespace

std::string base_policy(std::string_view service_base) {
    std::string_view base = trim(service_base);
    std::string scheme = "https";
    if (auto p = base.find("://"); p != std::string_view::npos) {
        scheme = std::string(base.substr(0, p));
        base.remove_prefix(p + 3);
    }
    // Keep the authority only; drop any path.
    if (auto p = base.find_first_of("/?#"); p != std::string_view::npos) base = base.substr(0, p);
    std::string connect = "'self'";
    if (!base.empty()) {
        connect += " " + scheme + "://" + std::string(base);
        connect += " " + scheme + "://*." + std::string(base);
    }
    return "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "connect-src " +
           connect + "; object-src 'none'; base-uri 'self'; form-action 'self'";
}

std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes) {
    std::vector<std::pair<std::string, std::vector<std::string>>> directives;
    size_t i = 0;
    while (i <= policy.size()) {
        size_t j = policy.find(';', i);
        if (j == std::string_view::npos) j = policy.size();
        auto words = split_ws(policy.substr(i, j - i));
        if (!words.empty()) {
            std::string name = words.front();
            words.erase(words.begin());
            directives.emplace_back(std::move(name), std::move(words));
        }
        i = j + 1;
    }
    if (hashes.empty()) {
        std::string out;
        for (auto& [name, srcs] : directives) {
            if (!out.empty()) out += "; ";
            out += name;
            for (auto& s : srcs) out += " " + s;
        }
        return out;
    }
    auto it = std::find_if(directives.begin(), directives.end(),
                           [](auto& d) { return d.first == "script-src"; });
    if (it == directives.end()) {
        directives.emplace_back("script-src", std::vector<std::string>{});
        it = directives.end() - 1;
    }
    auto& srcs = it->second;
    if (std::find(srcs.begin(), srcs.end(), "'self'") == srcs.end()) srcs.push_back("'self'");
    for (auto& h : hashes) srcs.push_back(h);
    std::string out;
    for (auto& [name, list] : directives) {
        if (!out.empty()) out += "; ";
        out += name;
        for (auto& s : list) out += " " + s;
    }
    return out;
}

std::string sha256_source(std::string_view bytes) {
    return "'sha256-" + crypto::base64_encode(crypto::sha256(bytes)) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = ifind(html, "<script", pos)) != std::string_view::npos) {
        size_t after = pos + 7;
        if (after < html.size() && !std::isspace(static_cast<unsigned char>(html[after])) &&
            html[after] != '>' && html[after] != '/') {
            pos = after;
            continue;
        }
        // End of the opening tag, skipping quoted attribute values.
        size_t k = after;
        char quote = 0;
        while (k < html.size()) {
            char c = html[k];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++k;
        }
        if (k >= html.size()) break;
        std::string_view attrs = html.substr(after, k - after);
        size_t body_start = k + 1;
        size_t close = ifind(html, "</script", body_start);
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(attrs))
            out.emplace_back(html.substr(body_start, close - body_start));
        pos = close + 8;
    }
    return out;
}

}  // namespace vorlo::webview
