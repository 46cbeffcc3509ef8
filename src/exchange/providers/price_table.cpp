#include "exchange/providers/price_table.h"

#include <unordered_map>

#include "exchange/providers/binance_http.h"
#include "exchange/providers/binance_num.h"
#include "platform/json_value.h"
#include "platform/text.h"

namespace vorlo::binance {

namespace {

PathStep key(std::string k) {
    return {PathStep::Kind::Key, std::move(k), 0};
}
PathStep first() {
    return {PathStep::Kind::First, {}, 0};
}
PathStep symkey() {
    return {PathStep::Kind::SymbolKey, {}, 0};
}
PathStep index(size_t n) {
    return {PathStep::Kind::Index, {}, n};
}

MarketSpec m(std::string url, SymbolFormat f, std::vector<PathStep> path, std::string suffix = {},
             std::optional<std::string> body = std::nullopt) {
    return MarketSpec{std::move(url), std::move(suffix), std::move(path), std::move(body), f};
}

// The market, with the request that answers all its prices at once.
MarketSpec all(MarketSpec market, std::string url, std::vector<PathStep> list,
               std::string symbol_key, std::string price_key) {
    market.all =
        AllPricesSpec{std::move(url), std::move(list), std::move(symbol_key), std::move(price_key)};
    return market;
}

std::vector<ExchangeSpec> build_table() {
    using F = SymbolFormat;
    const std::string fapi(kFuturesProductionBase), bspot(kSpotBase);
    const std::string bybit = "https://api.bybit.com", okx = "https://www.okx.com",
                      bitget = "https://api.bitget.com", gate = "https://api.gateio.ws",
                      bingx = "https://open-api.bingx.com", coinex = "https://api.coinex.com",
                      woo = "https://api.woo.org", bitfinex = "https://api-pub.bitfinex.com";
    std::vector<ExchangeSpec> t;
    // Each all-prices request is the venue's ticker list without a symbol,
    // as the unified client's fetchTickers asks it.
    t.push_back({"binance", "Binance",
                 all(m(bspot + "/api/v3/ticker/price?symbol={sym}", F::Plain, {key("price")}),
                     bspot + "/api/v3/ticker/price", {}, "symbol", "price"),
                 all(m(fapi + "/fapi/v1/ticker/price?symbol={sym}", F::Plain, {key("price")}),
                     fapi + "/fapi/v1/ticker/price", {}, "symbol", "price")});
    t.push_back({"bybit", "Bybit",
                 all(m(bybit + "/v5/market/tickers?category=spot&symbol={sym}", F::Plain,
                       {key("result"), key("list"), first(), key("lastPrice")}),
                     bybit + "/v5/market/tickers?category=spot", {key("result"), key("list")},
                     "symbol", "lastPrice"),
                 all(m(bybit + "/v5/market/tickers?category=linear&symbol={sym}", F::Plain,
                       {key("result"), key("list"), first(), key("lastPrice")}),
                     bybit + "/v5/market/tickers?category=linear", {key("result"), key("list")},
                     "symbol", "lastPrice")});
    t.push_back(
        {"okx", "OKX",
         all(m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash,
               {key("data"), first(), key("last")}),
             okx + "/api/v5/market/tickers?instType=SPOT", {key("data")}, "instId", "last"),
         all(m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash,
               {key("data"), first(), key("last")}, "-SWAP"),
             okx + "/api/v5/market/tickers?instType=SWAP", {key("data")}, "instId", "last")});
    t.push_back({"bitget", "Bitget",
                 all(m(bitget + "/api/v2/spot/market/tickers?symbol={sym}", F::Plain,
                       {key("data"), first(), key("lastPr")}),
                     bitget + "/api/v2/spot/market/tickers", {key("data")}, "symbol", "lastPr"),
                 all(m(bitget + "/api/v2/mix/market/ticker?productType=USDT-FUTURES&symbol={sym}",
                       F::Plain, {key("data"), first(), key("lastPr")}),
                     bitget + "/api/v2/mix/market/tickers?productType=USDT-FUTURES", {key("data")},
                     "symbol", "lastPr")});
    t.push_back({"gate", "Gate",
                 all(m(gate + "/api/v4/spot/tickers?currency_pair={sym}", F::Underscore,
                       {first(), key("last")}),
                     gate + "/api/v4/spot/tickers", {}, "currency_pair", "last"),
                 all(m(gate + "/api/v4/futures/usdt/tickers?contract={sym}", F::Underscore,
                       {first(), key("last")}),
                     gate + "/api/v4/futures/usdt/tickers", {}, "contract", "last")});
    t.push_back({"kucoinfutures", "KuCoin Futures",
                 m("https://api.kucoin.com/api/v1/market/orderbook/level1?symbol={sym}", F::Dash,
                   {key("data"), key("price")}),
                 m("https://api-futures.kucoin.com/api/v1/ticker?symbol={sym}", F::XbtUsdtm,
                   {key("data"), key("price")})});
    t.push_back({"htx", "HTX",
                 m("https://api.huobi.pro/market/detail/merged?symbol={sym}", F::Lower,
                   {key("tick"), key("close")}),
                 m("https://api.hbdm.com/linear-swap-ex/market/detail/merged?contract_code={sym}",
                   F::Dash, {key("tick"), key("close")})});
    // BingX lists its prices only in its 24-hour tickers, whose requests
    // carry a timestamp.
    t.push_back({"bingx", "BingX",
                 all(m(bingx + "/openApi/spot/v1/ticker/price?symbol={sym}", F::Dash,
                       {key("data"), first(), key("trades"), first(), key("price")}),
                     bingx + "/openApi/spot/v1/ticker/24hr?timestamp={ms}", {key("data")}, "symbol",
                     "lastPrice"),
                 all(m(bingx + "/openApi/swap/v2/quote/price?symbol={sym}", F::Dash,
                       {key("data"), key("price")}),
                     bingx + "/openApi/swap/v2/quote/ticker?timestamp={ms}", {key("data")},
                     "symbol", "lastPrice")});
    t.push_back({"phemex", "Phemex", std::nullopt,
                 m("https://api.phemex.com/md/v3/ticker/24hr?symbol={sym}", F::Plain,
                   {key("result"), key("lastRp")})});
    t.push_back(
        {"coinex", "CoinEx",
         m(coinex + "/v2/spot/ticker?market={sym}", F::Plain, {key("data"), first(), key("last")}),
         m(coinex + "/v2/futures/ticker?market={sym}", F::Plain,
           {key("data"), first(), key("last")})});
    t.push_back({"woo", "WOO X",
                 m(woo + "/v1/public/market_trades?limit=1&symbol={sym}", F::SpotUnderscore,
                   {key("rows"), first(), key("executed_price")}),
                 m(woo + "/v1/public/market_trades?limit=1&symbol={sym}", F::PerpUnderscore,
                   {key("rows"), first(), key("executed_price")})});
    t.push_back({"hyperliquid", "Hyperliquid", std::nullopt,
                 m("https://api.hyperliquid.xyz/info", F::BaseOnly, {symkey()}, {},
                   std::string(R"({"type":"allMids"})"))});
    t.push_back({"krakenfutures", "Kraken Futures", std::nullopt,
                 m("https://futures.kraken.com/derivatives/api/v3/tickers/{sym}", F::KrakenPf,
                   {key("ticker"), key("last")})});
    t.push_back({"deribit", "Deribit", std::nullopt,
                 all(m("https://www.deribit.com/api/v2/public/ticker?instrument_name={sym}",
                       F::UsdcPerpetual, {key("result"), key("last_price")}),
                     "https://www.deribit.com/api/v2/public/"
                     "get_book_summary_by_currency?currency=USDC&kind=future",
                     {key("result")}, "instrument_name", "last")});
    t.push_back({"bitfinex", "Bitfinex",
                 m(bitfinex + "/v2/ticker/{sym}", F::BitfinexSpot, {index(6)}),
                 m(bitfinex + "/v2/ticker/{sym}", F::BitfinexPerp, {index(6)})});
    t.push_back(
        {"mexc", "MEXC",
         m("https://api.mexc.com/api/v3/ticker/price?symbol={sym}", F::Plain, {key("price")}),
         m("https://contract.mexc.com/api/v1/contract/ticker?symbol={sym}", F::Underscore,
           {key("data"), key("lastPrice")})});
    t.push_back({"coindcx", "CoinDCX",
                 m("https://public.coindcx.com/market_data/current_prices", F::Plain, {symkey()}),
                 std::nullopt});
    t.push_back({"bitso", "Bitso",
                 m("https://api.bitso.com/v3/ticker/?book={sym}", F::UnderscoreLower,
                   {key("payload"), key("last")}),
                 std::nullopt});
    // The test environments of the unified-client venues: hosts of their
    // own, or (OKX, Bitget) the production host asked with the venue's
    // demo-trading header.
    auto test = [&t](std::string_view id, MarketSpec market) {
        for (auto& e : t)
            if (e.id == id) e.test_futures = std::move(market);
    };
    const std::string bybit_test = "https://api-testnet.bybit.com",
                      gate_test = "https://api-testnet.gateapi.io",
                      bingx_test = "https://open-api-vst.bingx.com",
                      deribit_test = "https://test.deribit.com";
    test("bybit", all(m(bybit_test + "/v5/market/tickers?category=linear&symbol={sym}", F::Plain,
                        {key("result"), key("list"), first(), key("lastPrice")}),
                      bybit_test + "/v5/market/tickers?category=linear",
                      {key("result"), key("list")}, "symbol", "lastPrice"));
    MarketSpec okx_demo =
        all(m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash,
              {key("data"), first(), key("last")}, "-SWAP"),
            okx + "/api/v5/market/tickers?instType=SWAP", {key("data")}, "instId", "last");
    okx_demo.headers = {{"x-simulated-trading", "1"}};
    test("okx", std::move(okx_demo));
    MarketSpec bitget_demo =
        all(m(bitget + "/api/v2/mix/market/ticker?productType=USDT-FUTURES&symbol={sym}", F::Plain,
              {key("data"), first(), key("lastPr")}),
            bitget + "/api/v2/mix/market/tickers?productType=USDT-FUTURES", {key("data")}, "symbol",
            "lastPr");
    bitget_demo.headers = {{"PAPTRADING", "1"}};
    test("bitget", std::move(bitget_demo));
    test("gate", all(m(gate_test + "/api/v4/futures/usdt/tickers?contract={sym}", F::Underscore,
                       {first(), key("last")}),
                     gate_test + "/api/v4/futures/usdt/tickers", {}, "contract", "last"));
    test("bingx", all(m(bingx_test + "/openApi/swap/v2/quote/price?symbol={sym}", F::Dash,
                        {key("data"), key("price")}),
                      bingx_test + "/openApi/swap/v2/quote/ticker?timestamp={ms}", {key("data")},
                      "symbol", "lastPrice"));
    test("woo", m("https://api.staging.woox.io/v1/public/market_trades?limit=1&symbol={sym}",
                  F::PerpUnderscore, {key("rows"), first(), key("executed_price")}));
    auto test_spot = [&t](std::string_view id, MarketSpec market) {
        for (auto& e : t)
            if (e.id == id) e.test_spot = std::move(market);
    };
    auto futures_for_spot = [&t](std::string_view id) {
        for (auto& e : t)
            if (e.id == id) e.test_spot = e.test_futures;
    };
    test_spot("bybit", all(m(bybit_test + "/v5/market/tickers?category=spot&symbol={sym}", F::Plain,
                             {key("result"), key("list"), first(), key("lastPrice")}),
                           bybit_test + "/v5/market/tickers?category=spot",
                           {key("result"), key("list")}, "symbol", "lastPrice"));
    MarketSpec okx_demo_spot = all(
        m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash, {key("data"), first(), key("last")}),
        okx + "/api/v5/market/tickers?instType=SPOT", {key("data")}, "instId", "last");
    okx_demo_spot.headers = {{"x-simulated-trading", "1"}};
    test_spot("okx", std::move(okx_demo_spot));
    // Bitget's demo trading and BingX's test environment (VST) hold
    // perpetuals only: with no spot market there, the spot price is the
    // test perpetual's.
    futures_for_spot("bitget");
    futures_for_spot("bingx");
    test_spot("gate", all(m(gate_test + "/api/v4/spot/tickers?currency_pair={sym}", F::Underscore,
                            {first(), key("last")}),
                          gate_test + "/api/v4/spot/tickers", {}, "currency_pair", "last"));
    test_spot("woo", m("https://api.staging.woox.io/v1/public/market_trades?limit=1&symbol={sym}",
                       F::SpotUnderscore, {key("rows"), first(), key("executed_price")}));
    test("deribit",
         all(m(deribit_test + "/api/v2/public/ticker?instrument_name={sym}", F::UsdcPerpetual,
               {key("result"), key("last_price")}),
             deribit_test + "/api/v2/public/get_book_summary_by_currency?currency=USDC&kind=future",
             {key("result")}, "instrument_name", "last"));
    return t;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

