#include "lib/strategy_wiring.h"

#include "bot/strategy/store/strategy.h"
#include "bot/strategy_live/cycles.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/hold.h"
#include "bot/strategy_live/status.h"
#include "lib/app_state.h"
#include "riskview/cycles.h"

namespace vorlo {

namespace bsc = bot::strategy::commands;
namespace sm = bot::strategy::model;
namespace se = bot::strategy::engine;

namespace {

// Until the risk settings are loaded the most careful level holds, with no
// balance: nothing can be reserved.
risk::model::RiskLimits limits_of(const std::atomic<risk::RiskManager*>& risk) {
    const auto* m = risk.load();
    return m ? m->limits() : risk::model::limits_for(risk::model::RiskLevel::Cautious);
}

Status write_bot(AppState& s, const sm::StrategyBot& bot) {
    const auto& dir = s.data_dir.path();
    if (!dir) return Err{"app data dir unavailable"};
    const int64_t now = system_clock().now_ms();
    return s.store.strategy(*dir,
                            [&](store::Db& db) { return store::strategy::save_bot(db, bot, now); });
}

}  // namespace

bsc::Env strategy_commands_env_of(AppState& s) {
    return bsc::Env{
        .manager = s.strategy,
        .create_lock = {},
        .unsaved_mu = {},
        .unsaved = {},
        .limits = [&s] { return limits_of(s.risk); },
        .balance =
            [&s] {
                const auto* m = s.risk.load();
                return m ? m->balance() : 0.0;
            },
        .signal_capital =
            [&s] {
                double sum = 0;
                for (const auto& p : s.bots.positions_snapshot()) sum += p.capital;
                return sum;
            },
        .now_ms = [] { return uint64_t(std::max<int64_t>(system_clock().now_ms(), 0)); },
        .data_dir = [&s]() -> Result<std::string> {
            const auto& dir = s.data_dir.path();
            if (!dir) return Err{"app data dir unavailable"};
            return dir->string();
        },
        .price = [&s](const std::string& exchange_id, sm::MarketKind market,
                      const std::string& symbol) -> std::optional<double> {
            auto st = s.exchange.status(exchange_id, symbol);
            return market == sm::MarketKind::Spot ? st.spotPrice : st.futuresPrice;
        },
        .symbols = [&s](const std::string& exchange_id,
                        bool futures) { return s.exchange.symbols(exchange_id, futures); },
        .rules = [&s](const std::string& symbol) -> Result<exchange::SymbolRules> {
            auto r = s.exchange.public_symbol_rules("binance", symbol);
            if (!r) return Err{"rulesUnavailable"};
            return *r;
        },
        .save_bot = [&s](const sm::StrategyBot& bot) -> Status {
            // With the rows an earlier write left, as the engine writes a bot.
            auto st = se::write_bot(s.strategy_env, bot);
            if (!st)
                s.strategy.note(bot.id, bot.config.symbol, "storeWriteFailed", st.error(),
                                uint64_t(std::max<int64_t>(system_clock().now_ms(), 0)));
            return st;
        },
        .insert_bot = [&s](const sm::StrategyBot& bot, uint64_t) -> Status {
            return write_bot(s, bot);
        },
        .save_breaker = [&s] { se::save_breaker(s.strategy_env); },
        .save_risk =
            [&s](const bot::strategy::StrategyRisk& r) { return se::save_risk(s.strategy_env, r); },
        .close_one_locked = [&s](const std::string& id, sm::ExitReason exit,
                                 bool bar_close_only) -> Result<bsc::CloseOutcome> {
            auto r = se::close_one_locked(s.strategy_env, id, exit, bar_close_only);
            if (!r) return Err{r.error()};
            return bsc::CloseOutcome{*r};
        },
        .force_close_all =
            [&s](const std::string& reason) {
                auto c = se::force_close_all(s.strategy_env, reason);
                return std::pair<uint32_t, uint32_t>{c.closed, c.failed};
            },
        .persist_cycle =
            [&s](const sm::StrategyBot& bot, const bot::strategy::venue::PaperVenue& venue,
                 const bot::strategy::cycle::CycleState& cycle) {
                auto v = venue;
                return se::persist_change(s.strategy_env, bot, v, cycle);
            },
        .close_price =
            [&s](const sm::StrategyBot& bot) { return se::close_price(s.strategy_env, bot); },
        .ensure_loop = [&s] { s.bots.ensure_loop(); },
        .trading_blocked = [&s] { return s.trading_gate.trading_blocked(); },
        .live_start_refusal =
            [&s](const std::string& id) {
                return bot::strategy_live::start_refusal(s.strategy_live_env, id);
            },
        .live_locks_bot =
            [&s](const std::string& id) {
                return bot::strategy_live::locks_bot(s.strategy_live_env, id);
            },
        .live_held_by_key_reset =
            [&s](const std::string& id) {
                return bot::strategy_live::is_held_by_key_reset(s.strategy_live_env, id);
            },
        .live_close_held_in_book =
            [&s](const std::string& id) {
                return bot::strategy_live::close_held_in_book(s.strategy_live_env, id);
            },
        .stored_live_ids =
            [&s] { return bot::strategy_live::stored_live_ids(s.strategy_live_env); },
        .with_store = [&s](const std::function<Status(store::Db&)>& work) -> Status {
            const auto& dir = s.data_dir.path();
            if (!dir) return Err{"app data dir unavailable"};
            return s.store.strategy(*dir, work);
        },
        .reading =
            [&s](const std::function<Status(store::Db&, const store::trades::Between&)>& work)
            -> Status {
            const auto& dir = s.data_dir.path();
            if (!dir) return Err{"app data dir unavailable"};
            return s.store.reading_pages(*dir, work);
        }};
}

std::vector<riskview::OpenCycle> strategy_open_cycles(const bot::strategy::StrategyManager& m) {
    std::vector<riskview::OpenCycle> out;
    for (auto& snap : m.open_cycle_snapshots()) {
        const auto& b = snap.bot;
        riskview::OpenCycle c;
        c.bot_id = b.id;
        c.name = b.config.name;
        c.symbol = b.config.symbol;
        c.market = b.config.market;
        c.side = b.config.side == sm::Side::Long    ? riskview::exposure::Dir::Long
                 : b.config.side == sm::Side::Short ? riskview::exposure::Dir::Short
                                                    : riskview::exposure::Dir::Neutral;
        c.grid = b.config.kind() == sm::StrategyKind::Grid;
        c.max_drawdown_pct = b.config.max_drawdown_pct;
        c.peak_equity = b.peak_equity;
        c.budget = b.config.budget;
        c.realized_quote = b.realized_quote;
        c.cycle = std::make_shared<riskview::StrategyCycle>(std::move(snap.cycle));
        c.last_mark = snap.mark;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace vorlo
