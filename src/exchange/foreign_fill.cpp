/*
 * Looks for trades on the account that neither the system nor the exchange made. scan lists the
 * commission rows from shortly before the stored position through read_commissions, skips those it
 * has already judged, and passes the rest one by one to judge. judge weighs what is known locally
 * first and asks the exchange only for what is still open, writing what it learns to the own-order
 * book for later rows. Errors come back as values, and scan moves the cursor only as far as its
 * work reached, so a later pass can take up the rest.
 */
#include "exchange/foreign_fill.h"

#include <algorithm>

#include "exchange/providers/binance_fills.h"
#include "platform/http.h"

namespace vorlo::exchange {

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Each pass lists again this far behind the cursor, so a row that shows up late with an older time
// is still found.
constexpr uint64_t kLookBackMs = 600'000;       // 10 minutes before the position
constexpr uint64_t kMaxBackMs = 7'689'600'000;  // 89 days
// Must stay longer than kLookBackMs: a judged row that is listed again has to be still in seen, or
// it would be judged and reported twice. With the cursor at 1,000,000 the listing starts at
// 400,000 and seen reaches back to 340,000.
constexpr uint64_t kSeenKeepMs = 660'000;       // 11 minutes

// Subtraction that stops at 0: minus(5, 10) is 0, where plain unsigned arithmetic would wrap to a
// huge time.
uint64_t minus(uint64_t a, uint64_t b) {
    return a > b ? a - b : 0;
}

// Read anew for every request and not taken from the pass's now_ms, since a pass can make many
// requests and its starting time grows old.
std::string stamp(const Reader& r) {
    return std::to_string(r.now_ms());
}

struct SeenEntry {
    std::string key;
    uint64_t timeMs = 0;
};

// Reads one seen entry in the form to_json(ScanCursor) writes, an array such as ["BTCUSDT:123",
// 5000]. Any other length is refused, so items[0] and items[1] exist below.
Status read_json(const json::Ctx& c, const json::Value& v, SeenEntry& e) {
    if (!v.is_array()) return c.invalid_type(v, "a tuple of size 2");
    if (v.items.size() != 2) return c.invalid_length(v.items.size(), "a tuple of size 2", v);
    VORLO_TRY(json::read_value(c, v.items[0], e.key));
    return json::read_value(c, v.items[1], e.timeMs);
}

}  // namespace

bool watches_venue(std::string_view exchange_id) {
    return exchange_id == "binance";
}

// The key names are the stored format: read_json below asks for the same eight, so a renamed key
// makes alarms already stored unreadable.
Json to_json(const ForeignFill& f) {
    Json j = Json::object();
    j["symbol"] = f.symbol;
    j["tradeId"] = f.tradeId;
    j["orderId"] = f.orderId;
    j["side"] = f.side;
    j["qty"] = f.qty;
    j["price"] = f.price;
    j["timeMs"] = f.timeMs;
    j["detectedMs"] = f.detectedMs;
    return j;
}

Status read_json(const json::Ctx& c, const json::Value& v, ForeignFill& f) {
    json::ObjectReader rd(c, v, "ForeignFill");
    rd.req("symbol", f.symbol)
        .req("tradeId", f.tradeId)
        .req("orderId", f.orderId)
        .req("side", f.side)
        .req("qty", f.qty)
        .req("price", f.price)
        .req("timeMs", f.timeMs)
        .req("detectedMs", f.detectedMs)
        .array_form(8);
    return rd.finish();
}

Json to_json(const ScanCursor& c) {
    Json seen = Json::array();
    for (const auto& [key, t] : c.seen) seen.push_back(Json::array({key, t}));
    Json j = Json::object();
    j["cursorMs"] = c.cursorMs ? Json(*c.cursorMs) : Json(nullptr);
    j["seen"] = std::move(seen);
    return j;
}

Status read_json(const json::Ctx& c, const json::Value& v, ScanCursor& out) {
    std::vector<SeenEntry> seen;
    json::ObjectReader rd(c, v, "ScanCursor");
    rd.opt("cursorMs", out.cursorMs).def("seen", seen).array_form(2);
    VORLO_TRY(rd.finish());
    // Replaced only once the whole object has read well, so a failed read leaves the caller's seen
    // list as it was.
    out.seen.clear();
    for (auto& e : seen) out.seen.emplace_back(std::move(e.key), e.timeMs);
    return {};
}

// Adds no timestamp of its own; the callers here put one into the query before it is signed.
ExResult<std::string> Reader::get(std::string_view path, std::string_view query) const {
    return http_.signed_at(signer_, "GET", base_, path, query, api_key_);
}

