#pragma once
// A live path against a fresh fake Binance: an exchange manager on its own
// clock, Binance state and rules cache, and a desk that records notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "bot/engine/desk.h"
#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "engine_test_util.h"
#include "exchange/providers/binance_http.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"

namespace vorlo::bot::engine::testing {

constexpr const char* kKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
constexpr const char* kSecret = "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j";

class Desk final : public EngineDesk {
  public:
    std::optional<Credential> credential(std::string_view exchange_id) override {
        if (locked || exchange_id != "binance") return std::nullopt;
        Credential c;
        c.exchange_id = "binance";
        c.label = "main";
        c.api_key = SecretString(kKey);
        c.api_secret = SecretString(kSecret);
        return c;
    }
    std::vector<model::OpenPosition> positions_snapshot() const override { return book; }
    bool mirror_owns_symbol(std::string_view s) const override { return mirror == s; }
    uint64_t pilot_left(model::BotKind) const override { return pilots; }
    void push_skip(std::string_view, std::string_view code, std::optional<std::string>) override {
        skips.emplace_back(code);
    }

    void skip_once(model::BotKind, std::string_view key, std::string_view, std::string_view code,
                   std::optional<std::string>) override {
        const std::string k = std::string(key) + "|" + std::string(code);
        if (std::find(once.begin(), once.end(), k) == once.end()) {
            once.push_back(k);
            skips.emplace_back(code);
        }
    }
    uint64_t vault_reset_at() const override { return reset_at; }

    std::optional<BotConfig> config_for(BotKind kind) const override {
        for (const auto& c : configs)
            if (c.kind == kind) return c;
        return std::nullopt;
    }
    bool has_position(std::string_view id, BotKind kind) const override {
        return std::any_of(book.begin(), book.end(),
                           [&](const auto& p) { return p.signal_id == id && p.bot_kind == kind; });
    }
    void add_position(const model::OpenPosition& p) override { book.push_back(p); }
    bool add_position_if_free(const model::OpenPosition& p) override {
        for (const auto& q : book)
            if (q.bot_kind == p.bot_kind && (q.signal_id == p.signal_id || q.symbol == p.symbol))
                return false;
        book.push_back(p);
        return true;
    }
    bool update_position(const model::OpenPosition& p) override {
        for (auto& q : book)
            if (q.signal_id == p.signal_id && q.bot_kind == p.bot_kind) {
                q = p;
                return true;
            }
        return false;
    }
    void remove_position(std::string_view id, BotKind kind) override {
        std::erase_if(book, [&](const auto& p) { return p.signal_id == id && p.bot_kind == kind; });
    }
    void mark_watched(std::string_view, BotKind, uint64_t) override {}
    bool claim(std::string_view id, BotKind kind) override {
        const std::string k = std::string(id) + "|" + std::string(kind.text());
        if (std::find(claims.begin(), claims.end(), k) != claims.end()) return false;
        claims.push_back(k);
        return true;
    }
    void release(std::string_view id, BotKind kind) override {
        std::erase(claims, std::string(id) + "|" + std::string(kind.text()));
    }
    void pilot_used(BotKind) override {
        if (pilots > 0) --pilots;
    }
    void save_pilot_left(BotKind) override {}
    void ensure_loop() override { ++loops; }
    void send_line(std::string_view text, std::string_view, bool) override {
        lines.emplace_back(text);
    }
    void reset() { *this = Desk{}; }

    bool locked = false;
    uint64_t reset_at = 0;
    std::vector<std::string> once;
    std::vector<model::OpenPosition> book;
    std::string mirror;
    uint64_t pilots = 0;
    std::vector<BotConfig> configs;
    std::vector<std::string> claims;
    std::vector<std::string> lines;
    int loops = 0;
    std::vector<std::string> skips;
};

class LiveTest : public ::testing::Test {
  public:
    LiveTest() {
        fake.add_hmac_key(kKey, kSecret);
        fake.add_symbol({.symbol = "BTCUSDT"});
        fake.set_mark("BTCUSDT", 65'000);
        config.kind = model::BotKind::TradingView;
        config.exchange_id = "binance";
        config.capital = 100;
        config.leverage = 5;
        config.live = true;
        config.mode = model::TradeMode::Live;
        sig = long_signal(65'000, 64'000, 67'000);
    }
    exchange::ExchangeOptions options() {
        exchange::ExchangeOptions o;
        o.futures_base = fake.base_url();
        o.spot_base = fake.base_url();
        o.clock = &clock;
        o.sleeper = &clock;
        o.binance_state = &state;
        o.rules = &rules;
        return o;
    }
    LiveEntry entry(double notional = 500) {
        return LiveEntry{config, sig, 65'000, notional, 5, std::nullopt, {}};
    }
    Result<LiveOpen, LiveOpenError> open(double notional = 500) {
        return open_live_with(env, entry(notional));
    }
    size_t sent(const char* method, const char* path) { return fake.http().count(method, path); }
    Credential cred() { return *desk.credential("binance"); }

    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    binance::BinanceState state;
    binance::RulesCache rules{clock};
    exchange::ExchangeManager exchange{options()};
    Desk desk;
    Leftovers leftovers;
    LiveEnv env{exchange, desk, clock, clock, leftovers};
    BotConfig config = BotConfig::new_default(model::BotKind::TradingView, "binance");
    signal::Signal sig;
};

}  // namespace vorlo::bot::engine::testing
