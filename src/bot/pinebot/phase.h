#pragma once
// The Pine bot's share of one engine tick: settle live entries whose fill
// was unknown, then, once a bar of the bot's timeframe has closed, run the
// script once per symbol over its closed bars and act on what fired.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bot/model/pine_settings.h"
#include "bot/pinebot/act.h"
#include "bot/pinebot/links.h"
#include "bot/pinebot/manager.h"
#include "bot/pinebot/rules.h"
#include "exchange/market_data.h"
#include "platform/runtime.h"

namespace vorlo::bot::pinebot::phase {

inline constexpr uint64_t kClockRefreshMs = 600'000;
inline constexpr int64_t kClockToleranceMs = 3'000;
inline constexpr uint64_t kBarDelayMs = 5'000;
inline constexpr int64_t kSymbolBudgetMs = 20'000;
inline constexpr uint64_t kLineSpacingMs = 600'000;

struct PhaseEnv {
    PineManager& manager;
    act::ActEnv act;
    ExchangeClock& exchange_clock;
    // The blocking pool and the script engines.
    Runtime& runtime;
    // The Binance USDⓈ-M base of the bar feed.
    std::string futures_base;
    // How long one run is waited for; a later answer is dropped.
    std::chrono::milliseconds run_wait = std::chrono::seconds(5);
};

// One pass; called by the engine tick only. Handles its own failures.
void pine_phase(const PhaseEnv& env);

// Runs the script over the bars when they end with the bar closing at
// `boundary`; else bar missing, and nothing runs.
rules::RunOutcome run_blocking(Runtime& runtime, const model::PineSettings& settings,
                               const std::string& symbol, const std::vector<pine::PineBar>& bars,
                               uint64_t boundary);

// Compiles the script once per script hash for its trigger titles.
void ensure_titles(const PhaseEnv& env, const model::PineSettings& settings);

// "Pine bot run failed: {symbol} {timeframe} ({bot}) · {kind}: {message}[ (line {})]"
std::string failure_line(std::string_view name, std::string_view symbol, std::string_view timeframe,
                         const pine::PineErrorInfo& error);

// A failed run: the bar is done, the failure recorded and counted; a live
// bot sends a line at most every 10 minutes and halts at the third in a row.
void on_failure(const PhaseEnv& env, const model::BotConfig& config,
                const model::PineSettings& settings, const std::string& symbol, uint64_t boundary,
                uint64_t bar_time, const pine::PineErrorInfo& error);

// The futures client's clock, synchronised against `base`.
class BinanceClock final : public ExchangeClock {
  public:
    BinanceClock(const exchange::BinanceHttp& http, std::string base)
        : http_(http), base_(std::move(base)) {}
    bool synced() const override { return http_.state().clock_synced.load(); }
    int64_t offset_ms() const override { return http_.state().clock_offset_ms.load(); }
    void sync() override { http_.sync_clock_at(base_); }

  private:
    const exchange::BinanceHttp& http_;
    std::string base_;
};

}  // namespace vorlo::bot::pinebot::phase
