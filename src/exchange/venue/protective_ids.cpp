#include "exchange/venue/protective_ids.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/text.h"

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

namespace {

constexpr std::string_view kDigits62 =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr size_t kMirrorOwner = 10;  // "ps" and 8
// The checked form: its mark, the ticket's width and the check's.
constexpr char kMark = 'v';
constexpr size_t kTicketWidth = 8;
constexpr size_t kCheckWidth = 5;
constexpr uint64_t kTicketEnd = 218'340'105'584'896ULL;  // 62^8
constexpr uint64_t kCheckEnd = 916'132'832ULL;           // 62^5
// The earlier short form: base-62 digits of the ticket and of the copy at most.
constexpr size_t kMaxTicket62 = 11;  // 62^11 > 2^63
constexpr size_t kMaxCopy62 = 6;     // 62^6 > 2^32

std::string base62(uint64_t n) {
    std::string out;
    do {
        out.insert(out.begin(), kDigits62[n % 62]);
        n /= 62;
    } while (n > 0);
    return out;
}

std::string base62_width(uint64_t n, size_t width) {
    std::string out(width, '0');
    for (size_t i = width; i > 0; --i) {
        out[i - 1] = kDigits62[n % 62];
        n /= 62;
    }
    return out;
}

// A base-62 digit's value; 62 for any other character.
uint64_t digit62(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint64_t>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<uint64_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<uint64_t>(c - 'A' + 36);
    return 62;
}

// The value of base-62 digits no larger than `max`.
std::optional<uint64_t> read62(std::string_view s, uint64_t max) {
    if (s.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : s) {
        const uint64_t d = digit62(c);
        if (d == 62 || n > (max - d) / 62) return std::nullopt;
        n = n * 62 + d;
    }
    return n;
}

// Digits only (the spelling check after it refuses a "+").
std::optional<uint64_t> read_decimal(std::string_view s, uint64_t max) {
    auto n = parse_u64(s);
    if (!n || *n > max) return std::nullopt;
    return n;
}

// FNV-1a 64 of the part's bytes (none for kNoPart, as earlier versions
// hashed) and the text, then the finalizer of splitmix64 so that every bit
// moves the low digits.
uint64_t check_hash(std::string_view s, IdPart part) {
    uint64_t h = 14695981039346656037ULL;
    auto take = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ULL;
    };
    if (part != kNoPart)
        for (int i = 0; i < 8; ++i) take(static_cast<unsigned char>(part >> (8 * i)));
    for (unsigned char c : s) take(c);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

bool checkable(int64_t ticket) {
    return ticket >= 0 && static_cast<uint64_t>(ticket) < kTicketEnd;
}

std::string checked_id(int64_t ticket, uint32_t copy, std::string_view owner, IdPart part) {
    std::string id(owner);
    id += kMark;
    id += base62_width(static_cast<uint64_t>(ticket), kTicketWidth);
    if (copy > 0) id += base62(copy);
    id += base62_width(check_hash(id, part) % kCheckEnd, kCheckWidth);
    return id;
}

std::string short_id(int64_t ticket, uint32_t copy, std::string_view owner) {
    const std::string t = base62(static_cast<uint64_t>(ticket));
    return std::string(owner) + static_cast<char>('A' + t.size() - 1) + t + base62(copy);
}

// The owner an id of ours begins with: "op", or "ps" and 8 letters or digits.
std::optional<std::string_view> owner_part(std::string_view id) {
    if (id.starts_with(kSignalOwner)) return id.substr(0, kSignalOwner.size());
    if (id.size() <= kMirrorOwner || !id.starts_with("ps")) return std::nullopt;
    for (char c : id.substr(2, kMirrorOwner - 2))
        if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
    return id.substr(0, kMirrorOwner);
}

// The id without Gate's "t-", which is there exactly where the venue adds it.
std::optional<std::string_view> unprefixed(std::string_view id, bool prefixed) {
    if (!prefixed) return id;
    if (!id.starts_with("t-")) return std::nullopt;
    return id.substr(2);
}

// The part the check is keyed with: one of `parts`, or kNoPart for the
// earlier unkeyed check; none when it is neither.
std::optional<IdPart> check_part(std::string_view text, uint64_t check,
                                 std::span<const IdPart> parts) {
    for (IdPart p : parts)
        if (p != kNoPart && check_hash(text, p) % kCheckEnd == check) return p;
    if (check_hash(text, kNoPart) % kCheckEnd == check) return kNoPart;
    return std::nullopt;
}

// With `any_check`, whatever part the check is keyed with (kNoPart is
// answered): the id's owner, ticket and copy alone.
std::optional<ProtectiveName> read_checked(std::string_view id, std::string_view owner,
                                           std::span<const IdPart> parts, bool any_check = false) {
    std::string_view body = id.substr(owner.size());
    if (body.size() < 1 + kTicketWidth + kCheckWidth || body[0] != kMark) return std::nullopt;
    body.remove_prefix(1);
    const std::string_view copy_text =
        body.substr(kTicketWidth, body.size() - kTicketWidth - kCheckWidth);
    // Only the one spelling written: the copy without a leading zero, and
    // the check over all before it.
    if (copy_text.size() > kMaxCopy62 || copy_text.starts_with('0')) return std::nullopt;
    auto check = read62(body.substr(body.size() - kCheckWidth), UINT64_MAX);
    if (!check) return std::nullopt;
    auto part = any_check ? std::optional<IdPart>(kNoPart)
                          : check_part(id.substr(0, id.size() - kCheckWidth), *check, parts);
    if (!part) return std::nullopt;
    auto ticket = read62(body.substr(0, kTicketWidth), kTicketEnd - 1);
    std::optional<uint64_t> copy = copy_text.empty() ? 0 : read62(copy_text, UINT32_MAX);
    if (!ticket || !copy) return std::nullopt;
    return ProtectiveName{std::string(owner), static_cast<int64_t>(*ticket),
                          static_cast<uint32_t>(*copy), *part};
}

// The decimal form, for the one ticket asked about, or by itself for a
// ticket as every earlier version made one: Unix ms × 10 and 0 or 1, 14
// digits (2001 to 2286).
std::optional<ProtectiveName> read_decimal_id(std::string_view id, std::string_view owner,
                                              std::optional<int64_t> ticket_asked) {
    std::string_view body = id.substr(owner.size());
    const size_t r = body.find('r');
    const std::string_view digits = body.substr(0, r);
    if (!ticket_asked && (digits.size() != 14 || (digits.back() != '0' && digits.back() != '1')))
        return std::nullopt;
    auto ticket = read_decimal(digits, INT64_MAX);
    std::optional<uint64_t> copy = 0;
    if (r != std::string_view::npos) copy = read_decimal(body.substr(r + 1), UINT32_MAX);
    if (!ticket || !copy || (r != std::string_view::npos && *copy == 0)) return std::nullopt;
    if (ticket_asked && static_cast<int64_t>(*ticket) != *ticket_asked) return std::nullopt;
    ProtectiveName out{std::string(owner), static_cast<int64_t>(*ticket),
                       static_cast<uint32_t>(*copy)};
    // No leading zero, no copy "r0".
    if (decimal_client_id(out.ticket, out.copy, owner) != id) return std::nullopt;
    return out;
}

// The earlier short form "{owner}{L}{ticket}{copy}", spelled exactly as it
// was written, and only where it was: the decimal form longer than the
// fewest characters kept.
std::optional<ProtectiveName> read_short_id(std::string_view id, std::string_view owner) {
    const std::string_view body = id.substr(owner.size());
    if (body.empty() || body[0] < 'A' || body[0] >= static_cast<char>('A' + kMaxTicket62))
        return std::nullopt;
    const size_t width = static_cast<size_t>(body[0] - 'A') + 1;
    if (body.size() <= 1 + width || body.size() - 1 - width > kMaxCopy62) return std::nullopt;
    auto ticket = read62(body.substr(1, width), INT64_MAX);
    auto copy = read62(body.substr(1 + width), UINT32_MAX);
    if (!ticket || !copy) return std::nullopt;
    ProtectiveName out{std::string(owner), static_cast<int64_t>(*ticket),
                       static_cast<uint32_t>(*copy)};
    if (short_id(out.ticket, out.copy, owner) != id) return std::nullopt;
    if (decimal_client_id(out.ticket, out.copy, owner).size() <= kFewestKept) return std::nullopt;
    return out;
}

}  // namespace

