#include "link/bridge.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/status.h"

namespace vorlo::link {

using bot::BotKind;
using ovald_link::SkipNote;

std::vector<BotKind> DeskBridge::kinds(BotSelector bot) {
    switch (bot) {
        case BotSelector::Futures:
            return {BotKind::Futures};
        case BotSelector::Spot:
            return {BotKind::Spot};
        case BotSelector::Pump:
            return {BotKind::Pump};
        case BotSelector::All:
            break;
    }
    return {BotKind::kAll.begin(), BotKind::kAll.end()};
}

double effective_bets(uint32_t n) {
    if (n == 0) return 0;
    const double bets = n / (1.0 + 0.18 * (n - 1.0));
    return std::round(bets * 10.0) / 10.0;
}

uint64_t DeskBridge::day_start() const {
    const uint64_t now = wall_ms(*env_.clock);
    return now / bot::kDayMs * bot::kDayMs;
}

DeskStatus DeskBridge::status() {
    const auto snap = env_.bots.status();
    DeskStatus out;
    const bool running[] = {snap.futures_running, snap.spot_running, snap.pump_running,
                            snap.tradingview_running, snap.pine_running};
    for (BotKind kind : BotKind::kAll)
        if (running[kind.index()]) out.bots_running.emplace_back(kind.text());
    for (auto kind : env_.strategy.running_kinds())
        out.bots_running.emplace_back(
            bot::strategy::model::Names<bot::strategy::model::StrategyKind>::v[static_cast<size_t>(
                kind)]);

    const bool live = bot::strategy_live::live_exposure(env_.live);

    struct Item {
        double notional;
        bool live;
    };
    std::vector<Item> items;
    for (const auto& p : snap.open_positions)
        items.push_back({p.notional_usdt > 0 ? p.notional_usdt : p.leverage * p.capital, p.live});
    for (double n : env_.strategy.open_cycle_notionals()) items.push_back({n, false});
    for (double n : bot::strategy_live::real_notionals(env_.live)) items.push_back({n, true});

    const uint64_t day = day_start();
    std::optional<double> today_net;
    if (const auto& dir = env_.data_dir.path(); dir.ok()) {
        if (auto pnl = env_.store.today_pnl(*dir, live); pnl.ok()) {
            today_net = *pnl + (live ? bot::strategy_live::day_realized_quote(env_.live, day)
                                     : env_.strategy.day_pnl_quote(day));
        }
    }

    const double balance = env_.balance ? env_.balance() : 0;
    const auto cached = env_.bots.cached_equity();
    const double equity = live && cached ? cached->first : balance;

    double notional = 0;
    uint32_t count = 0;
    for (const auto& it : items) {
        if (it.live != live) continue;
        notional += it.notional;
        ++count;
    }
    out.open_positions = count;

    if (today_net) {
        const double base = live && cached ? cached->first - *today_net : balance;
        out.today_net_pct = base > 0 ? *today_net / base * 100.0 : 0;
    }

    std::map<std::string, uint32_t> by_reason;
    for (const auto& note : snap.recent_skips) ++by_reason[note.reason];
    for (auto& [reason, n] : by_reason) out.skips_today.push_back(SkipNote{reason, n});
    std::stable_sort(out.skips_today.begin(), out.skips_today.end(),
                     [](const SkipNote& a, const SkipNote& b) { return a.count > b.count; });

    out.exposure_pct = equity > 0 ? notional / equity * 100.0 : 0;
    out.effective_bets = effective_bets(count);
    out.kill_switch_tripped = snap.kill_switch_tripped;
    return out;
}

AckReply DeskBridge::stop_opening(BotSelector bot) {
    for (BotKind kind : kinds(bot)) env_.bots.stop(kind);
    if (bot == BotSelector::All) {
        std::lock_guard phase(env_.strategy.phase_lock());
        for (const auto& b : env_.strategy.stop_where(false))
            bot::strategy::engine::save_bot(env_.strategy_engine, b);
    }
    return AckReply::stopped(env_.bots.open_count() + env_.strategy.open_cycle_count());
}

AckReply DeskBridge::close_all(BotSelector bot) {
    const auto ks = kinds(bot);
    for (BotKind kind : ks) env_.bots.stop(kind);
    auto open_of = [&] {
        uint64_t n = 0;
        for (BotKind kind : ks) n += env_.bots.open_count_for(kind);
        return n;
    };
    const uint64_t before = open_of();
    if (env_.force_close_kinds) env_.force_close_kinds("remoteKill", ks);
    uint64_t strategy_closed = 0, strategy_pending = 0;
    if (bot == BotSelector::All) {
        const auto counts =
            bot::strategy::engine::force_close_all(env_.strategy_engine, "remoteKill");
        strategy_closed = counts.closed;
        strategy_pending = counts.failed;
    }
    const uint64_t after = open_of();
    const uint64_t closed = before > after ? before - after : 0;
    return AckReply::closed(closed + strategy_closed, after + strategy_pending);
}

AckReply DeskBridge::start(BotSelector) {
    if (env_.bots.tripped_day() == day_start()) return AckReply::make("kill_switch_tripped");
    return AckReply::make("nothing_to_start");
}

}  // namespace vorlo::link
