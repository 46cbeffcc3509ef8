#include "exchange/providers/klines.h"

#include <algorithm>

#include "exchange/providers/binance_num.h"

namespace vorlo::binance {

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

http::Request get(std::string url, const Params& params) {
    http::Request r;
    r.url = std::move(url) + "?" + http::query_string(params);
    return r;
}

}  // namespace

Result<http::Request> klines_request(const BinanceBases& bases, bool futures,
                                     std::string_view symbol, std::optional<uint64_t> start_ms,
                                     uint16_t limit) {
    if (!valid_symbol(symbol)) return Err{"binanceSymbolInvalid"};
    Params p{{"symbol", std::string(symbol)},
             {"interval", "1m"},
             {"limit", std::to_string(std::min<uint16_t>(limit, 500))}};
    if (start_ms) p.emplace_back("startTime", std::to_string(*start_ms));
    return get(futures ? bases.futures + "/fapi/v1/klines" : bases.spot + "/api/v3/klines", p);
}

Result<std::vector<Kline>> parse_klines(const json::Value& reply, uint64_t bound_ms) {
    if (!reply.is_array()) {
        if (reply.is_object())
            if (const auto* msg = reply.find("msg"); msg && msg->is_string()) return Err{msg->s};
        return Err{"unexpected kline response"};
    }
    std::vector<Kline> out;
    static const char* price_errors[] = {"kline open", "kline high", "kline low", "kline close"};
    for (const auto& row : reply.items) {
        if (!row.is_array()) return Err{"kline row is not an array"};
        if (row.items.size() < 7) return Err{"kline row too short"};
        Kline k;
        if (row.items[0].type != json::Type::UInt) return Err{"kline open time"};
        k.open_time_ms = row.items[0].u;
        double* fields[] = {&k.open, &k.high, &k.low, &k.close};
        for (int i = 0; i < 4; ++i) {
            auto n = number_or_text(row.items[static_cast<size_t>(i + 1)], false);
            if (!n) return Err{price_errors[i]};
            *fields[i] = *n;
        }
        if (row.items[6].type != json::Type::UInt) return Err{"kline close time"};
        k.close_time_ms = row.items[6].u;
        if (k.close_time_ms <= bound_ms) out.push_back(k);
    }
    return out;
}

Result<http::Request> funding_request_limit(const BinanceBases& bases, std::string_view symbol,
                                            uint64_t start_ms, uint64_t end_ms, uint32_t limit) {
    if (!valid_symbol(symbol)) return Err{"binanceSymbolInvalid"};
    return get(bases.futures + "/fapi/v1/fundingRate",
               Params{{"symbol", std::string(symbol)},
                      {"startTime", std::to_string(start_ms)},
                      {"endTime", std::to_string(end_ms)},
                      {"limit", std::to_string(limit)}});
}

Result<std::vector<FundingRow>> fetch_funding_limit(http::Transport& client,
                                                    const BinanceBases& bases,
                                                    std::string_view symbol, uint64_t start_ms,
                                                    uint64_t end_ms, uint32_t limit) {
    VORLO_ASSIGN_OR_RETURN(auto req, funding_request_limit(bases, symbol, start_ms, end_ms, limit));
    auto out = client.send(req);
    if (!out.ok()) return Err{out.error().message};
    auto doc = json::parse(out.response().body, 32);
    if (!doc) return Err{doc.error()};
    if (!doc->is_array()) return Err{"unexpected funding response"};
    std::vector<FundingRow> rows;
    for (const auto& e : doc->items) {
        if (!e.is_object()) continue;
        const auto* t = e.find("fundingTime");
        const auto* r = e.find("fundingRate");
        if (!t || t->type != json::Type::UInt || !r) continue;
        auto rate = number_or_text(*r, false);
        if (!rate) continue;
        rows.push_back({t->u, *rate});
    }
    return rows;
}

}  // namespace vorlo::binance
