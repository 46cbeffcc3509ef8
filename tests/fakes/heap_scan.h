#pragma once
// Counts where a byte pattern stands in this process's writable private
// memory (heap and anonymous mappings, the other threads' stacks among them;
// the main thread's stack left out). Pages are read
// through /proc/self/mem, so freed or poisoned memory is read without the
// sanitizer stepping in; huge reserved regions (sanitizer shadow) are
// skipped.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::fakes {

namespace detail {

// Counts the places where any of `pieces` (offset, length into the plain
// pattern) stands. `masked` is the pattern with every byte XORed with
// `mask`, so the caller needs no plain copy of it; the plain pattern exists
// only in the scan's own buffer, which lies outside what it scans.
inline size_t count_pieces(std::string_view masked, unsigned char mask,
                           const std::vector<std::pair<size_t, size_t>>& pieces) {
    constexpr uint64_t kMaxRegion = uint64_t{1} << 32;
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            std::istringstream in(line);
            std::string range, perms, offset, dev, inode, name;
            in >> range >> perms >> offset >> dev >> inode;
            std::getline(in, name);
            name.erase(0, name.find_first_not_of(' '));
            if (perms.size() < 4 || perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p') continue;
            if (!name.empty() && name != "[heap]") continue;  // files, stack, vdso
            const auto dash = range.find('-');
            const uint64_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
            const uint64_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
            if (hi - lo > kMaxRegion) continue;
            regions.emplace_back(lo, hi);
        }
    }
    if (masked.empty() || pieces.empty()) return 0;
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t longest = 0;
    for (auto [at, n] : pieces) longest = std::max(longest, n);
    constexpr size_t kChunk = 1 << 20;
    const size_t overlap = longest - 1;
    const size_t cap = kChunk + overlap + masked.size();
    void* mem = ::mmap(nullptr, cap, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
        ::close(fd);
        return 0;
    }
    char* buf = static_cast<char*>(mem);
    char* plain = buf + kChunk + overlap;
    for (size_t i = 0; i < masked.size(); ++i)
        plain[i] = static_cast<char>(static_cast<unsigned char>(masked[i]) ^ mask);
    const uint64_t own_lo = reinterpret_cast<uintptr_t>(buf), own_hi = own_lo + cap;
    std::vector<std::pair<uint64_t, uint64_t>> parts;
    for (auto [lo, hi] : regions) {
        if (own_hi <= lo || hi <= own_lo) {
            parts.emplace_back(lo, hi);
            continue;
        }
        if (lo < own_lo) parts.emplace_back(lo, own_lo);
        if (own_hi < hi) parts.emplace_back(own_hi, hi);
    }
    size_t hits = 0;
    for (auto [lo, hi] : parts) {
        size_t carried = 0;
        for (uint64_t at = lo; at < hi;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(hi - at, kChunk));
            const ssize_t got = ::pread(fd, buf + carried, n, static_cast<off_t>(at));
            if (got <= 0) break;
            const std::string_view view(buf, carried + static_cast<size_t>(got));
            for (auto [from, len] : pieces) {
                const std::string_view pattern(plain + from, len);
                // A hit wholly inside the carried bytes was counted last time.
                for (size_t p = view.find(pattern); p != std::string_view::npos;
                     p = view.find(pattern, p + 1))
                    if (p + len > carried) ++hits;
            }
            carried = std::min(overlap, view.size());
            std::memmove(buf, buf + view.size() - carried, carried);
            at += static_cast<uint64_t>(got);
        }
    }
    ::munmap(mem, cap);
    ::close(fd);
    return hits;
}

}  // namespace detail

// A secret of `length` letters and digits drawn from `seed`, made in its
// masked form (every byte XORed with `mask`), so no plain copy of any part
// of it stands in memory before the test hands it over. Not periodic, so a
// piece of it found in memory is a copy of that piece.
inline std::string masked_secret(size_t length, unsigned char mask, uint64_t seed) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    uint64_t x = seed | 1;
    for (size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out.push_back(static_cast<char>(kAlphabet[x % (sizeof kAlphabet - 1)] ^ mask));
    }
    return out;
}

// Where the whole pattern stands (see detail::count_pieces for `masked`).
inline size_t count_in_memory(std::string_view masked, unsigned char mask) {
    return detail::count_pieces(masked, mask, {{0, masked.size()}});
}

// Where any part of the pattern stands: the pattern cut into consecutive
// pieces of `piece` bytes (the last one ending at the pattern's end), so a
// fragment of twice that length or more is always found.
inline size_t count_fragments_in_memory(std::string_view masked, unsigned char mask,
                                        size_t piece = 16) {
    std::vector<std::pair<size_t, size_t>> pieces;
    if (masked.size() <= piece) return count_in_memory(masked, mask);
    for (size_t at = 0; at + piece <= masked.size(); at += piece) pieces.emplace_back(at, piece);
    if (masked.size() % piece != 0) pieces.emplace_back(masked.size() - piece, piece);
    return detail::count_pieces(masked, mask, pieces);
}

}  // namespace vorlo::fakes