// Collects the rows from start_ms to end_ms over at most kIncomePages requests. Each further page
// starts at the time of the last row read, not after it, because more rows may share that
// millisecond; the rows this repeats are dropped by symbol and trade id. complete is false when
// the page limit ended the reading, and scan then does not move the cursor up to now.
ExResult<CommissionPage> read_commissions(const Reader& r, uint64_t start_ms, uint64_t end_ms) {
    uint64_t page_start = start_ms;
    CommissionPage out;
    for (uint32_t pages = 1;; ++pages) {
        VORLO_ASSIGN_OR_RETURN(
            auto body, r.get("/fapi/v1/income",
                             http::query_string(Params{{"incomeType", "COMMISSION"},
                                                       {"startTime", std::to_string(page_start)},
                                                       {"endTime", std::to_string(end_ms)},
                                                       {"limit", std::to_string(kIncomePageLimit)},
                                                       {"timestamp", stamp(r)}})));
        auto rows = binance::parse_commissions(body);
        if (!rows) return BinanceKeyCheckError::unknown();
        for (auto& row : *rows) {
            bool dup = std::any_of(out.rows.begin(), out.rows.end(), [&](const auto& x) {
                return x.symbol == row.symbol && x.trade_id == row.trade_id;
            });
            if (!dup) out.rows.push_back(row);
        }
        // Only a full page can have more behind it. The time must also have moved on, or the next
        // request would ask for the very same page.
        if (rows->size() >= kIncomePageLimit && rows->back().time_ms > page_start) {
            page_start = rows->back().time_ms;
            if (pages < kIncomePages) continue;
            out.complete = false;
            return out;
        }
        out.complete = true;
        return out;
    }
}

// Takes the evidence from cheapest to dearest and returns at the first that decides. A request
// error is returned and not read as Foreign, except the -2013 refusals handled below, so a failed
// connection raises no alarm.
ExResult<Verdict> judge(const Reader& r, const binance::CommissionRow& row, uint64_t now_ms,
                        OwnOrders& book, const std::vector<KnownAlgo>& known,
                        const OwnRecords& records) {
    const std::string& sym = row.symbol;
    auto foreign = [&](int64_t order_id, std::string side, double qty, double price) {
        return Verdict{Verdict::Who::Foreign,
                       ForeignFill{sym, row.trade_id, order_id, std::move(side), qty, price,
                                   row.time_ms, now_ms}};
    };
    const Verdict own{Verdict::Who::Own, std::nullopt};

    // 1. The trade itself.
    VORLO_ASSIGN_OR_RETURN(auto trade_body,
                           r.get("/fapi/v1/userTrades",
                                 http::query_string(Params{{"symbol", sym},
                                                           {"fromId", std::to_string(row.trade_id)},
                                                           {"limit", "1"},
                                                           {"timestamp", stamp(r)}})));
    auto trades = binance::parse_user_trades(trade_body);
    if (!trades) return BinanceKeyCheckError::unknown();
    auto it = std::find_if(trades->begin(), trades->end(),
                           [&](const UserTrade& t) { return t.id == row.trade_id; });
    // The trade is matched by its id, not taken as the first row returned. Without a match it
    // counts as foreign, with order id 0, an empty side and zero amounts.
    if (it == trades->end()) return foreign(0, "", 0, 0);
    const UserTrade trade = *it;

    // 2. The orders this install got back or found.
    if (book.snapshot().owns_order(sym, trade.orderId)) return own;
    for (const auto& o : records.orders)
        if (o.symbol == sym && o.orderId == trade.orderId) {
            // Copied into the book so that the next fill of this order is settled by the check
            // above, even if the records no longer list it.
            book.record(OwnKind::Order, sym, trade.orderId, now_ms, o.clientId);
            return own;
        }

    // 3. The order's client id: the exchange's own, or one this install
    // sent whose answer was lost, when no other order is known under it.
    auto order = r.get(
        "/fapi/v1/order",
        http::query_string(Params{
            {"symbol", sym}, {"orderId", std::to_string(trade.orderId)}, {"timestamp", stamp(r)}}));
    if (!order) {
        // -2013 is Binance's answer for an order that does not exist. That leaves the client id
        // unknown but decides nothing, so the conditional orders are still tried.
        if (!is_rejected(order.error(), -2013)) return order.error();
    } else if (auto client_id = binance::parse_client_order_id(*order)) {
        if (binance::client_id_owner(*client_id) == binance::ClientIdOwner::Exchange)
            return Verdict{Verdict::Who::Exchange, std::nullopt};
        // True when the client id already belongs to a different order, in the book or in the
        // records. The id then cannot show that this trade's order is ours.
        auto another = [&] {
            for (int64_t id : book.snapshot().orders_named(sym, *client_id))
                if (id != trade.orderId) return true;
            for (const auto& o : records.orders)
                if (o.symbol == sym && o.clientId == *client_id && o.orderId != trade.orderId)
                    return true;
            return false;
        };
        if (records.sent && records.sent(*client_id) && !another()) {
            if (trade.orderId > 0)
                book.record(OwnKind::Order, sym, trade.orderId, now_ms, *client_id);
            return own;
        }
    }

    // 4. The conditional orders that may have become this order.
    std::vector<int64_t> candidates = book.snapshot().open_algos(sym);
    {
        OwnBook fresh = book.snapshot();
        for (const auto& [ksym, id] : known) {
            if (ksym != sym) continue;
            if (std::find(candidates.begin(), candidates.end(), id) != candidates.end()) continue;
            if (fresh.algo_settled(id)) continue;
            candidates.push_back(id);
        }
    }
    for (int64_t algo : candidates) {
        auto a = r.get(
            "/fapi/v1/algoOrder",
            http::query_string(Params{{"algoId", std::to_string(algo)}, {"timestamp", stamp(r)}}));
        if (!a) {
            if (is_rejected(a.error(), -2013)) {
                // The exchange does not know this conditional order, so it is settled without an
                // order id and is not asked about again for the next trade.
                book.settle_algo(sym, algo, std::nullopt, now_ms);
                continue;
            }
            return a.error();
        }
        auto outcome = binance::parse_algo_outcome(*a);
        if (!outcome) continue;
        if (outcome->actual_order_id) {
            // It has triggered, so the order it became is noted even when it is not this trade's;
            // the search then goes on with the next candidate.
            book.settle_algo(sym, algo, outcome->actual_order_id, now_ms);
            if (*outcome->actual_order_id == trade.orderId) return own;
            continue;
        }
        // Ended without becoming an order. In other states it stays open in the book, as it may
        // still trigger.
        if (outcome->status == "EXPIRED" || outcome->status == "CANCELED" ||
            outcome->status == "REJECTED")
            book.settle_algo(sym, algo, std::nullopt, now_ms);
    }
    return foreign(trade.orderId, trade.side == TradeSide::Sell ? "SELL" : "BUY", trade.qty,
                   trade.price);
}

