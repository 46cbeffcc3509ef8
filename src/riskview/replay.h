#pragma once
// Five historical crashes replayed on today's book: each position walked
// along its coin's bars of the window (or BTC's bent by its beta), re-based
// to its mark and started at the current hour.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "riskview/stress.h"

namespace vorlo::riskview::replay {

struct Window {
    std::string_view id;
    std::string_view start;
    std::string_view end;
};
inline constexpr std::array<Window, 5> WINDOWS{{
    {"oct2025", "2025-10-10T00:00:00Z", "2025-10-12T00:00:00Z"},
    {"ftx2022", "2022-11-08T00:00:00Z", "2022-11-11T00:00:00Z"},
    {"luna2022", "2022-05-09T00:00:00Z", "2022-05-13T00:00:00Z"},
    {"may2021", "2021-05-19T00:00:00Z", "2021-05-20T00:00:00Z"},
    {"mar2020", "2020-03-12T00:00:00Z", "2020-03-13T00:00:00Z"},
}};

struct ReplayWindow {
    std::string id;
    uint64_t start_ms = 0;
    uint64_t end_ms = 0;
    std::string status = "ok";
    std::optional<std::string> error;
    std::optional<double> btc_move_pct;
    std::optional<double> btc_low_pct;
    std::optional<stress::BookResult> paper;
    std::optional<stress::BookResult> real;
};
void to_json(Json& j, const ReplayWindow& v);

struct ReplayReport {
    uint64_t computed_at = 0;
    bool sample = false;
    std::vector<ReplayWindow> windows;
};
void to_json(Json& j, const ReplayReport& v);

struct Path {
    std::vector<Bar> bars;
    std::string basis;  // "history" or "beta"
};

using CoinPaths = std::map<BetaKey, std::optional<std::vector<Bar>>>;

// The bars of [start, end) that a replay can use, or none.
bool covers(const std::vector<Bar>& bars, uint64_t start_ms, uint64_t end_ms);
// Bars with open time in [start, end), in order.
std::vector<Bar> cut(const std::vector<Bar>& bars, uint64_t start_ms, uint64_t end_ms);

std::optional<Path> path_for(const std::optional<std::vector<Bar>>& coin_bars,
                             const std::vector<Bar>& btc_bars,
                             const std::optional<beta::BetaInfo>& beta, double mark,
                             uint64_t base_ms);

stress::BookResult replay_book(const std::vector<Item>& items, const std::vector<Bar>& btc_bars,
                               const CoinPaths& coin_paths, uint64_t base_ms,
                               const exposure::PositionRules& rules);

// BTC's move and deepest point over the kept bars, in percent.
void btc_figures(const std::vector<Bar>& btc, ReplayWindow& w);

}  // namespace vorlo::riskview::replay
