#pragma once
// One page of candle history from the product web service, for the paper
// catch-up (1m), the risk view's bars (1h) and backtests. Callers bring their
// own client, base and token; nothing is cached here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::market::history {

// One historical candle: open time (Unix ms) and the four prices.
struct Candle {
    int64_t time = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    bool operator==(const Candle&) const = default;
};

struct Coverage {
    std::optional<uint64_t> expected_candles;
    std::optional<uint64_t> candle_count;
    std::optional<double> coverage_pct;
    bool operator==(const Coverage&) const = default;
};

struct Page {
    std::optional<Coverage> coverage;
    std::vector<Candle> candles;  // in the service's order
    std::optional<std::string> source;
    // Candles dropped: "ts" unreadable, or a price that is not a positive
    // finite number.
    uint32_t skipped = 0;
};

struct HistoryError {
    enum class Kind : uint8_t {
        Unauthorized,
        NotAvailable,
        RateLimited,
        BadRequest,
        Upstream,
        Network,
        BadResponse,
        TooLarge  // the page passed the caller's bounds
    };
    Kind kind = Kind::Network;
    uint16_t status = 0;                 // Upstream
    std::optional<std::string> message;  // BadRequest, Upstream

    std::string to_code() const;
    bool operator==(const HistoryError&) const = default;
};

inline constexpr size_t kMaxMessageChars = 160;

// Bounds on a page from outside: its body and its candles (0: none).
struct PageLimits {
    size_t max_body_bytes = 0;
    size_t max_candles = 0;
};

// GET {base}/api/v1/market/candles/history?symbol&market&interval&start&end
// with the bearer; start and end as "2025-10-10T00:00:00Z".
Result<Page, HistoryError> fetch_page(http::Transport& http, std::string_view base,
                                      std::string_view token, std::string_view symbol,
                                      std::string_view market, std::string_view interval,
                                      std::string_view start, std::string_view end,
                                      const PageLimits& limits = {});
Result<Page, HistoryError> parse_page(std::string_view body);
HistoryError classify(uint16_t status, std::string_view body);
std::optional<std::string> error_message(std::string_view body);

}  // namespace vorlo::market::history
