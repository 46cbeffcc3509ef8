#pragma once
// The portfolio risk view: the latest snapshot, the bar and beta caches, the
// alert map and the one lock under which refreshes, what-ifs and replays run
// one at a time.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/runtime.h"
#include "risk/manager.h"
#include "riskview/alerts.h"
#include "riskview/history.h"
#include "riskview/replay.h"
#include "riskview/stress.h"
#include "riskview/whatif.h"

namespace vorlo::riskview {

inline constexpr uint32_t kBetaDays = 30;
inline constexpr uint64_t kBetaWindowMs = 2'592'000'000;
inline constexpr int64_t kStaleMs = 60'000;
inline constexpr uint64_t kBetaReuseMs = 21'600'000;
inline constexpr uint64_t kBetaErrorReuseMs = 900'000;
inline constexpr uint64_t kBtcBarsReuseMs = 3'599'999;
inline constexpr uint64_t kWindowErrorReuseMs = 600'000;
// Symbols reach the caches from the page (what-if candidates): each map
// keeps at most this many entries, dropping the oldest stored first.
inline constexpr size_t kMaxCacheEntries = 512;

struct RiskViewSnapshot {
    uint64_t computed_at = 0;
    bool sample = false;
    uint32_t beta_days = kBetaDays;
    std::vector<ExposureRow> exposures;
    stress::BookStress paper;
    stress::BookStress real;
    risk::model::ViewThresholds thresholds;
    uint32_t unpriced = 0;
};
void to_json(Json& j, const RiskViewSnapshot& v);

struct Caches {
    std::map<BetaKey, std::pair<BetaResult, uint64_t>> betas;
    std::map<MarketKind, std::pair<std::vector<Bar>, uint64_t>> btc_bars;
    std::map<std::tuple<std::string, MarketKind, std::string>,
             std::pair<Result<std::vector<Bar>>, uint64_t>>
        windows;
};

// What the risk view reads of the rest of the app.
struct RiskViewDeps {
    Sources sources;
    history::Session session;
    history::PageFetch pages;
    // The risk settings once the setup made them.
    std::function<const risk::RiskManager*()> risk;
    const exposure::PositionRules& rules;
    // Sends one alert line (Telegram, category killSwitch); empty: dropped.
    std::function<void(const std::string& line, bool live)> send_line;
    // Opens a strategy candidate's paper cycle; empty: not available yet.
    whatif::StrategyOpener open_strategy;
    Clock& clock = system_clock();
};

class RiskViewManager {
  public:
    explicit RiskViewManager(RiskViewDeps deps);
    RiskViewManager(const RiskViewManager&) = delete;
    RiskViewManager& operator=(const RiskViewManager&) = delete;

    std::optional<RiskViewSnapshot> latest() const;
    RiskViewSnapshot refresh();
    // The latest snapshot unless it is a minute old or `force` is set.
    RiskViewSnapshot get(bool force);
    whatif::WhatIf whatif(const whatif::Candidate& candidate);
    replay::ReplayReport replay();

    BetaResult beta(const std::string& symbol, MarketKind market, uint64_t now_ms);
    BetaMap betas_for(const std::vector<exposure::Exposure>& exposures, uint64_t now_ms);
    Result<std::vector<Bar>> window_bars(const std::string& symbol, MarketKind market,
                                         const replay::Window& w, uint64_t now_ms);

    // For tests: how many entries the caches hold.
    size_t cached_betas() const;

  private:
    int64_t now_ms() const;
    risk::model::ViewThresholds thresholds() const;
    RiskViewSnapshot refresh_locked();
    replay::ReplayWindow replay_window(const replay::Window& w, const Gathered& g,
                                       const BetaMap& betas, MarketKind btc_market, uint64_t now_ms,
                                       uint64_t hour_ms);

    RiskViewDeps deps_;
    mutable std::mutex caches_mu_;  // "riskview mutex"
    Caches caches_;
    mutable std::mutex snapshot_mu_;  // "riskview mutex"
    std::optional<RiskViewSnapshot> snapshot_;
    std::mutex alert_mu_;  // "riskview mutex"
    alerts::AlertMap alert_map_;
    FifoLock refresh_lock_;
};

}  // namespace vorlo::riskview
