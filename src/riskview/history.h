#pragma once
// Closed hourly bars of a symbol from the product web service's candle
// history, fetched in spans of at most 8,999 hours with the signed-in
// user's token (one refresh after an unauthorised reply).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/result.h"
#include "riskview/bar.h"

namespace vorlo::riskview::history {

inline constexpr uint64_t kMaxSpanMs = 32'396'400'000;  // 8,999 hours
inline constexpr std::string_view kInterval = "1h";

struct Candle {
    int64_t time = 0;  // open time
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
};

// A failed page: its history code, and whether the service refused the token.
struct PageFailure {
    std::string code;
    bool unauthorized = false;
};

// One page of candle history for (token, symbol, market text, interval,
// start text, end text).
using PageFetch = std::function<Result<std::vector<Candle>, PageFailure>(
    std::string_view token, std::string_view symbol, std::string_view market,
    std::string_view interval, std::string_view start, std::string_view end)>;

// Pages of the product web service's candle history through `http`, at the
// base the account session names.
PageFetch service_pages(http::Transport& http, std::function<std::string()> base);

// The account session's tokens.
struct Session {
    std::function<std::optional<std::string>()> fresh_token;
    std::function<bool(std::string_view used)> refresh_after_unauthorized;
    std::function<std::optional<std::string>()> access_token;
};

// "2025-10-10T00:00:00Z", milliseconds dropped.
std::string utc_text(uint64_t ms);

// Sorted by open time, duplicates skipped; malformed and unclosed candles
// dropped and counted.
struct Converted {
    std::vector<Bar> bars;
    uint32_t dropped = 0;
};
Converted candles_to_bars(std::vector<Candle> candles, uint64_t interval_ms, uint64_t now_ms);

// The bars whose open time lies in [start_ms, end_ms), oldest first, or a
// code: "historySignIn", "historyUnauthorized" or the page's own.
Result<std::vector<Bar>> fetch_bars(const Session& session, const PageFetch& pages,
                                    std::string_view symbol, MarketKind market, uint64_t start_ms,
                                    uint64_t end_ms, uint64_t now_ms);

}  // namespace vorlo::riskview::history