const std::vector<ExchangeSpec>& exchange_table() {
    static const std::vector<ExchangeSpec> table = build_table();
    return table;
}

const ExchangeSpec* find(std::string_view id) {
    for (const auto& e : exchange_table())
        if (e.id == id) return &e;
    return nullptr;
}

std::optional<std::string> format_symbol(std::string_view symbol, SymbolFormat format,
                                         std::string_view suffix) {
    if (!symbol.ends_with("USDT") || symbol.size() == 4) return std::nullopt;
    std::string base(symbol.substr(0, symbol.size() - 4));
    using F = SymbolFormat;
    if ((format == F::XbtUsdtm || format == F::KrakenPf) && base == "BTC") base = "XBT";
    std::string out;
    switch (format) {
        case F::Plain:
            out = base + "USDT";
            break;
        case F::Dash:
            out = base + "-USDT";
            break;
        case F::Underscore:
            out = base + "_USDT";
            break;
        case F::UnderscoreLower:
            out = ascii_lower(base + "_USDT");
            break;
        case F::Lower:
            out = ascii_lower(base + "usdt");
            break;
        case F::XbtUsdtm:
            out = base + "USDTM";
            break;
        case F::PerpUnderscore:
            out = "PERP_" + base + "_USDT";
            break;
        case F::SpotUnderscore:
            out = "SPOT_" + base + "_USDT";
            break;
        case F::KrakenPf:
            out = "PF_" + base + "USD";
            break;
        case F::UsdcPerpetual:
            out = base + "_USDC-PERPETUAL";
            break;
        case F::BitfinexPerp:
            out = "t" + base + "F0:USTF0";
            break;
        case F::BitfinexSpot:
            out = base.size() <= 3 ? "t" + base + "UST" : "t" + base + ":UST";
            break;
        case F::BaseOnly:
            out = base;
            break;
    }
    return out + std::string(suffix);
}

