/*
 * Loads the newest closed candles of one symbol from the exchange's kline endpoint. load_window
 * drives the rest: it calls fetch for one page at a time, fetch sends what request builds and
 * hands the JSON body to parse, and prepend puts each older page in front of the list. Nothing is
 * kept between calls, and the cutoff is passed down unchanged, so the pages of one load are judged
 * against the same moment.
 */
#include "bot/pinebot/bars.h"

#include <algorithm>

#include "exchange/market_data.h"

namespace vorlo::bot::pinebot::bars {

std::string_view interval_text(PineTimeframe tf) {
    return model::text(tf);
}

uint64_t interval_ms(PineTimeframe tf) {
    switch (tf) {
        case PineTimeframe::M15:
            return 900'000;
        case PineTimeframe::H1:
            return 3'600'000;
        case PineTimeframe::H4:
            return 14'400'000;
        case PineTimeframe::D1:
            return 86'400'000;
    }
    // Reached only by a value outside the four enumerators. The length must not be zero, because
    // status takes a remainder by it.
    return 3'600'000;
}

http::Request request(std::string_view base, std::string_view symbol, PineTimeframe tf,
                      std::optional<uint64_t> end_time, uint32_t limit) {
    std::vector<std::pair<std::string, std::string>> q{
        {"symbol", std::string(symbol)},
        {"interval", std::string(interval_text(tf))},
        {"limit", std::to_string(std::clamp<uint32_t>(limit, 1, kMaxPage))}};
    // Without endTime the exchange answers with its newest bars, which the first page of
    // load_window relies on.
    if (end_time) q.emplace_back("endTime", std::to_string(*end_time));
    http::Request r;
    r.url = std::string(base) + "/fapi/v1/klines?" + http::query_string(q);
    return r;
}

Result<std::vector<PineBar>> parse(const json::Value& reply, uint64_t cutoff) {
    if (!reply.is_array()) {
        if (reply.is_object())
            if (const auto* msg = reply.find("msg"); msg && msg->is_string()) return Err{msg->s};
        return Err{"unexpected kline response"};
    }
    static constexpr const char* kNumberErrors[] = {"kline open", "kline high", "kline low",
                                                    "kline close", "kline volume"};
    std::vector<PineBar> out;
    out.reserve(reply.items.size());
    for (const auto& row : reply.items) {
        if (!row.is_array()) return Err{"kline row is not an array"};
        if (row.items.size() < 7) return Err{"kline row too short"};
        if (row.items[6].type != json::Type::UInt) return Err{"kline close time"};
        // The close time is checked before the other columns are read, so a bad figure in a bar
        // still forming does not fail the page.
        if (row.items[6].u >= cutoff) continue;  // still forming
        if (row.items[0].type != json::Type::UInt) return Err{"kline open time"};
        PineBar b;
        b.t = row.items[0].u;
        // The order must match the columns: entry i is filled from column i + 1 and names its
        // error by kNumberErrors[i].
        double* fields[] = {&b.o, &b.h, &b.l, &b.c, &b.v};
        for (size_t i = 0; i < 5; ++i) {
            auto n = exchange::number_or_text(row.items[i + 1], false);
            if (!n) return Err{kNumberErrors[i]};
            *fields[i] = *n;
        }
        out.push_back(b);
    }
    return out;
}

Result<std::vector<PineBar>> fetch(http::Transport& client, std::string_view base,
                                   std::string_view symbol, PineTimeframe tf,
                                   std::optional<uint64_t> end_time, uint32_t limit,
                                   uint64_t cutoff) {
    auto out = client.send(request(base, symbol, tf, end_time, limit));
    if (!out.ok()) return Err{"pineBarsUnavailable"};
    auto doc = json::parse(out.response().body);
    if (!doc) return Err{"pineBarsUnavailable"};
    auto bars = parse(*doc, cutoff);
    if (!bars) return Err{err_code("pineBarsFailed", bars.error())};
    return bars;
}

std::vector<PineBar> prepend(std::vector<PineBar> older, const std::vector<PineBar>& current) {
    if (!current.empty()) {
        const uint64_t first = current.front().t;
        // Pages may overlap, and a repeated bar would reach the script twice. With current
        // starting at 1800000, an older page holding 900000 and 1800000 keeps only 900000.
        std::erase_if(older, [first](const PineBar& b) { return b.t >= first; });
    }
    older.insert(older.end(), current.begin(), current.end());
    return older;
}

Result<std::vector<PineBar>> load_window(http::Transport& client, std::string_view base,
                                         std::string_view symbol, PineTimeframe tf, uint32_t n,
                                         uint64_t cutoff) {
    // One extra row: the newest is usually the bar still open.
    const uint32_t first_limit = n >= kMaxPage ? kMaxPage : n + 1;
    VORLO_ASSIGN_OR_RETURN(auto list,
                           fetch(client, base, symbol, tf, std::nullopt, first_limit, cutoff));
    // For n = 2000 the first page asks for 1500; if its newest bar is still open, 1499 remain and
    // the next page asks for 501. An empty first page skips the loop, and a short history returns
    // fewer than n bars.
    while (!list.empty() && list.size() < n) {
        const uint64_t end = list.front().t == 0 ? 0 : list.front().t - 1;
        const auto want = std::min<uint32_t>(n - static_cast<uint32_t>(list.size()), kMaxPage);
        VORLO_ASSIGN_OR_RETURN(auto older, fetch(client, base, symbol, tf, end, want, cutoff));
        if (older.empty()) break;
        const size_t before = list.size();
        list = prepend(std::move(older), list);
        // A page that added nothing would be asked for again with the same end time, without end.
        if (list.size() <= before) break;
    }
    // For n = 500 the first page asks for 501; when all are closed, the oldest is dropped here.
    if (list.size() > n) list.erase(list.begin(), list.end() - n);
    return list;
}

}  // namespace vorlo::bot::pinebot::bars
