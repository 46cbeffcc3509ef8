#pragma once
// A live path against a fresh fake Binance: an exchange manager on its own
// clock, Binance state and rules cache, and a desk that records notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "bot/engine/desk.h"
#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "desk_fixture.h"
#include "engine_test_util.h"
#include "exchange/providers/binance_http.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "platform/text.h"

namespace vorlo::bot::engine::testing {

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
    // Opens a protected live long of 0.007 BTC at 65,000 and answers it as
    // the book would hold it (not booked). Each after the first comes from a
    // signal of its own, as a live entry's order is never sent twice.
    model::OpenPosition open_long() {
        if (longs_opened_++ > 0) sig.id = "sig-" + std::to_string(longs_opened_);
        auto r = open();
        EXPECT_TRUE(r.ok());
        model::OpenPosition p = paper_long(65'000, 64'000, 67'000);
        p.signal_id = sig.id;
        p.bot_kind = config.kind;
        p.live = true;
        p.entry = r->fill.avgPrice;
        p.qty = r->fill.executedQty;
        p.entry_order_id = r->fill.orderId;
        p.stop_algo_id = r->protection.stop_id;
        p.tp_algo_id = r->protection.target_id;
        p.opened_at = static_cast<uint64_t>(clock.now_ms());
        return p;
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

  private:
    int longs_opened_ = 0;
};

}  // namespace vorlo::bot::engine::testing
