#pragma once
// The one holder of the product web service's market feeds: their shared
// client (8 s), a short cache per feed and the legacy-depth marker (the
// service did not understand the depth request's market query). Callers bring
// the base and, where needed, the bearer token from the account session.
//
// Each cache has its own lock ("market mutex"), held only to test, copy or
// store a cell, never across a request, and never two at once.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/client.h"
#include "market/model.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vorlo::market {

inline constexpr int64_t kBtcLifetimeMs = 20'000;
inline constexpr int64_t kDepthLifetimeMs = 10'000;
inline constexpr int64_t kFundingLifetimeMs = 30'000;
inline constexpr int64_t kLegacyDepthMs = 1'800'000;
inline constexpr std::chrono::milliseconds kFeedTimeout{8'000};

// A value the service delivered, with when it was stored (monotonic ms).
template <class T>
struct Cached {
    T value;
    int64_t fetched_at_ms = 0;
    // A copy while younger than the lifetime; none at the lifetime or older.
    std::optional<T> fresh(int64_t now_mono_ms, int64_t lifetime_ms) const {
        if (now_mono_ms - fetched_at_ms < lifetime_ms) return value;
        return std::nullopt;
    }
};

struct MarketOptions {
    const Clock& clock = system_clock();
    http::Transport* transport = nullptr;  // null: an own client (8 s)
    // Where the depth fallback's diagnostic line goes; empty: standard error.
    std::function<void(const std::string&)> diagnostic;
};

class MarketManager {
  public:
    explicit MarketManager(MarketOptions opts = {});
    MarketManager(const MarketManager&) = delete;
    MarketManager& operator=(const MarketManager&) = delete;

    // Blocking. The BTC macro reading, from the cache when younger than 20 s.
    Result<model::BtcMacro> btc(std::string_view base);
    // Blocking. The symbol's depth for the market, cached 10 s per (symbol,
    // market) as asked.
    Result<model::DepthAnalysis> depth(std::string_view base, std::string_view token,
                                       std::string_view symbol, model::DepthMarket market);
    // Blocking. The symbol's funding entry (none when the list lacks it);
    // the list is cached 30 s unless the service marks it stale.
    Result<std::optional<model::FundingRate>> funding_for(std::string_view base,
                                                          std::string_view token,
                                                          std::string_view symbol);
    // Whether the service was seen ignoring the market query in the last
    // 30 minutes.
    bool legacy_depth() const;

  private:
    int64_t now() const { return opts_.clock.mono_ms(); }

    MarketOptions opts_;
    std::unique_ptr<http::Client> own_client_;
    http::Transport& http_;
    mutable std::mutex funding_mu_;
    std::optional<Cached<std::vector<model::FundingRate>>> funding_cache_;
    mutable std::mutex depth_mu_;
    std::map<std::pair<std::string, model::DepthMarket>, Cached<model::DepthAnalysis>> depth_cache_;
    mutable std::mutex legacy_mu_;
    std::optional<int64_t> depth_legacy_since_;
    mutable std::mutex btc_mu_;
    std::optional<Cached<model::BtcMacro>> btc_cache_;
};

// The outcome of one depth lookup with the fallback: the reading or code,
// and whether it came from the service's default market.
struct DepthOutcome {
    Result<model::DepthAnalysis> result;
    bool used_default = false;
};
// `request(market)` sends one depth request (none: without the query).
DepthOutcome depth_for_market(
    model::DepthMarket market, bool legacy,
    const std::function<Result<model::DepthAnalysis>(std::optional<model::DepthMarket>)>& request);

}  // namespace vorlo::market
