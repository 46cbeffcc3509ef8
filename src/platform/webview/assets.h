#pragma once
// The front-end compiled into the executable: every file of the build
// output, Brotli-compressed, in a read-only table with a constant-time
// (perfect-hash) lookup, plus the script hashes the security policy needs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace vorlo::webview {

struct AssetEntry {
    const char* path;           // "/index.html", "/assets/index-abc.js"
    const unsigned char* data;  // Brotli stream
    size_t size;
    size_t raw_size;
    const char* content_type;
};

struct DocumentHashes {
    const char* path;
    const char* const* hashes;  // "'sha256-…'" sources of the inline scripts
    size_t count;
};

// The generated table. `displacements` holds one (d1, d2) pair per bucket.
struct AssetTable {
    uint64_t seed;
    const AssetEntry* entries;
    uint32_t count;
    const uint32_t* displacements;  // 2 × buckets
    uint32_t buckets;
    const char* const* global_hashes;  // sorted by text
    size_t global_hash_count;
    const DocumentHashes* documents;
    size_t document_count;
};

// The front-end of this build (web/dist, or a placeholder page when the
// front-end was not built when the project was configured).
const AssetTable& embedded_assets();

struct ServedAsset {
    std::string key;   // the table key that matched
    std::string body;  // uncompressed
    std::string content_type;
    std::optional<std::string> csp;  // set for HTML documents
};

class Assets {
  public:
    Assets(const AssetTable& table, std::string base_policy);

    const AssetEntry* find(std::string_view key) const;
    // Uncompressed bytes of one asset, or nullopt when absent.
    std::optional<std::string> get(std::string_view key) const;
    std::vector<std::string_view> paths() const;
    // The global hashes followed by the document's own.
    std::vector<std::string> hashes_for(std::string_view document) const;

    // Answers a request path: drop one trailing "/", percent-decode, then
    // the path, path + ".html", path + "/index.html" and finally
    // "/index.html". Error: "asset not found: {path}".
    Result<ServedAsset> serve(std::string_view request_path) const;

  private:
    const AssetTable& t_;
    std::string base_policy_;
};

// Percent-decodes; invalid UTF-8 in the result becomes U+FFFD.
std::string percent_decode_lossy(std::string_view s);

// Decompresses one Brotli stream of known size; nullopt when corrupt.
std::optional<std::string> brotli_decode(const unsigned char* data, size_t size, size_t raw_size);

}  // namespace vorlo::webview