namespace {

// The parsed answer of a request answered with a 2xx status, or none.
std::optional<json::Value> send_json(http::Transport& client, const http::Request& req) {
    auto out = client.send(req);
    if (!out.ok()) return std::nullopt;
    const auto& resp = out.response();
    if (resp.status < 200 || resp.status > 299) return std::nullopt;
    auto doc = json::parse(resp.body, 64);
    if (!doc) return std::nullopt;
    return std::move(*doc);
}

// Follows the steps from the top of an answer; none when a step finds nothing.
const json::Value* walk(const json::Value& doc, const std::vector<PathStep>& path,
                        std::string_view sym) {
    const json::Value* at = &doc;
    for (const auto& step : path) {
        switch (step.kind) {
            case PathStep::Kind::Key:
                at = at->is_object() ? at->find(step.name) : nullptr;
                break;
            case PathStep::Kind::SymbolKey:
                at = at->is_object() ? at->find(sym) : nullptr;
                break;
            case PathStep::Kind::First:
                at = at->is_array() && !at->items.empty() ? &at->items[0] : nullptr;
                break;
            case PathStep::Kind::Index:
                at = at->is_array() && at->items.size() > step.index ? &at->items[step.index]
                                                                     : nullptr;
                break;
        }
        if (!at) return nullptr;
    }
    return at;
}

// "scheme://host[:port]" of a URL, or the whole URL when it has no path.
std::string_view origin_of(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return url;
    auto path = url.find_first_of("/?", scheme + 3);
    return path == std::string_view::npos ? url : url.substr(0, path);
}

}  // namespace

