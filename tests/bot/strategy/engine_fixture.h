#pragma once
// The strategy engine over a store in a temporary folder and the fake
// Binance's klines and funding, on a clock the test moves.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bot/strategy/engine.h"
#include "bot/strategy/manager/validation.h"
#include "bot/strategy/store/strategy.h"
#include "bot_fixtures.h"
#include "fakes/fake_binance.h"
#include "fakes/temp_dir.h"
#include "platform/http.h"

namespace vorlo::bot::strategy::testing {

// A whole 8-hour boundary.
inline constexpr uint64_t kEngineT0 = 1'700'006'400'000;

struct Skip {
    std::string kind, code, detail;
};

// One run of the app: its store connection, its manager and the engine's
// wiring. A second run over the same folder is a restart.
struct EngineRun {
    EngineRun(const fakes::TempDir& dir, fakes::FakeBinance& binance, uint64_t& now)
        : data_dir(Result<std::filesystem::path>(dir.path())),
          env{.manager = manager, .store = store, .data_dir = data_dir} {
        env.clock = [&now] { return now; };
        const std::string base = binance.base_url();
        env.bases = [base] {
            auto b = binance::BinanceBases::for_futures(base);
            b.spot = base;
            return b;
        };
        env.funding = [this, base](std::string_view symbol, uint64_t from, uint64_t to,
                                   uint32_t limit) {
            return binance::fetch_funding_limit(http, env.bases(), symbol, from, to, limit);
        };
        env.push_skip = [this](std::string_view kind, std::string_view code, std::string detail) {
            skips.push_back(Skip{std::string(kind), std::string(code), std::move(detail)});
        };
        env.ensure_loop = [this] { ++loop_starts; };
        env.max_leverage = [] { return uint8_t{5}; };
        env.checks.smallest_order_notional = validate::smallest_order_notional;
        env.checks.grid_liq_clear_at = validate::grid_liq_clear_at;
    }

    DataDir data_dir;
    store::StoreManager store{system_clock(),
                              store::ModuleMigrations{.strategy = store::strategy::migrate}};
    StrategyManager manager;
    http::Client http;
    engine::EngineEnv env;
    std::vector<Skip> skips;
    int loop_starts = 0;

    // Registers a new bot as the create command leaves it, then arms it.
    void add(model::StrategyBot bot) {
        bot.run_state = model::BotRunState::Armed;
        engine::save_bot(env, bot);
        manager.put_bot(std::move(bot));
    }
    bool has_note(const std::string& bot_id, const std::string& key) const {
        for (const auto& n : manager.notes())
            if (n.bot_id == bot_id && n.key == key) return true;
        return false;
    }
    int64_t count(const std::string& sql) {
        auto r = store.strategy(*data_dir.path(), [&](store::Db& db) -> Result<int64_t> {
            auto st = db.prepare(sql);
            if (!st) return Err{st.error()};
            auto row = st->step();
            if (!row || !*row) return Err{"no row"};
            int64_t v = 0;
            if (!st->read(0, v)) return Err{"bad column"};
            return v;
        });
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error()) << " in " << sql;
        return r.value_or(-1);
    }
    void exec(const char* sql) {
        auto r = store.strategy(*data_dir.path(), [&](store::Db& db) { return db.exec(sql); });
        ASSERT_TRUE(r.ok()) << r.error();
    }
};

// Minute bars of one symbol from kEngineT0, each at the price the test's
// path gives for its minute, up to and including the minute still forming.
inline void add_minutes(fakes::FakeBinance& b, const std::string& symbol, int from, int to,
                        const std::function<double(int)>& price, bool futures = true) {
    for (int k = from; k <= to; ++k) {
        const double p = price(k);
        b.add_kline(futures, symbol, kEngineT0 + uint64_t(k) * 60'000, p, p, p, p);
    }
}

// Two seconds into minute `k`.
inline uint64_t at_minute(int k) {
    return kEngineT0 + uint64_t(k) * 60'000 + 2'000;
}

}  // namespace vorlo::bot::strategy::testing
