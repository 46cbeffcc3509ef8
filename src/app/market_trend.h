#pragma once
// BTC's daily trend against its 50-day simple average, from the Binance spot
// daily klines of BTCUSDT: the confirmed side (two closes across the average
// flip it), since when, and how far the close lies from the average. The
// last result is kept 15 minutes; a failure holds back requests 5 minutes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exchange/market_data.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::app::market_trend {

inline constexpr int64_t kFreshMs = 900'000;
inline constexpr int64_t kFailureHoldMs = 300'000;
inline constexpr int64_t kCachedUpMaxAgeMs = 86'400'000;
inline constexpr std::chrono::milliseconds kTimeout{15'000};

struct MarketTrend {
    std::string state;  // "up" or "down"
    uint64_t since_ms = 0;
    uint32_t days = 0;
    double close = 0;
    double sma50 = 0;
    double gap_pct = 0;
    std::optional<double> change30d_pct;
    uint64_t checked_at_ms = 0;
    bool operator==(const MarketTrend&) const = default;
};
void to_json(Json& j, const MarketTrend& t);

enum class CachedUp : uint8_t { NotUp = 0, Up = 1, Unknown = 2 };

// None for fewer than 50 bars.
std::optional<MarketTrend> confirmed_trend(const std::vector<exchange::Kline>& bars,
                                           uint64_t now_ms);

struct TrendOptions {
    // The Binance spot REST base; tests point it at a loopback fake.
    std::string spot_base = std::string(exchange::kSpotBase);
    const Clock& clock = system_clock();
    http::Transport* transport = nullptr;  // null: an own client (15 s)
};

class TrendState {
  public:
    explicit TrendState(TrendOptions opts = {});
    TrendState(const TrendState&) = delete;
    TrendState& operator=(const TrendState&) = delete;

    // Blocking. Never a trend older than 15 minutes; "trendUnavailable".
    Result<MarketTrend> market_trend();
    // Blocking. One request and the computation for `now_ms`.
    Result<MarketTrend> fetch(uint64_t now_ms);
    // Never fetches: unknown without a trend or with one older than a day.
    CachedUp cached_up(uint64_t now_ms) const;

  private:
    uint64_t now() const;

    TrendOptions opts_;
    std::unique_ptr<http::Client> own_client_;
    http::Transport& http_;
    mutable std::mutex mu_;  // "trend cache"
    std::optional<MarketTrend> trend_;
    std::optional<uint64_t> failed_at_ms_;
};

void register_trend_commands(cmd::Registry& registry, TrendState& trend);

}  // namespace vorlo::app::market_trend
