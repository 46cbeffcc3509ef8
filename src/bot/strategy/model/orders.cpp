/*
 * Converts simulated orders, fills and their identifiers to text and JSON, and reads fills and
 * client ids back. A role has two forms: a short word with the index joined on, which as_str
 * writes and parse reads, and a JSON object that keeps name and index apart. Client ids grow
 * through append, which takes a piece whole or refuses it, so an id is not cut short.
 */
#include "bot/strategy/model/orders.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::model {

namespace {

// An unsigned decimal after a role prefix: one optional "+", then digits
// only, at most `max`.
std::optional<uint16_t> role_index(std::string_view s, uint32_t max) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Also catches a lone plus sign, as in "so+".
    if (s.empty()) return std::nullopt;
    uint32_t n = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + static_cast<uint32_t>(ch - '0');
        // Tested after every digit, so n stays far below the 32-bit limit and, with the bounds
        // parse passes, fits the 16-bit result. With max 255, "256" passes at 25 and fails at 256.
        if (n > max) return std::nullopt;
    }
    return static_cast<uint16_t>(n);
}

}  // namespace

std::string OrderRole::as_str() const {
    switch (kind) {
        case Kind::Base:
            return "base";
        case Kind::Safety:
            return "so" + std::to_string(index);
        case Kind::TakeProfit:
            return "tp";
        case Kind::StopLoss:
            return "sl";
        case Kind::GridBuy:
            return "gb" + std::to_string(index);
        case Kind::GridSell:
            return "gs" + std::to_string(index);
        case Kind::Close:
            return "close";
    }
    // Reached only when kind matches none of the cases above.
    return "base";
}

// Accepts a little more than as_str writes: "so07" and "so+7" both give safety index 7, which is
// written back as "so7".
std::optional<OrderRole> OrderRole::parse(std::string_view t) {
    // Every two-character text is settled here, so a bare "so", "gb" or "gs" without an index
    // gives nothing.
    if (t.size() == 2) {
        if (t == "tp") return take_profit();
        if (t == "sl") return stop_loss();
        return std::nullopt;
    }
    if (t == "base") return base();
    if (t == "close") return close();
    // substr(2) throws on text shorter than two characters, so such text, the empty one included,
    // is turned away first.
    if (t.size() < 2) return std::nullopt;
    std::string_view prefix = t.substr(0, 2), rest = t.substr(2);
    if (prefix == "so") {
        // The bound of 255 keeps the cast to uint8_t lossless; grid indices may use all 16 bits.
        auto i = role_index(rest, 255);
        if (i) return safety(static_cast<uint8_t>(*i));
    } else if (prefix == "gb") {
        auto i = role_index(rest, 65535);
        if (i) return grid_buy(*i);
    } else if (prefix == "gs") {
        auto i = role_index(rest, 65535);
        if (i) return grid_sell(*i);
    }
    return std::nullopt;
}

std::optional<ClientId> ClientId::from(std::string_view s) {
    ClientId id;
    if (!id.append(s)) return std::nullopt;
    return id;
}

bool ClientId::append(std::string_view s) {
    // Compares with the room left instead of adding lengths, so a huge size cannot wrap around. On
    // refusal the bytes already held stay as they were.
    if (s.size() > kCapacity - len_) return false;
    std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ = static_cast<uint8_t>(len_ + s.size());
    return true;
}

bool ClientId::append_number(uint64_t n) {
    // A 64-bit number has at most 20 decimal digits, so to_chars cannot run out of room here.
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, n);
    return append(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

Status check_bar(const Bar& b) {
    if (!bar_ok(b)) return Err{"barInvalid"};
    return {};
}

void to_json(Json& j, const OrderRole& v) {
    j = Json::object();
    // The name is looked up by the number of kind, so kNames has to follow the order of the
    // enumerators.
    j["role"] = std::string(OrderRole::kNames[static_cast<size_t>(v.kind)]);
    if (v.has_index()) j["index"] = v.index;
}

void to_json(Json& j, const SimOrder& v) {
    j = Json::object();
    j["clientId"] = v.client_id;
    j["role"] = v.role;
    j["side"] = v.side;
    j["kind"] = v.kind;
    j["price"] = v.price;
    j["qty"] = v.qty;
    j["activeFromLeg"] = v.active_from_leg;
    j["state"] = v.state;
}

void to_json(Json& j, const ClientId& v) {
    j = v.str();
}

void to_json(Json& j, const Fill& v) {
    j = Json::object();
    j["clientId"] = v.client_id;
    j["ts"] = v.ts;
    j["price"] = v.price;
    j["qty"] = v.qty;
    j["liquidity"] = v.liquidity;
    j["feeQuote"] = v.fee_quote;
    j["realizedQuote"] = v.realized_quote;
    j["barOpenMs"] = v.bar_open_ms;
    j["leg"] = v.leg;
    j["kind"] = v.kind;
}

Status read_json(const json::Ctx& c, const json::Value& v, ClientId& out) {
    if (!v.is_string()) return c.invalid_type(v, "a string");
    auto id = ClientId::from(v.s);
    // The limit counts bytes, so text outside ASCII reaches it with fewer characters. The 47 in
    // the message is plain text and must be kept in step with kCapacity by hand.
    if (!id) return c.invalid_value(v, "a client id of at most 47 bytes");
    out = *id;
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, Fill& out) {
    Fill f;
    json::ObjectReader rd(c, v, "Fill");
    // The 10 given to array_form is the number of members chained here and changes with them.
    rd.req("clientId", f.client_id)
        .req("ts", f.ts)
        .req("price", f.price)
        .req("qty", f.qty)
        .req("liquidity", f.liquidity)
        .req("feeQuote", f.fee_quote)
        .req("realizedQuote", f.realized_quote)
        .req("barOpenMs", f.bar_open_ms)
        .req("leg", f.leg)
        .req("kind", f.kind)
        .array_form(10);
    VORLO_TRY(rd.finish());
    out = f;
    return {};
}

}  // namespace vorlo::bot::strategy::model
