// The portfolio drawdown breaker, the strategy risk settings and the daily
// equity snapshot behind the day's strategy P&L.
#include <cmath>

#include "bot/strategy/manager/registry.h"

namespace vorlo::bot::strategy {

StrategyRisk StrategyManager::risk() const {
    std::lock_guard lock(mu_);
    return in_.risk;
}

void StrategyManager::set_risk_values(StrategyRisk risk) {
    std::lock_guard lock(mu_);
    in_.risk = risk;
}

void StrategyManager::set_risk(StrategyRisk risk, uint64_t tripped_day, double peak) {
    std::lock_guard lock(mu_);
    in_.risk = risk;
    in_.tripped_day = tripped_day;
    in_.portfolio_peak = peak;
}

// Budget plus realized result, plus the cash of a cycle still held, plus its open result at the
// mark: 1000 + 50 - 2 + 10 gives 1058. Without a mark the open result is left out. It takes no
// lock, so callers must hold mu_.
double StrategyManager::equity_of(const Inner& in, const StrategyBot& bot) {
    double equity = bot.config.budget + bot.realized_quote;
    auto it = in.cycles.find(bot.id);
    if (it == in.cycles.end()) return equity;
    const auto& c = it->second;
    equity += c.core.cash;
    if (c.core.open)
        if (auto f = mark_of(in, bot)) equity += cycle::open_result(c, f->mark);
    return equity;
}

double StrategyManager::bot_pnl(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = in_.bots.find(id);
    if (it == in_.bots.end()) return 0;
    return equity_of(in_, it->second) - it->second.config.budget;
}

double StrategyManager::breaker_pnl() const {
    std::lock_guard lock(mu_);
    double pnl = 0;
    for (const auto& [id, b] : in_.bots)
        if (b.config.portfolio_breaker) pnl += equity_of(in_, b) - b.config.budget;
    return pnl;
}

double StrategyManager::breaker_budget() const {
    std::lock_guard lock(mu_);
    double budget = 0;
    for (const auto& [id, b] : in_.bots)
        if (b.config.portfolio_breaker) budget += b.config.budget;
    return budget;
}

std::pair<uint32_t, uint32_t> StrategyManager::breaker_coverage() const {
    std::lock_guard lock(mu_);
    uint32_t covered = 0;
    for (const auto& [id, b] : in_.bots)
        if (b.config.portfolio_breaker) ++covered;
    return {covered, static_cast<uint32_t>(in_.bots.size())};
}

std::vector<std::string> StrategyManager::breaker_bot_ids() const {
    std::vector<std::string> out;
    for (const auto& b : bots())
        if (b.config.portfolio_breaker) out.push_back(b.id);
    return out;
}

double StrategyManager::portfolio_peak() const {
    std::lock_guard lock(mu_);
    return in_.portfolio_peak;
}

// Moving the peak by the same delta as the covered P&L leaves the measured drawdown unchanged.
void StrategyManager::shift_peak(double delta) {
    std::lock_guard lock(mu_);
    in_.portfolio_peak += delta;
}

// A new high is stored and cannot trip. Otherwise the fall from the peak is measured against a
// percentage of the budget, not of the peak: with budget 1000, 10 percent and a peak of 50, it
// reports true from a P&L of -50 down. It only reports; trip_breaker records the day.
bool StrategyManager::breaker_check(double pnl, double budget) {
    std::lock_guard lock(mu_);
    if (pnl > in_.portfolio_peak) {
        in_.portfolio_peak = pnl;
        return false;
    }
    return budget > 0 && in_.portfolio_peak - pnl >= budget * in_.risk.portfolio_dd_pct / 100;
}

void StrategyManager::trip_breaker(uint64_t day) {
    std::lock_guard lock(mu_);
    in_.tripped_day = day;
}

uint64_t StrategyManager::tripped_day() const {
    std::lock_guard lock(mu_);
    return in_.tripped_day;
}

// Day 0 stands for not tripped.
bool StrategyManager::portfolio_tripped() const {
    std::lock_guard lock(mu_);
    return in_.tripped_day != 0;
}

// breaker_pnl locks mu_ itself, so it must run before the lock here. Rearming is refused on the
// day of the trip; later the peak restarts at the current P&L, or the old drawdown would trip the
// breaker again at once.
Status StrategyManager::rearm_breaker(uint64_t today) {
    const double pnl = breaker_pnl();
    std::lock_guard lock(mu_);
    if (in_.tripped_day == today) return Err{"portfolioDdTripped"};
    in_.tripped_day = 0;
    in_.portfolio_peak = pnl;
    return {};
}

uint64_t StrategyManager::day_snapshot_day() const {
    std::lock_guard lock(mu_);
    return in_.day_snapshot_day;
}

// Returns a snapshot only when it took a fresh one, so the caller knows there is something new to
// store. A stored snapshot for the day is adopted instead, which keeps the day's starting equity.
std::optional<StrategyManager::DaySnapshot> StrategyManager::roll_day(
    uint64_t day, std::optional<DaySnapshot> stored) {
    std::lock_guard lock(mu_);
    if (day == in_.day_snapshot_day) return std::nullopt;
    in_.day_snapshot_day = day;
    if (stored) {
        in_.day_snapshot = {stored->begin(), stored->end()};
        return std::nullopt;
    }
    DaySnapshot fresh;
    for (const auto& [id, b] : in_.bots) fresh[id] = equity_of(in_, b);
    in_.day_snapshot = {fresh.begin(), fresh.end()};
    return fresh;
}

double StrategyManager::day_pnl_quote(uint64_t day) const {
    std::lock_guard lock(mu_);
    if (day != in_.day_snapshot_day) return 0;
    double pnl = 0;
    for (const auto& [id, b] : in_.bots) {
        auto it = in_.day_snapshot.find(id);
        // A bot absent from the snapshot is measured from its budget: budget 500 and equity 510
        // add 10.
        const double base = it != in_.day_snapshot.end() ? it->second : b.config.budget;
        pnl += equity_of(in_, b) - base;
    }
    return pnl;
}

}  // namespace vorlo::bot::strategy
