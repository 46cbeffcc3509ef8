#pragma once
// Public last-price tickers of eighteen exchanges: where each one's spot and
// USDT-perpetual ticker lives, how it writes a symbol, and where the price
// sits in the reply. Nothing here is signed.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.h"

namespace vorlo::binance {

enum class SymbolFormat : uint8_t {
    Plain,
    Dash,
    Underscore,
    UnderscoreLower,
    Lower,
    XbtUsdtm,
    PerpUnderscore,
    SpotUnderscore,
    KrakenPf,
    UsdcPerpetual,
    BitfinexPerp,
    BitfinexSpot,
    BaseOnly,
};

struct PathStep {
    enum class Kind : uint8_t { Key, First, SymbolKey, Index };
    Kind kind = Kind::Key;
    std::string name;  // Key
    size_t index = 0;  // Index
};

// One GET that answers the last price of every symbol of a market: the list
// at `list_path` holds one object per symbol, naming it (written as the
// market writes it) under `symbol_key` and its price under `price_key`.
// "{ms}" in the URL stands for the local clock in milliseconds.
struct AllPricesSpec {
    std::string url;
    std::vector<PathStep> list_path;
    std::string symbol_key;
    std::string price_key;
};

struct MarketSpec {
    std::string url;  // "{sym}" marks the symbol
    std::string symbol_suffix;
    std::vector<PathStep> price_path;
    std::optional<std::string> body;  // POST with this JSON body when present
    SymbolFormat symbol_format = SymbolFormat::Plain;
    // Sent with the request (a demo environment on the production host);
    // also with the all-prices request.
    std::vector<std::pair<std::string, std::string>> headers;
    // Where the venue answers every price of the market in one request.
    std::optional<AllPricesSpec> all;
};

struct ExchangeSpec {
    std::string id;
    std::string name;
    std::optional<MarketSpec> spot;
    std::optional<MarketSpec> futures;
    // The perpetual's price in the venue's test environment, where the
    // unified-client venues trade in sandbox mode.
    std::optional<MarketSpec> test_futures;
    // The spot price there, read in sandbox mode in place of the production
    // one.
    std::optional<MarketSpec> test_spot;
};

// The whole table, in display order.
const std::vector<ExchangeSpec>& exchange_table();
const ExchangeSpec* find(std::string_view id);

// None when the symbol does not end in "USDT" with something before it.
std::optional<std::string> format_symbol(std::string_view symbol, SymbolFormat format,
                                         std::string_view suffix);

// The production Binance futures base at the front of `url` is replaced by
// `futures_base` (the base in force); other URLs are returned as they are,
// unless the base in force is a loopback one (the tests' fakes): then every
// URL goes to it, path and query kept.
std::string resolve_base(std::string_view url, std::string_view futures_base);
// The same, with the production spot base at the front of `url` replaced by
// `spot_base` (the spot base in force) when the loopback rule does not apply.
std::string resolve_base(std::string_view url, std::string_view futures_base,
                         std::string_view spot_base);

// Last price, or none on any failure. The symbol must be a plain Binance
// symbol (upper-case letters and digits) or nothing is sent.
std::optional<double> fetch_price(http::Transport& client, std::string_view symbol,
                                  const MarketSpec& market, std::string_view futures_base);
std::optional<double> fetch_price(http::Transport& client, std::string_view symbol,
                                  const MarketSpec& market, std::string_view futures_base,
                                  std::string_view spot_base);

// The prices of `symbols` from the market's one all-prices request, each
// symbol mapped to its price or to none when the answer does not list it
// (as its own request would fail). None when the market has no such request
// or it fails (transport, status, an answer without the list): then nothing
// is known and each symbol is to be asked on its own.
using PriceList = std::map<std::string, std::optional<double>, std::less<>>;
std::optional<PriceList> fetch_all_prices(http::Transport& client,
                                          const std::vector<std::string>& symbols,
                                          const MarketSpec& market, std::string_view futures_base,
                                          std::string_view spot_base, int64_t now_ms);

}  // namespace vorlo::binance
