#include "exchange/providers/price_table.h"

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

std::vector<ExchangeSpec> build_table() {
    using F = SymbolFormat;
    const std::string fapi(kFuturesProductionBase), bspot(kSpotBase);
    const std::string bybit = "https://api.bybit.com", okx = "https://www.okx.com",
                      bitget = "https://api.bitget.com", gate = "https://api.gateio.ws",
                      bingx = "https://open-api.bingx.com", coinex = "https://api.coinex.com",
                      woo = "https://api.woo.org", bitfinex = "https://api-pub.bitfinex.com";
    std::vector<ExchangeSpec> t;
    t.push_back({"binance", "Binance",
                 m(bspot + "/api/v3/ticker/price?symbol={sym}", F::Plain, {key("price")}),
                 m(fapi + "/fapi/v1/ticker/price?symbol={sym}", F::Plain, {key("price")})});
    t.push_back({"bybit", "Bybit",
                 m(bybit + "/v5/market/tickers?category=spot&symbol={sym}", F::Plain,
                   {key("result"), key("list"), first(), key("lastPrice")}),
                 m(bybit + "/v5/market/tickers?category=linear&symbol={sym}", F::Plain,
                   {key("result"), key("list"), first(), key("lastPrice")})});
    t.push_back({"okx", "OKX",
                 m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash,
                   {key("data"), first(), key("last")}),
                 m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash,
                   {key("data"), first(), key("last")}, "-SWAP")});
    t.push_back({"bitget", "Bitget",
                 m(bitget + "/api/v2/spot/market/tickers?symbol={sym}", F::Plain,
                   {key("data"), first(), key("lastPr")}),
                 m(bitget + "/api/v2/mix/market/ticker?productType=USDT-FUTURES&symbol={sym}",
                   F::Plain, {key("data"), first(), key("lastPr")})});
    t.push_back({"gate", "Gate",
                 m(gate + "/api/v4/spot/tickers?currency_pair={sym}", F::Underscore,
                   {first(), key("last")}),
                 m(gate + "/api/v4/futures/usdt/tickers?contract={sym}", F::Underscore,
                   {first(), key("last")})});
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
    t.push_back({"bingx", "BingX",
                 m(bingx + "/openApi/spot/v1/ticker/price?symbol={sym}", F::Dash,
                   {key("data"), first(), key("trades"), first(), key("price")}),
                 m(bingx + "/openApi/swap/v2/quote/price?symbol={sym}", F::Dash,
                   {key("data"), key("price")})});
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
                 m("https://www.deribit.com/api/v2/public/ticker?instrument_name={sym}",
                   F::UsdcPerpetual, {key("result"), key("last_price")})});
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
    test("bybit", m("https://api-testnet.bybit.com/v5/market/tickers?category=linear&symbol={sym}",
                    F::Plain, {key("result"), key("list"), first(), key("lastPrice")}));
    MarketSpec okx_demo = m(okx + "/api/v5/market/ticker?instId={sym}", F::Dash,
                            {key("data"), first(), key("last")}, "-SWAP");
    okx_demo.headers = {{"x-simulated-trading", "1"}};
    test("okx", std::move(okx_demo));
    MarketSpec bitget_demo =
        m(bitget + "/api/v2/mix/market/ticker?productType=USDT-FUTURES&symbol={sym}", F::Plain,
          {key("data"), first(), key("lastPr")});
    bitget_demo.headers = {{"PAPTRADING", "1"}};
    test("bitget", std::move(bitget_demo));
    test("gate", m("https://api-testnet.gateapi.io/api/v4/futures/usdt/tickers?contract={sym}",
                   F::Underscore, {first(), key("last")}));
    test("bingx", m("https://open-api-vst.bingx.com/openApi/swap/v2/quote/price?symbol={sym}",
                    F::Dash, {key("data"), key("price")}));
    test("woo", m("https://api.staging.woox.io/v1/public/market_trades?limit=1&symbol={sym}",
                  F::PerpUnderscore, {key("rows"), first(), key("executed_price")}));
    test("deribit", m("https://test.deribit.com/api/v2/public/ticker?instrument_name={sym}",
                      F::UsdcPerpetual, {key("result"), key("last_price")}));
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
    auto out = client.send(req);
    if (!out.ok()) return std::nullopt;
    const auto& resp = out.response();
    if (resp.status < 200 || resp.status > 299) return std::nullopt;
    auto doc = json::parse(resp.body, 64);
    if (!doc) return std::nullopt;
    const json::Value* at = &*doc;
    for (const auto& step : market.price_path) {
        switch (step.kind) {
            case PathStep::Kind::Key:
                at = at->is_object() ? at->find(step.name) : nullptr;
                break;
            case PathStep::Kind::SymbolKey:
                at = at->is_object() ? at->find(*sym) : nullptr;
                break;
            case PathStep::Kind::First:
                at = at->is_array() && !at->items.empty() ? &at->items[0] : nullptr;
                break;
            case PathStep::Kind::Index:
                at = at->is_array() && at->items.size() > step.index ? &at->items[step.index]
                                                                     : nullptr;
                break;
        }
        if (!at) return std::nullopt;
    }
    return number_or_text(*at, false);
}

}  // namespace vorlo::binance