ScanResult scan(const Reader& r, ScanCursor& cursor, OwnOrders& book,
                const std::vector<KnownAlgo>& known, const OwnRecords& records, uint64_t now_ms) {
    ScanResult result;
    // The first pass only sets the position and judges nothing, so older history raises no alarms.
    // The next pass starts ten minutes before that position.
    if (!cursor.cursorMs) {
        cursor.cursorMs = now_ms;
        cursor.seen.clear();
        return result;
    }
    uint64_t start = std::max(minus(*cursor.cursorMs, kLookBackMs), minus(now_ms, kMaxBackMs));
    auto listing = read_commissions(r, start, now_ms);
    if (!listing) {
        // The cursor is untouched here, so the next pass lists the same stretch again.
        result.error = listing.error();
        return result;
    }
    uint64_t candidate = *cursor.cursorMs;
    for (const auto& row : listing->rows) {
        std::string key = row.symbol + ":" + std::to_string(row.trade_id);
        bool seen = std::any_of(cursor.seen.begin(), cursor.seen.end(),
                                [&](const auto& e) { return e.first == key; });
        if (seen) continue;
        auto verdict = judge(r, row, now_ms, book, known, records);
        if (!verdict) {
            // Fills found before the error are kept. This row is not added to seen, so a later
            // pass that lists it judges it again.
            result.error = verdict.error();
            break;
        }
        if (verdict->fill) result.fills.push_back(*verdict->fill);
        cursor.seen.emplace_back(std::move(key), row.time_ms);
        candidate = std::max(candidate, row.time_ms);
    }
    // Only a complete pass without error may jump to now. Otherwise the cursor stops at the newest
    // row judged: from 5,000,000 with now 5,060,000, an error after a row at 5,020,000 leaves it
    // at 5,020,000. Jumping ahead would skip rows not yet judged.
    uint64_t next = (!result.error && listing->complete) ? std::max(now_ms, candidate) : candidate;
    cursor.cursorMs = next;
    uint64_t keep_from = minus(next, kSeenKeepMs);
    std::erase_if(cursor.seen, [keep_from](const auto& e) { return e.second < keep_from; });
    return result;
}

}  // namespace vorlo::exchange