std::string decimal_client_id(int64_t ticket, uint32_t copy, std::string_view owner) {
    std::string id = std::string(owner) + std::to_string(ticket);
    if (copy > 0) id += "r" + std::to_string(copy);
    return id;
}

std::string protective_client_id(int64_t ticket, std::string_view owner, IdPart part) {
    return checkable(ticket) ? checked_id(ticket, 0, owner, part)
                             : decimal_client_id(ticket, 0, owner);
}

std::vector<std::string> protective_client_ids(int64_t ticket, std::string_view owner,
                                               std::span<const IdPart> parts) {
    std::vector<std::string> out;
    auto add = [&out](std::string id) {
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
    };
    for (IdPart p : parts) add(protective_client_id(ticket, owner, p));
    add(protective_client_id(ticket, owner, kNoPart));
    add(decimal_client_id(ticket, 0, owner));
    return out;
}

std::string protective_client_id(int64_t ticket, uint32_t copy, std::string_view owner, size_t room,
                                 IdPart part) {
    if (checkable(ticket)) {
        std::string id = checked_id(ticket, copy, owner, part);
        if (id.size() <= room) return id;
    }
    std::string id = decimal_client_id(ticket, copy, owner);
    if (id.size() <= room || ticket < 0) return id;
    return short_id(ticket, copy, owner);
}

