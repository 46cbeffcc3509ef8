#pragma once
// A strategy command environment on a real store in a temporary folder,
// with the outside answers (risk settings, prices, symbol lists, rules) and
// store failures under the test's control. restart() reads the store back
// into a fresh manager, as the app does at start-up.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bot/strategy/manager/commands.h"
#include "bot/strategy/manager/configs.h"
#include "bot/strategy/store/backtest.h"
#include "bot/strategy/store/strategy.h"
#include "fakes/temp_dir.h"
#include "platform/clock.h"
#include "store/store.h"

namespace vorlo::bot::strategy::testing {

// 2024-01-02 12:00:30 UTC.
inline constexpr uint64_t kNoon = 1'704'196'830'000;

class CommandsTest : public ::testing::Test {
  protected:
    fakes::TempDir dir;
    store::StoreManager store{system_clock(),
                              store::ModuleMigrations{.strategy = store::strategy::migrate,
                                                      .backtest = store::backtest::migrate}};
    std::unique_ptr<StrategyManager> manager;
    std::unique_ptr<commands::Env> env;

    risk::model::RiskLevel level = risk::model::RiskLevel::Greedy;
    double balance = 100'000;
    double signal_capital = 0;
    uint64_t now = kNoon;
    std::optional<double> price = 100;
    std::vector<std::string> symbols{"BTCUSDT", "ETHUSDT"};
    std::optional<binance::SymbolRules> rules;
    std::atomic<bool> fail_writes{false};
    std::atomic<int> symbol_delay_ms{0};
    int loops_started = 0;

    CommandsTest() { build(std::make_unique<StrategyManager>()); }

    void build(std::unique_ptr<StrategyManager> m) {
        manager = std::move(m);
        env.reset(new commands::Env{*manager});
        auto& e = *env;
        e.limits = [this] { return risk::model::limits_for(level); };
        e.balance = [this] { return balance; };
        e.signal_capital = [this] { return signal_capital; };
        e.now_ms = [this] { return now; };
        e.data_dir = [this]() -> Result<std::string> { return dir.path().string(); };
        e.price = [this](const std::string&, model::MarketKind, const std::string&) {
            return price;
        };
        e.symbols = [this](const std::string&, bool) {
            if (int d = symbol_delay_ms.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(d));
            return symbols;
        };
        e.rules = [this](const std::string&) -> Result<binance::SymbolRules> {
            if (!rules) return Err{"no trading rules"};
            return *rules;
        };
        auto write = [this](const model::StrategyBot& b) -> Status {
            if (fail_writes) return Err{"disk I/O error"};
            return store.strategy(dir.path(), [&](store::Db& db) {
                return store::strategy::save_bot(db, b, int64_t(now));
            });
        };
        e.save_bot = write;
        e.with_store = [this](const std::function<Status(store::Db&)>& work) {
            return store.strategy(dir.path(), work);
        };
        e.reading =
            [this](const std::function<Status(store::Db&, const store::trades::Between&)>& work) {
                return store.reading_pages(dir.path(), work);
            };
        e.insert_bot = [write](const model::StrategyBot& b, uint64_t) { return write(b); };
        e.close_one_locked = [this](const std::string& id, model::ExitReason,
                                    bool) -> Result<commands::CloseOutcome> {
            if (!manager->bot(id)) return Err{"botUnknown"};
            if (!manager->has_open_cycle(id)) return commands::CloseOutcome{false};
            if (!price) return Err{"priceUnavailable"};
            auto t = manager->take_state(id);
            t->bot.cycles_done += 1;
            manager->put_state(t->bot, std::nullopt, t->venue.value_or(venue::PaperVenue{}));
            return commands::CloseOutcome{true};
        };
        e.close_price = [this](const model::StrategyBot&) { return price; };
        e.ensure_loop = [this] { ++loops_started; };
    }

    // The bots as the store holds them now.
    store::strategy::Restored stored() {
        auto r = store.strategy(dir.path(),
                                [](store::Db& db) { return store::strategy::load_restore(db); });
        EXPECT_TRUE(r.ok());
        return r.ok() ? std::move(*r) : store::strategy::Restored{};
    }
    std::optional<model::StrategyBot> stored_bot(const std::string& id) {
        for (auto& b : stored().bots)
            if (b.id == id) return b;
        return std::nullopt;
    }
    // A new manager filled from the store, as after a restart.
    void restart() {
        auto r = stored();
        auto m = std::make_unique<StrategyManager>();
        m->load(r.bots, r.open_cycles, r.venues, r.feeds);
        build(std::move(m));
    }

    std::string create(model::StrategyConfig c = dca_cfg()) {
        auto v = commands::strategy_create(*env, c);
        EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error());
        return v.ok() ? v->id : "";
    }
};

}  // namespace vorlo::bot::strategy::testing
