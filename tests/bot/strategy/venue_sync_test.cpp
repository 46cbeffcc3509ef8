// The venue's cycle sync gives exactly the rows of the plain sync over the
// cycle's open orders, bar after bar, for DCA and grid cycles of every kind
// of movement: fills, trailing, re-arms, trail-up shifts, stops and closes.
#include <random>

#include <gtest/gtest.h>

#include "bot/strategy/driver.h"
#include "bot/strategy/venue.h"
#include "bot_fixtures.h"

namespace vorlo::bot::strategy {
namespace {

namespace t = testing;

// The same seed gives the same bars on a given standard library, so a failing bar number can be
// reproduced. Each bar opens at the previous close. The draws sit in separate statements, which
// fixes their order.
std::vector<model::Bar> random_walk(uint64_t seed, size_t count, double sigma) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> z(0, 1);
    std::vector<model::Bar> out;
    double price = 100;
    for (size_t i = 0; i < count; ++i) {
        auto b = t::bar(int(i), price, price, price, price);
        // The exponential keeps the price above zero whatever the draw.
        b.close = price * std::exp(sigma * z(rng));
        // Widening outward from the larger of open and close keeps the bar consistent. With sigma
        // 0.004 and a draw of 1 the high lies 0.2 % above it.
        b.high = std::max(b.open, b.close) * (1 + 0.5 * sigma * std::abs(z(rng)));
        b.low = std::min(b.open, b.close) * (1 - 0.5 * sigma * std::abs(z(rng)));
        out.push_back(b);
        price = b.close;
    }
    return out;
}

// Drives one bot over a random walk and syncs two venues with the same cycle, each keeping its own
// book. The bot is a copy, so callers can run the same one again. An ASSERT failure leaves only
// this helper, and the caller's next run still takes place.
void expect_same_rows(model::StrategyBot bot, uint64_t seed, double sigma, size_t every,
                      size_t bars_count = 2500) {
    driver::Checks checks;
    std::optional<cycle::CycleState> c;
    venue::PaperVenue fast, ref;
    std::vector<std::pair<uint32_t, model::Fill>> fills;
    std::vector<model::SimOrder> rows;
    size_t nonempty = 0, bars = 0;
    bot.config.restart.after_liquidation = true;
    for (const auto& bar : random_walk(seed, bars_count, sigma)) {
        auto out = driver::on_bar(bot, c, bar, std::nullopt, checks);
        // With every above 1, fills of skipped bars must be kept until the next sync, or the
        // reference would report those orders as canceled.
        fills.insert(fills.end(), out.fills.begin(), out.fills.end());
        // A stopped or dead bot starts afresh, so the walk keeps opening cycles.
        if (!c && bot.run_state != model::BotRunState::Armed) {
            bot.run_state = model::BotRunState::Armed;
            bot.dead_reason.reset();
            bot.realized_quote = 0;
            bot.peak_equity = bot.config.budget;
        }
        if (++bars % every != 0) continue;
        // The plain sync wants ready-made ids, so only entries of kind Fill are picked out here;
        // sync_cycle gets the raw list and must choose the same ones.
        std::set<std::string, std::less<>> filled;
        for (const auto& [seq, f] : fills)
            if (f.kind == model::FillKind::Fill) filled.insert(f.client_id.str());
        auto want =
            ref.sync(c && c->core.open ? c->open_orders() : std::vector<model::SimOrder>{}, filled);
        // rows is reused from bar to bar, so anything left from an earlier sync would show up in
        // the comparison.
        fast.sync_cycle(c ? &*c : nullptr, fills, rows);
        ASSERT_EQ(rows, want) << "bar " << bars;
        // Equal rows could still hide books that have drifted apart, which would surface only bars
        // later.
        ASSERT_EQ(fast.orders(), ref.orders()) << "bar " << bars;
        nonempty += !rows.empty();
        fills.clear();
    }
    // Guards against an empty pass: two syncs that never report anything would agree too.
    EXPECT_GT(nonempty, 8u) << "cycles " << bot.cycles_done << " state " << int(bot.run_state);
}

TEST(VenueCycleSync, DcaRowsMatchThePlainSync) {
    auto bot = t::dca_bot();
    auto p = *bot.config.params.dca();
    p.trailing_pct = 0.5;
    p.sl_pct = 8;
    bot.config.params = p;
    expect_same_rows(bot, 1, 0.004, 1);
    // Syncing every 7th bar lets several changes fall into one sync; 8000 bars still leave 1142 of
    // them.
    expect_same_rows(t::dca_bot(), 2, 0.006, 7, 8000);
}

TEST(VenueCycleSync, GridRowsMatchThePlainSync) {
    auto neutral = t::grid_bot();
    auto n = *neutral.config.params.grid();
    n.max_duration_min = 240;
    neutral.config.params = n;
    expect_same_rows(neutral, 3, 0.003, 1);
    expect_same_rows(neutral, 4, 0.003, 5);

    auto trailing = t::grid_bot();
    trailing.config.side = model::Side::Long;
    auto g = *trailing.config.params.grid();
    g.trailing_up = true;
    g.stop_out_pct = 4;
    g.n_grids = 30;
    g.take_profit_pct = 3;
    g.max_duration_min = 600;
    trailing.config.params = g;
    expect_same_rows(trailing, 5, 0.003, 1);

    auto stopped = t::grid_bot();
    auto s = *stopped.config.params.grid();
    // A margin of 30 % at leverage 3 puts the stop 10 % from the entry.
    s.stop_margin_pct = 30;
    stopped.config.leverage = 3;
    s.n_grids = 60;
    s.max_duration_min = 300;
    stopped.config.params = s;
    expect_same_rows(stopped, 6, 0.004, 1);
    expect_same_rows(stopped, 7, 0.004, 3);
}

}  // namespace
}  // namespace vorlo::bot::strategy