std::optional<uint64_t> hashed_number(std::string_view client_id) {
    if (client_id.empty() || client_id.size() > 19) return std::nullopt;
    uint64_t n = 0;
    for (char c : client_id) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n == 0) return std::nullopt;
    return n;
}

std::optional<ProtectiveName> read_protective_id(std::string_view client_id, bool prefixed,
                                                 std::span<const IdPart> parts) {
    auto id = unprefixed(client_id, prefixed);
    if (!id) return std::nullopt;
    auto owner = owner_part(*id);
    if (!owner || id->size() <= owner->size()) return std::nullopt;
    // The mark, or a decimal ticket's first digit: nothing else is ours.
    const char first = (*id)[owner->size()];
    if (first == kMark) return read_checked(*id, *owner, parts);
    if (first < '1' || first > '9') return std::nullopt;
    return read_decimal_id(*id, *owner, std::nullopt);
}

std::optional<ProtectiveName> read_any_protective_id(std::string_view client_id, bool prefixed,
                                                     std::span<const IdPart> parts) {
    if (auto named = read_protective_id(client_id, prefixed, parts)) return named;
    auto id = unprefixed(client_id, prefixed);
    if (!id) return std::nullopt;
    auto owner = owner_part(*id);
    if (!owner) return std::nullopt;
    return read_short_id(*id, *owner);
}

std::optional<ProtectiveName> read_checked_form(std::string_view client_id, bool prefixed) {
    auto id = unprefixed(client_id, prefixed);
    if (!id) return std::nullopt;
    auto owner = owner_part(*id);
    if (!owner || id->size() <= owner->size() || (*id)[owner->size()] != kMark) return std::nullopt;
    return read_checked(*id, *owner, {}, true);
}

std::optional<int64_t> ticket_of(std::string_view id, std::string_view owner, bool prefixed,
                                 std::span<const IdPart> parts) {
    auto named = read_protective_id(id, prefixed, parts);
    if (!named || named->owner != owner) return std::nullopt;
    return named->ticket;
}

std::optional<uint32_t> copy_of(std::string_view id, std::string_view owner, bool prefixed,
                                std::span<const IdPart> parts) {
    auto named = read_protective_id(id, prefixed, parts);
    if (!named || named->owner != owner) return std::nullopt;
    return named->copy;
}

std::optional<std::string> owner_of(std::string_view id, bool prefixed,
                                    std::span<const IdPart> parts) {
    auto named = read_protective_id(id, prefixed, parts);
    if (!named) return std::nullopt;
    return named->owner;
}

std::optional<uint32_t> copy_named(std::string_view client_id, std::string_view owner,
                                   int64_t ticket, bool prefixed, std::span<const IdPart> parts) {
    auto id = unprefixed(client_id, prefixed);
    if (!id || ticket < 0 || !id->starts_with(owner) || owner_part(*id) != owner)
        return std::nullopt;
    if (auto checked = read_checked(*id, owner, parts))
        return checked->ticket == ticket ? std::optional(checked->copy) : std::nullopt;
    if (auto decimal = read_decimal_id(*id, owner, ticket)) return decimal->copy;
    // The earlier short form, known by the ticket it names: written only
    // where the decimal form was longer than the fewest characters kept.
    const std::string head = short_id(ticket, 0, owner);
    const std::string_view stem = std::string_view(head).substr(0, head.size() - 1);
    if (!id->starts_with(stem) || id->size() <= stem.size()) return std::nullopt;
    const std::string_view copy_text = id->substr(stem.size());
    auto copy = copy_text.size() <= kMaxCopy62 ? read62(copy_text, UINT32_MAX) : std::nullopt;
    if (!copy || stem.size() - owner.size() - 1 > kMaxTicket62) return std::nullopt;
    const uint32_t c = static_cast<uint32_t>(*copy);
    if (short_id(ticket, c, owner) != *id) return std::nullopt;
    if (decimal_client_id(ticket, c, owner).size() <= kFewestKept) return std::nullopt;
    return c;
}

}  // namespace vorlo::exchange
