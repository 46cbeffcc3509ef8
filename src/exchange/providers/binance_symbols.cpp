#include "exchange/providers/binance_symbols.h"

#include <algorithm>

#include "platform/json_reader.h"

namespace vorlo::binance {

namespace {

struct ListSymbolInfo {
    std::string symbol, status, quoteAsset;
    std::optional<std::string> contractType;
};
struct ListExchangeInfo {
    std::vector<ListSymbolInfo> symbols;
};

Status read_json(const json::Ctx& c, const json::Value& v, ListSymbolInfo& s) {
    json::ObjectReader rd(c, v, "SymbolInfo");
    rd.req("symbol", s.symbol)
        .req("status", s.status)
        .req("quoteAsset", s.quoteAsset)
        .opt("contractType", s.contractType);
    return rd.finish();
}
Status read_json(const json::Ctx& c, const json::Value& v, ListExchangeInfo& e) {
    json::ObjectReader rd(c, v, "ExchangeInfo");
    rd.req("symbols", e.symbols);
    return rd.finish();
}

}  // namespace

Result<std::vector<std::string>> parse_usdt_symbols(std::string_view body, bool futures) {
    VORLO_ASSIGN_OR_RETURN(auto info, json::read_text<ListExchangeInfo>(body, 16));
    std::vector<std::string> out;
    for (auto& s : info.symbols) {
        if (s.status != "TRADING" || s.quoteAsset != "USDT") continue;
        if (futures && s.contractType != std::optional<std::string>("PERPETUAL")) continue;
        out.push_back(std::move(s.symbol));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::optional<std::string> fetch_exchange_info(const BinanceHttp& http, bool futures) {
    if (futures) {
        auto r = http.public_get("/fapi/v1/exchangeInfo");
        if (!r) return std::nullopt;
        return std::move(*r);
    }
    http::Request req;
    req.url = http.bases().spot + "/api/v3/exchangeInfo?permissions=SPOT";
    auto out = http.client().send(req);
    if (!out.ok() || out.response().status < 200 || out.response().status > 299)
        return std::nullopt;
    return std::move(out.response().body);
}

std::optional<std::vector<std::string>> fetch_binance_usdt_symbols(const BinanceHttp& http,
                                                                   bool futures) {
    auto body = fetch_exchange_info(http, futures);
    if (!body) return std::nullopt;
    auto list = parse_usdt_symbols(*body, futures);
    if (!list) return std::nullopt;
    return std::move(*list);
}

}  // namespace vorlo::binance
