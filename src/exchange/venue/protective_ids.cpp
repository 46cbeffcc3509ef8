#include "exchange/venue/protective_ids.h"

#include <cctype>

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
    const size_t r = id.find('r');
    std::string_view digits = id.substr(0, r);
    if (!all_digits(digits, 18)) return std::nullopt;
    NamedTicket out;
    if (r != std::string_view::npos) {
        std::string_view copy = id.substr(r + 1);
        if (!all_digits(copy, 9)) return std::nullopt;
        for (char c : copy) out.copy = out.copy * 10 + static_cast<uint32_t>(c - '0');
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
