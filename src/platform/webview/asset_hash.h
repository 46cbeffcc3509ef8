#pragma once
// The key hash of the embedded asset table. The generator and the run-time
// lookup both include this header, so the two can never disagree.
#include <cstdint>
#include <string_view>

namespace vorlo::webview {

struct AssetKeyHash {
    uint32_t g;   // picks the displacement bucket
    uint32_t f1;  // base slot
    uint32_t f2;  // slot step
};

inline uint64_t asset_mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline AssetKeyHash asset_key_hash(std::string_view key, uint64_t seed) {
    uint64_t h = 0xcbf29ce484222325ULL ^ seed;
    for (unsigned char c : key) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    const uint64_t a = asset_mix64(h);
    const uint64_t b = asset_mix64(a + 0x9e3779b97f4a7c15ULL);
    return {static_cast<uint32_t>(a >> 32), static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
}

// Slot of a key in a table of `n` entries, for the bucket's displacement pair.
inline uint32_t asset_slot(const AssetKeyHash& h, uint32_t d1, uint32_t d2, uint32_t n) {
    return static_cast<uint32_t>((uint64_t{h.f1} + uint64_t{d1} * h.f2 + d2) % n);
}

}  // namespace vorlo::webview
