// Build step: turns a front-end build folder into one C++ source holding
// every file Brotli-compressed, a perfect-hash lookup table, and the
// SHA-256 sources of the scripts for the content security policy.
//
//   embed_assets <dist-dir> <output.cpp> <qualified::function_name>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/webview/asset_hash.h"
#include "platform/webview/policy.h"

namespace fs = std::filesystem;
using namespace vorlo::webview;

namespace {

struct Item {
    std::string key;
    std::string raw;
    std::string packed;
    std::string type;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
    return ss.str();
}

std::string compress(const std::string& raw) {
    size_t cap = BrotliEncoderMaxCompressedSize(raw.size());
    if (cap == 0) cap = raw.size() + 1024;
    std::string out(cap, '\0');
    size_t size = cap;
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, raw.size(),
                               reinterpret_cast<const uint8_t*>(raw.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

bool ends_with(const std::string& s, const std::string& suf) {
    return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0;
}

std::string content_type(const std::string& key, const std::string& raw) {
    // Images by their content, everything else by extension.
    if (raw.size() >= 12 && raw.compare(0, 4, "RIFF") == 0 && raw.compare(8, 4, "WEBP") == 0)
        return "image/webp";
    if (raw.size() >= 8 && raw.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
    if (raw.size() >= 3 && raw.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
    if (raw.size() >= 6 && (raw.compare(0, 6, "GIF87a") == 0 || raw.compare(0, 6, "GIF89a") == 0))
        return "image/gif";
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html"},        {".htm", "text/html"},    {".js", "text/javascript"},
        {".mjs", "text/javascript"},   {".css", "text/css"},     {".json", "application/json"},
        {".svg", "image/svg+xml"},     {".ico", "image/x-icon"}, {".webp", "image/webp"},
        {".png", "image/png"},         {".woff2", "font/woff2"}, {".woff", "font/woff"},
        {".wasm", "application/wasm"}, {".txt", "text/plain"},   {".map", "application/json"},
    };
    for (auto& [ext, type] : kTypes)
        if (ends_with(key, ext)) return type;
    return "application/octet-stream";
}

// A C string literal of arbitrary bytes (three-digit octal escapes, so a
// following digit is never taken into the escape).
void write_literal(std::ostream& os, const std::string& bytes) {
    os << '"';
    size_t col = 0;
    for (unsigned char c : bytes) {
        if (col >= 100) {
            os << "\"\n    \"";
            col = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            os << static_cast<char>(c);
            col += 1;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            os << buf;
            col += 4;
        }
    }
    os << '"';
}

std::string quoted(const std::string& s) {
    std::ostringstream os;
    write_literal(os, s);
    return os.str();
}

// Hash and displace: buckets of about five keys, biggest first, each given
// the first displacement pair that puts all its keys on free slots.
bool build_table(const std::vector<Item>& items, uint64_t seed, uint32_t buckets,
                 std::vector<uint32_t>& disps, std::vector<int>& slot_of) {
    const uint32_t n = static_cast<uint32_t>(items.size());
    std::vector<AssetKeyHash> hs;
    for (auto& it : items) hs.push_back(asset_key_hash(it.key, seed));
    std::vector<std::vector<uint32_t>> groups(buckets);
    for (uint32_t i = 0; i < n; ++i) groups[hs[i].g % buckets].push_back(i);
    std::vector<uint32_t> order(buckets);
    for (uint32_t b = 0; b < buckets; ++b) order[b] = b;
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return groups[a].size() > groups[b].size(); });
    disps.assign(2 * buckets, 0);
    slot_of.assign(n, -1);
    std::vector<bool> used(n, false);
    for (uint32_t b : order) {
        auto& g = groups[b];
        if (g.empty()) continue;
        bool placed = false;
        for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                std::vector<uint32_t> slots;
                bool ok = true;
                for (uint32_t k : g) {
                    uint32_t s = asset_slot(hs[k], d1, d2, n);
                    if (used[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
                        ok = false;
                        break;
                    }
                    slots.push_back(s);
                }
                if (!ok) continue;
                for (size_t i = 0; i < g.size(); ++i) {
                    used[slots[i]] = true;
                    slot_of[g[i]] = static_cast<int>(slots[i]);
                }
                disps[2 * b] = d1;
                disps[2 * b + 1] = d2;
                placed = true;
            }
        }
        if (!placed) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: embed_assets <dist-dir> <output.cpp> <qualified::function>\n";
        return 2;
    }
    try {
        const fs::path dir = argv[1];
        const fs::path out_path = argv[2];
        const std::string qualified = argv[3];
        const auto sep = qualified.rfind("::");
        const std::string ns = sep == std::string::npos ? "" : qualified.substr(0, sep);
        const std::string fn = sep == std::string::npos ? qualified : qualified.substr(sep + 2);

        std::vector<Item> items;
        for (auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            Item it;
            it.key = "/" + fs::relative(e.path(), dir).generic_string();
            it.raw = read_all(e.path());
            it.packed = compress(it.raw);
            it.type = content_type(it.key, it.raw);
            items.push_back(std::move(it));
        }
        std::sort(items.begin(), items.end(), [](auto& a, auto& b) { return a.key < b.key; });
        if (items.empty()) throw std::runtime_error("no files in " + dir.string());

        std::vector<std::string> global;
        std::map<std::string, std::vector<std::string>> documents;
        for (auto& it : items) {
            if (ends_with(it.key, ".js") || ends_with(it.key, ".mjs"))
                global.push_back(sha256_source(it.raw));
            if (ends_with(it.key, ".html")) {
                auto& list = documents[it.key];
                for (auto& s : inline_scripts(it.raw)) list.push_back(sha256_source(s));
            }
        }
        std::sort(global.begin(), global.end());

        const uint32_t buckets = static_cast<uint32_t>((items.size() + 4) / 5);
        std::vector<uint32_t> disps;
        std::vector<int> slot_of;
        uint64_t seed = 1;
        while (!build_table(items, seed, buckets, disps, slot_of)) {
            if (++seed > 10000) throw std::runtime_error("no perfect hash found");
        }
        std::vector<const Item*> by_slot(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            by_slot[static_cast<size_t>(slot_of[i])] = &items[i];

        std::ostringstream os;
        os << "// Generated by embed_assets from the front-end build. Do not edit.\n"
              "#include \"platform/webview/assets.h\"\n\nnamespace {\n\n";
        for (size_t i = 0; i < by_slot.size(); ++i) {
            os << "// " << by_slot[i]->key << "\nconst char kData" << i << "[] =\n    ";
            write_literal(os, by_slot[i]->packed);
            os << ";\n\n";
        }
        os << "const vorlo::webview::AssetEntry kEntries[] = {\n";
        for (size_t i = 0; i < by_slot.size(); ++i) {
            os << "    {" << quoted(by_slot[i]->key)
               << ", reinterpret_cast<const unsigned char*>(kData" << i << "), "
               << by_slot[i]->packed.size() << ", " << by_slot[i]->raw.size() << ", "
               << quoted(by_slot[i]->type) << "},\n";
        }
        os << "};\n\nconst uint32_t kDisplacements[] = {";
        for (size_t i = 0; i < disps.size(); ++i) os << (i ? ", " : "") << disps[i];
        os << "};\n\nconst char* const kGlobalHashes[] = {";
        for (auto& h : global) os << "\n    " << quoted(h) << ",";
        if (global.empty()) os << "nullptr";
        os << "};\n\n";
        size_t d = 0;
        for (auto& [path, hashes] : documents) {
            os << "const char* const kDocHashes" << d++ << "[] = {";
            for (auto& h : hashes) os << "\n    " << quoted(h) << ",";
            if (hashes.empty()) os << "nullptr";
            os << "};\n";
        }
        os << "\nconst vorlo::webview::DocumentHashes kDocuments[] = {\n";
        d = 0;
        for (auto& [path, hashes] : documents) {
            os << "    {" << quoted(path) << ", kDocHashes" << d++ << ", " << hashes.size()
               << "},\n";
        }
        if (documents.empty()) os << "    {\"\", nullptr, 0},\n";
        os << "};\n\n}  // namespace\n\n";
        if (!ns.empty()) os << "namespace " << ns << " {\n\n";
        os << "const vorlo::webview::AssetTable& " << fn << "() {\n"
           << "    static const vorlo::webview::AssetTable table{" << seed << "ULL, kEntries, "
           << items.size() << ", kDisplacements, " << buckets << ", kGlobalHashes, "
           << global.size() << ", kDocuments, " << documents.size() << "};\n    return table;\n}\n";
        if (!ns.empty()) os << "\n}  // namespace " << ns << "\n";

        const std::string text = os.str();
        fs::create_directories(out_path.parent_path());
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write " + out_path.string());
    } catch (const std::exception& e) {
        std::cerr << "embed_assets: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
