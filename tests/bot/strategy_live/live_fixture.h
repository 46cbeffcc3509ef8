#pragma once
// A live mirror over one run of the app: the strategy engine on a store in a
// temporary folder, the exchange façade and the fake Binance's klines,
// orders and conditional stops, a vault that hands out a trade-only key
// unless locked, and the key reset time under the test's control.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bot/strategy/engine_fixture.h"
#include "bot/strategy_live/env.h"
#include "bot/strategy_live/fills.h"
#include "bot/strategy_live/state.h"
#include "bot/strategy_live/sync.h"
#include "exchange/manager.h"
#include "exchange/ticket_store.h"
#include "platform/secret_string.h"

namespace vorlo::bot::strategy_live::testing {

inline constexpr const char* kKey =
    "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
inline constexpr const char* kSecret =
    "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

inline exchange::ExchangeOptions fake_options(const fakes::FakeBinance& fake) {
    exchange::ExchangeOptions o;
    o.futures_base = fake.base_url();
    o.spot_base = fake.base_url();
    return o;
}

inline Credential trade_credential(std::string_view venue) {
    Credential c;
    c.exchange_id = std::string(venue);
    c.label = "main";
    c.api_key = SecretString(kKey);
    c.api_secret = SecretString(kSecret);
    c.permission = vault::CredentialPermission::TradeOnly;
    return c;
}

struct LiveRun {
    LiveRun(const fakes::TempDir& dir, fakes::FakeBinance& fake, uint64_t& now)
        : LiveRun(dir, fake, now, fake_options(fake), "binance") {}
    // Mirroring on `venue` through the exchange these options make, with
    // the paper side's bars from the fake Binance; another venue than
    // Binance is its test environment's, and the key has a passphrase.
    LiveRun(const fakes::TempDir& dir, fakes::FakeBinance& fake, uint64_t& now,
            exchange::ExchangeOptions options, std::string venue_id)
        : run(dir, fake, now),
          exchange(std::move(options)),
          venue(std::move(venue_id)),
          env{.live = live,
              .strategy = run.manager,
              .exchange = exchange,
              .store = run.store,
              .data_dir = run.data_dir,
              .engine = run.env} {
        env.clock = [&now] { return now; };
        env.credential = [this](std::string_view asked) -> std::optional<Credential> {
            if (locked || asked != venue) return std::nullopt;
            Credential c = trade_credential(asked);
            if (venue != "binance") c.passphrase = SecretString("pass-1");
            return c;
        };
        env.vault_reset_at = [this] { return reset_at; };
        env.push_skip = [this](std::string_view symbol, std::string_view code, std::string detail) {
            skips.push_back(std::string(symbol) + " " + std::string(code) + " " + detail);
        };
        env.ensure_loop = [this] { ++loops; };
        env.sandbox = [this] { return venue != "binance"; };
        env.diag = [this](const std::string& line) { diags.push_back(line); };
        // The tickets earlier runs made, as the app reads them at start-up.
        exchange::keep_tickets_in_store(exchange.tickets(), run.store, run.data_dir);
    }

    strategy::testing::EngineRun run;
    exchange::ExchangeManager exchange;
    std::string venue;
    StrategyLiveManager live;
    LiveEnv env;
    bool locked = false;
    uint64_t reset_at = 0;
    std::vector<std::string> skips;
    std::vector<std::string> diags;
    int loops = 0;

    bool has_note(const std::string& bot_id, const std::string& key) const {
        return run.has_note(bot_id, key);
    }
    // The sum of the bot's real fills of a cycle (all cycles when none).
    double fill_sum(const std::string& bot_id, std::optional<uint32_t> seq = std::nullopt) {
        auto r = run.store.strategy(*run.data_dir.path(), [&](store::Db& db) -> Result<double> {
            VORLO_TRY(ensure_table(db));
            VORLO_ASSIGN_OR_RETURN(
                auto st, db.prepare("SELECT COALESCE(SUM(signed_qty), 0) FROM strategy_live_fills "
                                    "WHERE bot_id = ?1 AND (?2 IS NULL OR seq = ?2)"));
            st.bind(1, bot_id);
            if (seq)
                st.bind(2, int64_t{*seq});
            else
                st.bind_null(2);
            VORLO_ASSIGN_OR_RETURN(auto row, st.step());
            double v = 0;
            if (row) VORLO_TRY(st.read(0, v));
            return v;
        });
        EXPECT_TRUE(r.ok());
        return r.value_or(-1e9);
    }
    // The bot's fills, in order.
    struct Row {
        std::string kind;
        double qty = 0;
        std::optional<std::string> client;
        uint32_t seq = 0;
        double price = 0;
        int64_t order_id = 0;
    };
    std::vector<Row> fills(const std::string& bot_id) {
        auto r = run.store.strategy(
            *run.data_dir.path(), [&](store::Db& db) -> Result<std::vector<Row>> {
                VORLO_TRY(ensure_table(db));
                VORLO_ASSIGN_OR_RETURN(auto st,
                                       db.prepare("SELECT kind, signed_qty, client_id, seq, "
                                                  "price, order_id FROM strategy_live_fills "
                                                  "WHERE bot_id = ?1 ORDER BY id"));
                st.bind(1, bot_id);
                std::vector<Row> out;
                while (true) {
                    VORLO_ASSIGN_OR_RETURN(auto row, st.step());
                    if (!row) break;
                    Row x;
                    VORLO_TRY(st.read(0, x.kind));
                    VORLO_TRY(st.read(1, x.qty));
                    VORLO_TRY(st.read(2, x.client));
                    VORLO_TRY(st.read(3, x.seq));
                    VORLO_TRY(st.read(4, x.price));
                    VORLO_TRY(st.read(5, x.order_id));
                    out.push_back(std::move(x));
                }
                return out;
            });
        EXPECT_TRUE(r.ok());
        return r.value_or(std::vector<Row>{});
    }
};

// A stopped paper DCA bot with a stop-loss on BTCUSDT, stored and
// registered, and the fake Binance trading the symbol at 100.
class LiveTest : public ::testing::Test {
  protected:
    fakes::TempDir dir;
    fakes::FakeBinance fake;
    uint64_t now = strategy::testing::at_minute(5);
    std::unique_ptr<LiveRun> run;
    strategy::model::StrategyBot dca = [] {
        auto b = strategy::testing::dca_bot("sb_dcadcadcadca", 1);
        b.config.params.dca()->sl_pct = 5;
        b.run_state = strategy::model::BotRunState::Stopped;
        return b;
    }();
    const std::string& id = dca.id;

    // Symbols added here are known to the rules cache of the whole run.
    virtual void add_symbols() {}
    void SetUp() override {
        fake.add_hmac_key(kKey, kSecret);
        fake.add_symbol({.symbol = "BTCUSDT"});
        fake.set_mark("BTCUSDT", 100);
        add_symbols();
        run = std::make_unique<LiveRun>(dir, fake, now);
        put(dca);
    }
    void put(const strategy::model::StrategyBot& b) {
        strategy::engine::save_bot(run->run.env, b);
        run->run.manager.put_bot(b);
    }
};

}  // namespace vorlo::bot::strategy_live::testing
