/*
 * Unpacks a gzip-compressed tar stream into files and folders under a destination, reading it once
 * from front to back. The loop in extract_tar_gz takes a 512-byte header, checks it, then passes
 * the stream to the helper that consumes that entry's data and padding, so the next read starts on
 * a header again. Long-name and pax headers only supply a name, held until the next file or folder
 * entry uses it. The first refused entry or short read ends the work with an error; files written
 * before it stay in place.
 */
#include "app/update/tar_gz.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::app::update {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 512;

struct GzCloser {
    void operator()(gzFile_s* f) const { gzclose(f); }
};
using Gz = std::unique_ptr<gzFile_s, GzCloser>;

// Reads exactly n bytes; false on a short read or error.
bool read_exact(gzFile f, char* out, size_t n) {
    // gzread returns an int, so large requests go in pieces of at most 1 MiB. A result of 0 means
    // the data ended early and fails just as -1 does.
    while (n > 0) {
        int got = gzread(f, out, static_cast<unsigned>(std::min<size_t>(n, 1 << 20)));
        if (got <= 0) return false;
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// A field that fills its whole width has no NUL, hence the bound n. The view points into the
// caller's buffer and must be copied before that is read into again.
std::string_view field(const char* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != '\0') ++len;
    return {p, len};
}

// Parses octal digits with optional blanks around them: "0001274 " gives 700. A blank field counts
// as 0, and any other character gives none.
std::optional<uint64_t> octal(const char* p, size_t n) {
    std::string_view s = field(p, n);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return 0;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '7') return std::nullopt;
        if (v > (UINT64_MAX >> 3)) return std::nullopt;
        v = v * 8 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// The sum covers all 512 header bytes as unsigned values, with the checksum's own eight bytes
// counted as blanks.
bool checksum_ok(const std::array<char, kBlock>& h) {
    auto stored = octal(h.data() + 148, 8);
    if (!stored) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? uint64_t{' '} : static_cast<unsigned char>(h[i]);
    return sum == *stored;
}

// A relative path of plain names; none when it is absolute or climbs.
std::optional<fs::path> safe_relative(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // An empty path stands for the destination itself; the caller accepts it for a folder and
    // refuses it for a file.
    if (name.empty() || name == ".") return fs::path{};
    if (name.front() == '/') return std::nullopt;
    fs::path out;
    size_t start = 0;
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        auto part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// The "path" record of a pax header, if any.
std::optional<std::string> pax_path(std::string_view data) {
    std::optional<std::string> path;
    // A record's length counts its own digits, the blank and the line end. In "12 path=a/b\n" len
    // is 12 and sp is 2, so rec is the 8 characters "path=a/b". A later path record replaces an
    // earlier one.
    while (!data.empty()) {
        auto sp = data.find(' ');
        if (sp == std::string_view::npos) break;
        size_t len = 0;
        for (char c : data.substr(0, sp)) {
            if (c < '0' || c > '9') return path;
            len = len * 10 + static_cast<size_t>(c - '0');
        }
        // Without the first test, len - sp - 2 could wrap around to a huge length.
        if (len <= sp + 1 || len > data.size()) return path;
        auto rec = data.substr(sp + 1, len - sp - 2);  // without the line end
        if (rec.starts_with("path=")) path = std::string(rec.substr(5));
        data.remove_prefix(len);
    }
    return path;
}

// Data fills whole blocks, so an entry of 700 bytes takes 1024 in the stream. The rounding cannot
// overflow here: a size of 12 octal digits stays below 2^36.
Status skip(gzFile f, uint64_t size) {
    std::array<char, kBlock> buf{};
    uint64_t padded = (size + kBlock - 1) / kBlock * kBlock;
    for (uint64_t i = 0; i < padded; i += kBlock)
        if (!read_exact(f, buf.data(), kBlock)) return Err{"the package archive is truncated"};
    return {};
}

Result<std::string> read_data(gzFile f, uint64_t size) {
    // The size comes from the archive and sets an allocation, so it is capped at 1 MiB first.
    if (size > (1u << 20)) return Err{"the package archive has an oversized header"};
    std::string data(static_cast<size_t>((size + kBlock - 1) / kBlock * kBlock), '\0');
    if (!read_exact(f, data.data(), data.size())) return Err{"the package archive is truncated"};
    data.resize(static_cast<size_t>(size));
    return data;
}

Status write_file(gzFile f, const fs::path& target, uint64_t size, unsigned mode) {
    // O_EXCL makes a repeated name an error instead of an overwrite. Only the 0755 bits of the
    // mode survive, so 04777 becomes 0755, and 0600 is added so the owner can read and write the
    // file.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    (mode & 0755) | 0600);
    if (fd < 0) return Err{"cannot write " + target.filename().string()};
    std::array<char, 1 << 16> buf{};
    uint64_t left = size;
    bool ok = true;
    while (left > 0 && ok) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        if (!read_exact(f, buf.data(), n)) {
            ::close(fd);
            return Err{"the package archive is truncated"};
        }
        size_t off = 0;
        while (off < n) {
            auto w = ::write(fd, buf.data() + off, n - off);
            if (w <= 0) {
                ok = false;
                break;
            }
            off += static_cast<size_t>(w);
        }
        left -= n;
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
    if (!ok) return Err{"cannot write " + target.filename().string()};
    // For 700 bytes, 700 % 512 is 188 and 324 bytes of padding follow. The outer % gives 0 for an
    // exact multiple.
    uint64_t pad = (kBlock - size % kBlock) % kBlock;
    if (pad > 0 && !read_exact(f, buf.data(), static_cast<size_t>(pad)))
        return Err{"the package archive is truncated"};
    return {};
}

}  // namespace

Status extract_tar_gz(const fs::path& archive, const fs::path& dest) {
    Gz gz(gzopen(archive.c_str(), "rb"));
    if (!gz) return Err{"the package cannot be read"};
    gzbuffer(gz.get(), 1 << 16);
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return Err{"cannot create the staging folder"};

    std::optional<std::string> long_name;
    std::array<char, kBlock> h{};
    for (;;) {
        if (!read_exact(gz.get(), h.data(), kBlock)) return Err{"the package archive is truncated"};
        bool zero = true;
        for (char c : h)
            if (c != 0) {
                zero = false;
                break;
            }
        // This comes before the checksum test because an all-zero block stores 0 but sums to 256
        // from the eight blanks.
        if (zero) return {};  // end of archive
        if (!checksum_ok(h)) return Err{"the package archive is damaged"};
        auto size = octal(h.data() + 124, 12);
        if (!size) return Err{"the package archive is damaged"};
        char type = h[156];
        // A pax header without a path record leaves a name held from an earlier header in force.
        if (type == 'L' || type == 'x') {
            VORLO_ASSIGN_OR_RETURN(auto data, read_data(gz.get(), *size));
            if (type == 'L')
                long_name = std::string(field(data.data(), data.size()));
            else if (auto p = pax_path(data))
                long_name = *p;
            continue;
        }
        if (type == 'g') {
            VORLO_TRY(skip(gz.get(), *size));
            continue;
        }
        std::string name;
        if (long_name) {
            name = std::move(*long_name);
            long_name.reset();
        } else {
            auto prefix = field(h.data() + 345, 155);
            auto base = field(h.data(), 100);
            bool ustar = std::memcmp(h.data() + 257, "ustar", 5) == 0;
            name = ustar && !prefix.empty() ? std::string(prefix) + "/" + std::string(base)
                                            : std::string(base);
        }
        auto rel = safe_relative(name);
        if (!rel) return Err{"the package archive has an entry outside its folder"};
        auto mode = octal(h.data() + 100, 8).value_or(0644);
        if (type == '5') {
            if (!rel->empty()) fs::create_directories(dest / *rel, ec);
            if (ec) return Err{"cannot create a folder of the package"};
            VORLO_TRY(skip(gz.get(), *size));
            continue;
        }
        // NUL is the older mark of a regular file, and '7' is treated as one. Refusing links here
        // means no entry can plant one for a later path to pass through.
        if (type != '0' && type != '\0' && type != '7')
            return Err{"the package archive has an entry that is not a file or folder"};
        if (rel->empty()) return Err{"the package archive is damaged"};
        auto target = dest / *rel;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return Err{"cannot create a folder of the package"};
        VORLO_TRY(write_file(gz.get(), target, *size, static_cast<unsigned>(mode)));
    }
}

}  // namespace vorlo::app::update
