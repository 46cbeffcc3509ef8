/*
 * Builds the client ids of a cycle, records its fills as events and carries the core through JSON.
 * Ids begin with a prefix made from the bot id and the sequence number, and push_fill adds the
 * engine's suffix to it. Each event is stamped with the time, bar and leg the core holds at that
 * moment, so these must be set before a fill is pushed.
 */
#include "bot/strategy/cycle_core.h"

#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::cycle {

using model::opt_json;

// Drops a leading "sb_", then keeps the first eight ASCII letters and digits. Bot id
// "sb_a1-b2c3d4e5" with seq 7 gives "oea1b2c3d4-7-"; an id with no such character gives "oe-7-".
void CycleCore::client_prefix(model::ClientId& out) const {
    std::string_view id = bot_id;
    if (id.size() >= 3 && id.substr(0, 3) == "sb_") id.remove_prefix(3);
    char kept[8];
    size_t n = 0;
    for (char ch : id) {
        bool alnum =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum) continue;
        kept[n++] = ch;
        // Stops when the buffer is full, which keeps the next write in bounds; the text has no
        // terminator and is passed on with its length.
        if (n == sizeof kept) break;
    }
    out.clear();
    // At most 2 + 8 + 1 + 10 + 1 bytes: always fits.
    out.append("oe");
    out.append(std::string_view(kept, n));
    out.append("-");
    out.append_number(seq);
    out.append("-");
}

std::string CycleCore::client_prefix() const {
    model::ClientId id;
    client_prefix(id);
    return id.str();
}

// Only adds the event: cash, fees, funding and fills of the core are not changed here. The
// returned reference is the stored event itself, not a copy.
const model::Fill& CycleCore::push_fill(Label suffix, model::Liquidity liquidity,
                                        model::FillKind kind, double price, double qty,
                                        double fee_quote, double realized_quote) {
    model::Fill& f = events.emplace_back();
    if (fill_ids) {
        client_prefix(f.client_id);
        // The engine's suffixes are at most 11 bytes, so the id always fits.
        f.client_id.append(suffix.text);
        // With prefix "oea1b2c3d4-7-", a suffix of text "x" and number 3 ends the id in "-7-x3".
        if (suffix.number) f.client_id.append_number(*suffix.number);
    }
    f.ts = now_ms;
    f.price = price;
    f.qty = qty;
    f.liquidity = liquidity;
    f.fee_quote = fee_quote;
    f.realized_quote = realized_quote;
    f.bar_open_ms = bar_open_ms;
    f.leg = legs;
    f.kind = kind;
    return f;
}

void to_json(Json& j, const CycleCore& v) {
    j = Json::object();
    j["botId"] = v.bot_id;
    j["seq"] = v.seq;
    j["kind"] = v.kind;
    j["side"] = v.side;
    j["openedAt"] = v.opened_at;
    j["anchorPrice"] = v.anchor_price;
    j["sizeFactor"] = v.size_factor;
    j["budget"] = v.budget;
    j["leverage"] = v.leverage;
    j["costs"] = v.costs;
    j["cash"] = v.cash;
    j["fees"] = v.fees;
    j["funding"] = v.funding;
    j["fills"] = v.fills;
    j["maxMargin"] = v.max_margin;
    j["maxNotional"] = v.max_notional;
    j["maxAdverseQuote"] = v.max_adverse_quote;
    j["open"] = v.open;
    j["exit"] = opt_json(v.exit);
    j["legs"] = v.legs;
    j["nowMs"] = v.now_ms;
    j["barOpenMs"] = v.bar_open_ms;
    j["deadlineMs"] = opt_json(v.deadline_ms);
    j["prevClose"] = opt_json(v.prev_close);
    j["lastBarCloseMs"] = v.last_bar_close_ms;
    j["fundingUnknown"] = v.funding_unknown;
    // The key is left out when there is no step, unlike the optional members above, whose keys are
    // written regardless.
    if (v.lot_step) j["lotStep"] = *v.lot_step;
    j["events"] = v.events;
}

Status read_json(const json::Ctx& c, const json::Value& v, CycleCore& out) {
    CycleCore k;
    json::ObjectReader rd(c, v, "CycleCore");
    // Declared in the order the writer uses; keep both lists in step when a member is added.
    rd.req("botId", k.bot_id)
        .req("seq", k.seq)
        .req("kind", k.kind)
        .req("side", k.side)
        .req("openedAt", k.opened_at)
        .req("anchorPrice", k.anchor_price)
        .req("sizeFactor", k.size_factor)
        .req("budget", k.budget)
        .req("leverage", k.leverage)
        .req("costs", k.costs)
        .req("cash", k.cash)
        .req("fees", k.fees)
        .req("funding", k.funding)
        .req("fills", k.fills)
        .req("maxMargin", k.max_margin)
        .req("maxNotional", k.max_notional)
        .req("maxAdverseQuote", k.max_adverse_quote)
        .req("open", k.open)
        .opt("exit", k.exit)
        .req("legs", k.legs)
        .req("nowMs", k.now_ms)
        .req("barOpenMs", k.bar_open_ms)
        .opt("deadlineMs", k.deadline_ms)
        .opt("prevClose", k.prev_close)
        .req("lastBarCloseMs", k.last_bar_close_ms)
        .req("fundingUnknown", k.funding_unknown)
        .opt("lotStep", k.lot_step)
        .def("events", k.events)
        .array_form(0);
    // In the array form the values written as null are there too.
    VORLO_TRY(model::array_length(c, v, "struct CycleCore", 28, {26, 27}));
    VORLO_TRY(rd.finish());
    out = std::move(k);
    return {};
}

}  // namespace vorlo::bot::strategy::cycle