std::string resolve_base(std::string_view url, std::string_view futures_base,
                         std::string_view spot_base) {
    if (url.starts_with(kFuturesProductionBase))
        return std::string(futures_base) + std::string(url.substr(kFuturesProductionBase.size()));
    // A loopback base exists only in test builds pointed at the local fakes:
    // then no price request may leave the machine, whatever venue it is for.
    if (futures_base.starts_with("http://") &&
        http::loopback_authority(futures_base.substr(std::string_view("http://").size()))) {
        std::string_view origin = origin_of(url);
        return std::string(futures_base) + std::string(url.substr(origin.size()));
    }
    if (url.starts_with(kSpotBase) && !spot_base.empty())
        return std::string(spot_base) + std::string(url.substr(kSpotBase.size()));
    return std::string(url);
}

std::string resolve_base(std::string_view url, std::string_view futures_base) {
    return resolve_base(url, futures_base, kSpotBase);
}

std::optional<double> fetch_price(http::Transport& client, std::string_view symbol,
                                  const MarketSpec& market, std::string_view futures_base) {
    return fetch_price(client, symbol, market, futures_base, kSpotBase);
}

std::optional<double> fetch_price(http::Transport& client, std::string_view symbol,
                                  const MarketSpec& market, std::string_view futures_base,
                                  std::string_view spot_base) {
    if (!valid_symbol(symbol)) return std::nullopt;
    auto sym = format_symbol(symbol, market.symbol_format, market.symbol_suffix);
    if (!sym) return std::nullopt;
    http::Request req;
    req.url = resolve_base(market.url, futures_base, spot_base);
    replace_all(req.url, "{sym}", *sym);
    for (const auto& h : market.headers) req.headers.push_back(h);
    if (market.body) {
        req.method = "POST";
        req.body = *market.body;
        req.headers.emplace_back("Content-Type", "application/json");
    }
    auto doc = send_json(client, req);
    if (!doc) return std::nullopt;
    const json::Value* at = walk(*doc, market.price_path, *sym);
    if (!at) return std::nullopt;
    return number_or_text(*at, false);
}

