#include "lib/telegram_wiring.h"

#include <mutex>

#include "app/endpoints.h"
#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/status.h"

namespace vorlo {

telegram::Category telegram_category(std::string_view name) {
    using C = telegram::Category;
    if (name == "killSwitch") return C::KillSwitch;
    if (name == "stopLoss") return C::StopLoss;
    if (name == "dealClosed") return C::DealClosed;
    return C::BotError;
}

telegram::DeskStatusLine TelegramDesk::status() {
    telegram::DeskStatusLine out;
    const auto snap = bots_.status();
    const std::pair<bool, std::string_view> kinds[] = {{snap.futures_running, "futures"},
                                                       {snap.spot_running, "spot"},
                                                       {snap.pump_running, "pump"},
                                                       {snap.tradingview_running, "tradingview"},
                                                       {snap.pine_running, "pine"}};
    for (const auto& [on, name] : kinds)
        if (on) out.bots_running.emplace_back(name);
    for (auto k : strategy_.running_kinds())
        out.bots_running.emplace_back(k == bot::strategy::model::StrategyKind::Grid ? "grid"
                                                                                    : "dca");
    const bool live = bot::strategy_live::live_exposure(live_env_);
    uint64_t count = 0;
    for (const auto& p : snap.open_positions)
        if (p.live == live) ++count;
    count += live ? bot::strategy_live::real_notionals(live_env_).size()
                  : strategy_.open_cycle_notionals().size();
    out.open_positions = count;

    const int64_t now = system_clock().now_ms();
    const uint64_t day = now > 0 ? static_cast<uint64_t>(now) / 86'400'000 * 86'400'000 : 0;
    std::optional<double> today;
    if (const auto& dir = data_dir_.path()) {
        if (auto pnl = store_.today_pnl(*dir, live)) {
            today = *pnl + (live ? bot::strategy_live::day_realized_quote(live_env_, day)
                                 : strategy_.day_pnl_quote(day));
        }
    }
    const auto* risk = risk_ ? risk_() : nullptr;
    const double balance = risk ? risk->balance() : 0;
    if (today) {
        const auto equity = bots_.cached_equity();
        const double base = live && equity ? equity->first - *today : balance;
        out.today_net_pct = base > 0 ? *today / base * 100 : 0;
    }
    out.kill_switch_tripped = snap.kill_switch_tripped;
    return out;
}

telegram::StopAck TelegramDesk::stop_opening_all() {
    for (bot::BotKind kind : bot::BotKind::kAll) bots_.stop(kind);
    {
        std::lock_guard phase(strategy_.phase_lock());
        for (const auto& b : strategy_.stop_where(false))
            bot::strategy::engine::save_bot(strategy_env_, b);
    }
    return telegram::StopAck{
        .stopped = true,
        .open = static_cast<int64_t>(bots_.open_count() + strategy_.open_cycle_count())};
}

telegram::SnapshotSources telegram_sources(TelegramSources s) {
    telegram::SnapshotSources out;
    out.stored_live_ids = [&l = s.live] { return bot::strategy_live::stored_live_ids(l); };
    out.mirror.mirrored = [](store::Db& db) { return bot::strategy_live::mirrored_cycles(db); };
    out.mirror.real_cycles_of =
        [](store::Db& db, const std::string& id,
           const std::vector<uint32_t>& seqs) -> Result<std::vector<telegram::RealCycle>> {
        VORLO_ASSIGN_OR_RETURN(auto cycles,
                               bot::strategy_live::real_cycles_of(
                                   db, id, std::set<uint32_t>(seqs.begin(), seqs.end())));
        std::vector<telegram::RealCycle> v;
        for (const auto& c : cycles) v.push_back({c.seq, c.closed, c.net_usdt});
        return v;
    };
    out.strategy_bots = [&m = s.strategy] {
        std::vector<telegram::StrategyBotInfo> v;
        for (const auto& b : m.bots()) {
            telegram::StrategyBotInfo i;
            i.id = b.id;
            i.name = b.config.name;
            i.grid = b.config.kind() == bot::strategy::model::StrategyKind::Grid;
            i.dead = b.run_state == bot::strategy::model::BotRunState::Dead;
            if (b.dead_reason)
                i.dead_reason = std::string(
                    bot::strategy::model::Names<
                        bot::strategy::model::ExitReason>::v[static_cast<size_t>(*b.dead_reason)]);
            i.archived = b.archived_at.has_value();
            if (b.stop_pause) i.stop_pause_seq = b.stop_pause->seq;
            v.push_back(std::move(i));
        }
        return v;
    };
    out.live_exposure = [&l = s.live] { return bot::strategy_live::live_exposure(l); };
    out.skips = [&b = s.bots] { return b.status().recent_skips; };
    out.kill_day = [&b = s.bots] { return b.tripped_day(); };
    out.daily_loss_pct = [r = s.risk] {
        const auto* m = r ? r() : nullptr;
        return m ? m->effective_daily_loss_pct() : 0.0;
    };
    out.breaker_tripped = [&m = s.strategy] { return m.portfolio_tripped(); };
    out.portfolio_dd_pct = [&m = s.strategy] { return m.risk().portfolio_dd_pct; };
    out.foreign_fills = [&f = s.foreign_fill] {
        std::vector<telegram::ForeignFill> v;
        for (const auto& a : f.alarms())
            v.push_back(telegram::ForeignFill{a.symbol, a.tradeId, a.orderId, a.side, a.qty,
                                              a.price, a.timeMs, a.detectedMs});
        return v;
    };
    out.testnet = [] { return app::endpoints::testnet_identity(); };
    return out;
}

}  // namespace vorlo
