#include "exchange/venue/protective_ids.h"

#include <cctype>
#include <cstdint>

namespace vorlo::exchange {

std::string mirror_owner(std::string_view bot_id) {
    constexpr size_t kTail = 8;
    std::string tail;
    // The last 8 characters, a multi-byte one counted once.
    size_t start = bot_id.size();
    for (size_t n = 0; n < kTail && start > 0; ++n) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(bot_id[start]) & 0xC0) == 0x80) --start;
    }
    for (size_t i = start; i < bot_id.size(); ++i) {
        const unsigned char ch = static_cast<unsigned char>(bot_id[i]);
        if ((ch & 0xC0) == 0x80) continue;
        tail += std::isalnum(ch) && ch < 0x80 ? static_cast<char>(ch) : 'x';
    }
    return "ps" + std::string(kTail - tail.size(), 'x') + tail;
}

std::string protective_client_id(int64_t ticket, std::string_view owner) {
    return std::string(owner) + std::to_string(ticket);
}

namespace {

constexpr std::string_view kDigits62 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Base-62 digits of the ticket at most: 62^11 > 2^63.
constexpr size_t kMaxTicket62 = 11;
constexpr size_t kMaxCopy62 = 6;  // 62^6 > 2^32

std::string base62(uint64_t n) {
    std::string out;
    do {
        out.insert(out.begin(), kDigits62[n % 62]);
        n /= 62;
    } while (n > 0);
    return out;
}

// The value of base-62 digits no larger than `max`, without a leading zero.
std::optional<uint64_t> read62(std::string_view s, uint64_t max) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        const size_t d = kDigits62.find(c);
        if (d == std::string_view::npos || n > (max - d) / 62) return std::nullopt;
        n = n * 62 + d;
    }
    return n;
}

}  // namespace

std::string protective_client_id(int64_t ticket, uint32_t copy, std::string_view owner,
                                 size_t room) {
    std::string id = protective_client_id(ticket, owner);
    if (copy > 0) id += "r" + std::to_string(copy);
    if (id.size() <= room || ticket < 0) return id;
    const std::string t = base62(static_cast<uint64_t>(ticket));
    return std::string(owner) + static_cast<char>('A' + t.size() - 1) + t + base62(copy);
}

namespace {

struct NamedTicket {
    int64_t ticket = 0;
    uint32_t copy = 0;
};

bool all_digits(std::string_view s, size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<NamedTicket> read_named(std::string_view id, std::string_view owner) {
    if (id.starts_with("t-")) id.remove_prefix(2);
    if (owner.empty() || !id.starts_with(owner)) return std::nullopt;
    id.remove_prefix(owner.size());
    if (!id.empty() && id[0] >= 'A' && id[0] < static_cast<char>('A' + kMaxTicket62)) {
        // The short form: L, the ticket in L base-62 digits, then the copy.
        const size_t len = static_cast<size_t>(id[0] - 'A') + 1;
        if (id.size() < 2 + len || id.size() > 1 + len + kMaxCopy62) return std::nullopt;
        auto ticket = read62(id.substr(1, len), static_cast<uint64_t>(INT64_MAX));
        auto copy = read62(id.substr(1 + len), UINT32_MAX);
        if (!ticket || !copy) return std::nullopt;
        // Only ids too long in decimal for some venue are ever written so.
        const size_t decimal = owner.size() + std::to_string(*ticket).size() +
                               (*copy > 0 ? 1 + std::to_string(*copy).size() : 0);
        if (decimal <= kFewestKept) return std::nullopt;
        return NamedTicket{static_cast<int64_t>(*ticket), static_cast<uint32_t>(*copy)};
    }
    const size_t r = id.find('r');
    std::string_view digits = id.substr(0, r);
    if (!all_digits(digits, 18)) return std::nullopt;
    NamedTicket out;
    if (r != std::string_view::npos) {
        std::string_view copy = id.substr(r + 1);
        if (!all_digits(copy, 10)) return std::nullopt;
        uint64_t n = 0;
        for (char c : copy) n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > UINT32_MAX) return std::nullopt;
        out.copy = static_cast<uint32_t>(n);
    }
    for (char c : digits) out.ticket = out.ticket * 10 + (c - '0');
    return out;
}

}  // namespace

std::optional<int64_t> ticket_of(std::string_view id, std::string_view owner) {
    auto named = read_named(id, owner);
    if (!named) return std::nullopt;
    return named->ticket;
}

std::optional<uint32_t> copy_of(std::string_view id, std::string_view owner) {
    auto named = read_named(id, owner);
    if (!named) return std::nullopt;
    return named->copy;
}

std::optional<std::string> owner_of(std::string_view id) {
    if (ticket_of(id, kSignalOwner)) return std::string(kSignalOwner);
    std::string_view rest = id;
    if (rest.starts_with("t-")) rest.remove_prefix(2);
    constexpr size_t kMirror = 10;  // "ps" and 8
    if (rest.size() <= kMirror || !rest.starts_with("ps")) return std::nullopt;
    for (char c : rest.substr(2, kMirror - 2))
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    std::string owner(rest.substr(0, kMirror));
    if (!ticket_of(rest, owner)) return std::nullopt;
    return owner;
}

}  // namespace vorlo::exchange
