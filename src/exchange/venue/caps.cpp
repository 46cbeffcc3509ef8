#include "exchange/venue/caps.h"

#include <array>
#include <cstdint>

#include "exchange/venue/protective_ids.h"

namespace vorlo::exchange::caps {

namespace {

using enum IsolatedMode;
using enum StopMove;
using enum ClientIdStyle;
using enum StopStyle;
using enum KeyFields;

constexpr std::array<VenueCaps, 8> kTable{{
    {"testnet.binancefuture.com", "binance", SetMode, "USDT", StopBeside, Plain, ClosesPosition,
     true, KeySecret, true},
    {"api-testnet.bybit.com", "bybit", SetMode, "USDT", InPlace, Plain, ClosesPosition, true,
     KeySecret, true},
    {"www.okx.com (demo trading)", "okx", PerOrder, "USDT", InPlace, Plain, ClosesPosition, true,
     KeySecretPassphrase, true},
    {"api.bitget.com (demo trading)", "bitget", SetMode, "USDT", PlaceThenCancel, Plain,
     ClosesPosition, true, KeySecretPassphrase, true},
    {"fx-api-testnet.gateio.ws", "gate", ViaLeverage, "USDT", PlaceThenCancel, TPrefixed,
     ReduceOnlyFullSize, true, KeySecret, true},
    {"open-api-vst.bingx.com", "bingx", SetMode, "USDT", PlaceThenCancel, Plain, ClosesPosition,
     true, KeySecret, true},
    {"api.staging.woo.org", "woo", PerOrder, "USDT", PlaceThenCancel, Numeric, ReduceOnlyFullSize,
     true, KeySecret, true},
    {"test.deribit.com", "deribit", NotOffered, "USDC", PlaceThenCancel, Plain, ReduceOnlyFullSize,
     true, KeySecret, false},
}};

bool ascii_alnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Length of the UTF-8 sequence starting at s[i]; an invalid one counts 1.
size_t seq_len(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (n == 1 || i + n > s.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

// The first `limit` characters, each one that is not an ASCII letter or digit as "x".
std::string mapped(std::string_view id, size_t limit) {
    std::string out;
    size_t chars = 0;
    for (size_t i = 0; i < id.size() && chars < limit; ++chars) {
        size_t n = seq_len(id, i);
        unsigned char c = static_cast<unsigned char>(id[i]);
        out += (n == 1 && ascii_alnum(c)) ? static_cast<char>(c) : 'x';
        i += n;
    }
    return out;
}

const char* name_of(IsolatedMode m) {
    switch (m) {
        case SetMode:
            return "setMode";
        case PerOrder:
            return "perOrder";
        case ViaLeverage:
            return "viaLeverage";
        case NotOffered:
            return "notOffered";
    }
    return "notOffered";
}
const char* name_of(StopMove m) {
    switch (m) {
        case InPlace:
            return "inPlace";
        case PlaceThenCancel:
            return "placeThenCancel";
        case StopBeside:
            return "stopBeside";
    }
    return "stopBeside";
}
const char* name_of(StopStyle s) {
    return s == ClosesPosition ? "closesPosition" : "reduceOnlyFullSize";
}
const char* name_of(KeyFields k) {
    return k == KeySecret ? "keySecret" : "keySecretPassphrase";
}
const char* name_of(LiveStatus l) {
    switch (l) {
        case LiveStatus::Verified:
            return "verified";
        case LiveStatus::NotVerified:
            return "notVerified";
        case LiveStatus::PaperOnly:
            return "paperOnly";
    }
    return "paperOnly";
}

}  // namespace

const VenueCaps* caps(std::string_view id) {
    for (const auto& row : kTable)
        if (row.id == id) return &row;
    return nullptr;
}

Json to_json(const VenueView& v) {
    Json j = Json::object();
    j["margin"] = v.margin;
    j["live"] = name_of(v.live);
    if (v.orders) {
        Json o = Json::object();
        o["keyFields"] = name_of(v.orders->key_fields);
        o["stop"] = name_of(v.orders->stop);
        o["stopMove"] = name_of(v.orders->stop_move);
        o["isolated"] = name_of(v.orders->isolated);
        o["testnet"] = v.orders->testnet;
        j["orders"] = std::move(o);
    } else {
        j["orders"] = nullptr;
    }
    return j;
}

std::optional<VenueView> view_of(std::string_view id, const std::vector<std::string>& verified) {
    if (const auto* row = caps(id)) {
        VenueView v;
        v.margin = std::string(row->margin);
        v.live = LiveStatus::NotVerified;
        for (const auto& x : verified)
            if (x == id) v.live = LiveStatus::Verified;
        v.orders = VenueOrders{row->key_fields, row->stop_style, row->test_environment.has_value(),
                               row->stop_move, row->isolated};
        return v;
    }
    std::string_view margin;
    if (id == "htx" || id == "phemex" || id == "coinex" || id == "bitfinex" ||
        id == "kucoinfutures")
        margin = "USDT";
    else if (id == "hyperliquid")
        margin = "USDC";
    else if (id == "krakenfutures")
        margin = "USD";
    else
        return std::nullopt;
    return VenueView{std::string(margin), LiveStatus::PaperOnly, std::nullopt};
}

namespace {
constexpr size_t kPlainKept = 32;
// The client refuses a text longer than 28 characters, its prefix included.
constexpr size_t kPrefixedKept = kFewestKept;
}  // namespace

std::optional<size_t> client_id_room(ClientIdStyle style) {
    switch (style) {
        case Plain:
            return kPlainKept;
        case TPrefixed:
            return kPrefixedKept;
        case Numeric:
            return std::nullopt;
    }
    return std::nullopt;
}

bool strategy_data(std::string_view id) {
    return id == "binance";
}

bool ed25519_keys(std::string_view id) {
    return id == "binance";
}

std::string client_id_for(ClientIdStyle style, std::string_view id) {
    switch (style) {
        case Plain:
            return mapped(id, kPlainKept);
        case TPrefixed: {
            constexpr size_t kKept = kPrefixedKept;
            if (id.starts_with("t-")) {
                std::string out = "t-";
                size_t kept = 0;
                for (unsigned char c : id.substr(2)) {
                    if (kept == kKept) break;
                    if (ascii_alnum(c)) {
                        out += static_cast<char>(c);
                        ++kept;
                    }
                }
                return out;
            }
            return "t-" + mapped(id, kKept);
        }
        case Numeric: {
            bool digits = !id.empty() && id.size() <= 14;
            for (char c : id) digits = digits && c >= '0' && c <= '9';
            if (digits) return std::string(id);
            uint64_t h = 14695981039346656037ULL;
            for (unsigned char c : id) {
                h ^= c;
                h *= 1099511628211ULL;
            }
            h >>= 20;
            if (h == 0) h = 1;
            return std::to_string(h);
        }
    }
    return std::string(id);
}

}  // namespace vorlo::exchange::caps
