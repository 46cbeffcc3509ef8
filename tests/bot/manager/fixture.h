/*
 * Gives each test a manager wired to an engine and a risk double whose answers are plain public
 * fields, so a test sets a field and the next call made through the manager sees it. The fixture
 * builds one manager on construction, and make() builds another over the same store, clock and
 * doubles, which lets a test play a restart or begin with an empty book. The fake engine points
 * back at the newest manager, so a close asked of it ends in that manager's book. The meta helpers
 * reach the store directly, so what was saved can be checked apart from what is in memory.
 */
#pragma once
// A bot manager on a temporary store and a fake clock, with an engine that
// records what it is asked and closes positions by dropping them from the
// book (unless told to fail), and risk limits the test sets.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bot/manager/manager.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "store/store.h"

namespace vorlo::bot::testing {

// 2023-11-14T22:13:20Z; the UTC day starts 80,000,000 ms earlier.
inline constexpr int64_t kNow = 1'700'000'000'000;

class FakeEngine final : public EngineLink {
  public:
    // Only counts the request and drops the stop handle; no loop runs, so a test drives every step
    // itself.
    void start_loop(std::shared_ptr<LoopStop>) override { ++loops; }
    // The request is recorded before the refusal is looked up, so a refused close still shows in
    // closes while its position stays in the book.
    void close_now(const std::string& id, const std::string& reason, BotKind kind) override {
        closes.emplace_back(id, reason, kind);
        if (bots && !refuse_close.count(id)) bots->remove_position(id, kind);
    }
    Result<std::vector<BotKind>> inflight_kinds() override { return inflight; }
    // One kind at a time has leftovers; any other kind reads 0.
    size_t leftovers_for(BotKind kind) override { return kind == leftover_kind ? leftovers : 0; }
    size_t inflight_active() override { return 0; }
    void set_closing() override {}
    // Price move in percent of the entry, sign turned for shorts, with no fees or leverage
    // counted. From an entry of 100, a price of 105 gives 5 for a long and -5 for a short. An
    // entry of 0 or less gives 0 instead of dividing by it.
    double unrealized_net_pnl_pct(const OpenPosition& p, double price) override {
        const double sign = p.direction == signal::Direction::Long ? 1 : -1;
        return p.entry > 0 ? sign * (price - p.entry) / p.entry * 100 : 0;
    }
    Result<BotConfig> normalize_config(const std::optional<BotConfig>& saved,
                                       BotConfig config) override {
        return NoEngine().normalize_config(saved, std::move(config));
    }

    BotManager* bots = nullptr;
    int loops = 0;
    std::vector<std::tuple<std::string, std::string, BotKind>> closes;
    std::set<std::string> refuse_close;
    // Set to an Err to play a journal that cannot be read; the default is a successful, empty
    // answer.
    Result<std::vector<BotKind>> inflight = std::vector<BotKind>{};
    BotKind leftover_kind = BotKind::Futures;
    size_t leftovers = 0;
};

class FakeRisk final : public RiskLink {
  public:
    uint8_t max_leverage() const override { return lev; }
    double max_capital_quote() const override { return cap; }
    uint8_t lev = 10;
    // 0 sets no cap: a configuration with capital 20 starts under it.
    double cap = 0;
};

class BotFixture : public ::testing::Test {
  public:
    BotFixture() { bots = make(); }

    // The two callbacks capture the fixture and read its fields on each call, so a test may change
    // blocked or sandbox after the manager exists. engine.bots moves to the new manager here, and
    // later closes no longer touch the book of an earlier one.
    std::unique_ptr<BotManager> make() {
        auto m =
            std::make_unique<BotManager>(BotEnv{.store = store,
                                                .data_dir = data_dir,
                                                .clock = clock,
                                                .binance_futures_base = "https://fapi.binance.com",
                                                .trading_blocked = [this] { return blocked; },
                                                .sandbox_env = [this] { return sandbox; }});
        m->set_engine(&engine);
        m->set_risk(&risk);
        engine.bots = m.get();
        return m;
    }

    // nullopt means the key has no value; a failed read returns it too, but has already failed the
    // test.
    std::optional<std::string> meta(const std::string& key) {
        auto v = store.get_meta(tmp.path(), key);
        EXPECT_TRUE(v.ok());
        return v.ok() ? *v : std::nullopt;
    }
    void set_meta(const std::string& key, const std::string& value) {
        ASSERT_TRUE(store.set_meta(tmp.path(), key, value).ok());
    }

    static BotConfig tv_config() {
        BotConfig c = BotConfig::new_default(BotKind::TradingView, "binance");
        c.capital = 20;
        c.sizing = model::SizingMode::Fixed;
        return c;
    }
    static BotConfig pine_config() {
        BotConfig c = BotConfig::new_default(BotKind::Pine, "binance");
        c.sizing = model::SizingMode::Fixed;
        // A reference into c, so the edits below land in the returned configuration.
        auto& p = *c.pine;
        p.script = "//@version=5\nstrategy(\"x\")\n";
        p.symbols = {"BTCUSDT"};
        p.triggers = {{"long", model::PineAction::Buy}};
        c.symbols = p.symbols;
        return c;
    }
    // Round figures keep results easy to check: the stop lies 5% below the entry, and 5% of the
    // capital of 20 is 1 USDT.
    static OpenPosition position(std::string id, BotKind kind, std::string symbol,
                                 bool live = false) {
        OpenPosition p;
        p.signal_id = std::move(id);
        p.bot_kind = kind;
        p.exchange_id = "binance";
        p.symbol = std::move(symbol);
        p.entry = 100;
        p.sl = 95;
        p.tp = 110;
        p.capital = 20;
        p.leverage = 3;
        p.qty = 0.5;
        p.live = live;
        p.opened_at = static_cast<uint64_t>(kNow) - 1000;
        return p;
    }
    // Writes the row straight to the store, without telling the manager's book.
    void store_position(const OpenPosition& p) {
        auto body = p.to_stored_text();
        ASSERT_TRUE(body.ok()) << body.error();
        ASSERT_TRUE(store
                        .upsert_position(tmp.path(), p.signal_id, std::string(p.bot_kind.text()),
                                         *body, kNow)
                        .ok());
    }
    // Flattens each note to "reason" or "reason:detail", newest first, so a test can compare the
    // whole list at once.
    std::vector<std::string> reasons() {
        std::vector<std::string> out;
        for (const auto& n : bots->skips_newest_first())
            out.push_back(n.reason + (n.detail ? ":" + *n.detail : ""));
        return out;
    }

    // Declaration order matters: data_dir takes its path from tmp, and store is built on clock.
    // bots comes last, so the manager is destroyed before the store, clock and doubles it was
    // handed.
    fakes::TempDir tmp;
    DataDir data_dir{tmp.path()};
    fakes::FakeClock clock{kNow};
    store::StoreManager store{clock};
    FakeEngine engine;
    FakeRisk risk;
    std::optional<std::string> blocked;
    std::optional<std::string> sandbox;
    std::unique_ptr<BotManager> bots;
};

}  // namespace vorlo::bot::testing
