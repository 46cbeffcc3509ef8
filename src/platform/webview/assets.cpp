#include "platform/webview/assets.h"

#include <brotli/decode.h>

#include "platform/webview/asset_hash.h"
#include "platform/webview/policy.h"

namespace vorlo::webview {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces every ill-formed UTF-8 sequence by U+FFFD (one per maximal
// invalid subpart).
std::string utf8_lossy(std::string_view s) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t got = 0;
        while (got < need && j < s.size()) {
            auto d = static_cast<unsigned char>(s[j]);
            unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
            if (d < l || d > h) break;
            ++j;
            ++got;
        }
        if (got == need) {
            out.append(s.substr(i, j - i));
        } else {
            out += kReplacement;
        }
        i = j;
    }
    return out;
}

}  // namespace

std::string percent_decode_lossy(std::string_view s) {
    std::string raw;
    raw.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int a = hex_value(s[i + 1]), b = hex_value(s[i + 2]);
            if (a >= 0 && b >= 0) {
                raw += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        raw += s[i];
    }
    return utf8_lossy(raw);
}

std::optional<std::string> brotli_decode(const unsigned char* data, size_t size, size_t raw_size) {
    std::string out(raw_size, '\0');
    size_t decoded = raw_size;
    if (BrotliDecoderDecompress(size, data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != raw_size)
        return std::nullopt;
    return out;
}

Assets::Assets(const AssetTable& table, std::string base_policy)
    : t_(table), base_policy_(std::move(base_policy)) {}

const AssetEntry* Assets::find(std::string_view key) const {
    if (t_.count == 0 || t_.buckets == 0) return nullptr;
    const AssetKeyHash h = asset_key_hash(key, t_.seed);
    const uint32_t b = h.g % t_.buckets;
    const uint32_t slot =
        asset_slot(h, t_.displacements[2 * b], t_.displacements[2 * b + 1], t_.count);
    const AssetEntry& e = t_.entries[slot];
    return key == e.path ? &e : nullptr;
}

std::optional<std::string> Assets::get(std::string_view key) const {
    const AssetEntry* e = find(key);
    if (!e) return std::nullopt;
    return brotli_decode(e->data, e->size, e->raw_size);
}

std::vector<std::string_view> Assets::paths() const {
    std::vector<std::string_view> out;
    for (uint32_t i = 0; i < t_.count; ++i) out.emplace_back(t_.entries[i].path);
    return out;
}

std::vector<std::string> Assets::hashes_for(std::string_view document) const {
    std::vector<std::string> out(t_.global_hashes, t_.global_hashes + t_.global_hash_count);
    for (size_t i = 0; i < t_.document_count; ++i) {
        if (document == t_.documents[i].path) {
            for (size_t k = 0; k < t_.documents[i].count; ++k)
                out.emplace_back(t_.documents[i].hashes[k]);
        }
    }
    return out;
}

Result<ServedAsset> Assets::serve(std::string_view request_path) const {
    std::string_view p = request_path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = percent_decode_lossy(p);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                      "/index.html"};
    for (const auto& key : candidates) {
        const AssetEntry* e = find(key);
        if (!e) continue;
        auto body = brotli_decode(e->data, e->size, e->raw_size);
        if (!body) return Err{"asset not found: " + path};
        ServedAsset out{key, std::move(*body), e->content_type, std::nullopt};
        // By type, not by name: an ".htm" document is HTML too.
        if (std::string_view(e->content_type) == "text/html")
            out.csp = policy_with_script_hashes(base_policy_, hashes_for(key));
        return out;
    }
    return Err{"asset not found: " + path};
}

}  // namespace vorlo::webview