std::optional<PriceList> fetch_all_prices(http::Transport& client,
                                          const std::vector<std::string>& symbols,
                                          const MarketSpec& market, std::string_view futures_base,
                                          std::string_view spot_base, int64_t now_ms) {
    if (!market.all) return std::nullopt;
    const AllPricesSpec& spec = *market.all;
    http::Request req;
    req.url = resolve_base(spec.url, futures_base, spot_base);
    replace_all(req.url, "{ms}", std::to_string(now_ms));
    for (const auto& h : market.headers) req.headers.push_back(h);
    auto doc = send_json(client, req);
    if (!doc) return std::nullopt;
    const json::Value* list = walk(*doc, spec.list_path, {});
    if (!list || !list->is_array()) return std::nullopt;
    // Every entry once, by the symbol it names; the first of a name counts.
    std::unordered_map<std::string_view, const json::Value*> by_name;
    by_name.reserve(list->items.size());
    for (const auto& entry : list->items) {
        if (!entry.is_object()) continue;
        const json::Value* name = entry.find(spec.symbol_key);
        const json::Value* price = entry.find(spec.price_key);
        if (name && name->is_string() && price) by_name.emplace(name->s, price);
    }
    PriceList out;
    for (const auto& symbol : symbols) {
        std::optional<double> price;
        auto sym = valid_symbol(symbol)
                       ? format_symbol(symbol, market.symbol_format, market.symbol_suffix)
                       : std::nullopt;
        if (sym) {
            auto it = by_name.find(*sym);
            if (it != by_name.end()) price = number_or_text(*it->second, false);
        }
        out[symbol] = price;
    }
    return out;
}

}  // namespace vorlo::binance
