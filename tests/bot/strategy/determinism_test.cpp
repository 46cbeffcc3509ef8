#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/model/json_text.h"
#include "bot/strategy/sim_fixtures.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using cycle::CycleState;
using model::Side;

namespace {

// A seeded random walk with wicks, funding every 8 hours and a funding time
// whose rate is unknown now and then.
std::vector<model::Bar> walk_bars(uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> z(0, 1);
    std::vector<model::Bar> out;
    double price = 100;
    for (int i = 0; i < count; ++i) {
        const double close = price * std::exp(0.003 * z(rng));
        auto b = bar(i, price, std::max(price, close) * (1 + 0.002 * std::abs(z(rng))),
                     std::min(price, close) * (1 - 0.002 * std::abs(z(rng))), close);
        if (i % 480 == 0) b.funding = 0.0001 * z(rng);
        if (i % 480 == 240) b.funding_unknown = true;
        out.push_back(b);
        price = close;
    }
    return out;
}

// Runs one bot kind over the bars, reopening a cycle whenever one ends, and
// gives every fill and every stored state text as one transcript.
std::string transcript(bool dca, Side side, const std::vector<model::Bar>& bars) {
    auto t = terms(costs::CostModel::for_market(model::MarketKind::Futures), 1000, 3, side);
    t.lot_step = 0.001;
    auto d = dca_params(6, 1.5, 1.2);
    d.stop_margin_pct = 40;
    d.trailing_pct = 0.4;
    auto g = grid_params(model::GridRange::relative(5, 5), 40, model::Spacing::Geom);
    g.stop_margin_pct = 30;
    g.stop_out_pct = 3;
    g.take_profit_pct = 4;
    std::string out;
    cycle::StepScratch scratch;
    std::vector<model::Fill> fills;
    CycleState c;
    bool have = false;
    for (const auto& b : bars) {
        bool opened = false;
        if (!have || !c.core.open) {
            if (have) out += cycle::state_text(c) + "\n";
            ++t.seq;
            auto next = dca ? CycleState::open_dca(t, d, b) : CycleState::open_grid(t, g, b);
            if (!next) continue;
            c = std::move(*next);
            c.core.dd_floor = -150;
            have = opened = true;
        }
        EXPECT_TRUE(cycle::step_bar(c, b, opened, scratch, fills));
        for (const auto& f : fills) out += model::compact_text(Json(f)) + "\n";
    }
    if (have) out += cycle::state_text(c) + "\n";
    return out;
}

}  // namespace

// The same bars give the same bytes on every run, and on threads walking side
// by side: the simulators keep nothing between calls and share nothing.
TEST(StrategyDeterminism, SameBarsGiveTheSameBytesOnEveryRunAndThread) {
    const auto bars = walk_bars(7, 1000);
    struct Kind {
        bool dca;
        Side side;
    };
    const Kind kinds[] = {{true, Side::Long},
                          {true, Side::Short},
                          {false, Side::Long},
                          {false, Side::Neutral},
                          {false, Side::Short}};
    std::vector<std::string> expected;
    for (const auto& k : kinds) {
        expected.push_back(transcript(k.dca, k.side, bars));
        EXPECT_EQ(transcript(k.dca, k.side, bars), expected.back());
        // The walk traded and closed cycles, so the comparison covers fills.
        EXPECT_GT(std::count(expected.back().begin(), expected.back().end(), '\n'), 20)
            << expected.back().substr(0, 300);
    }
    std::vector<std::string> got(std::size(kinds) * 2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            const auto& k = kinds[i % std::size(kinds)];
            got[i] = transcript(k.dca, k.side, bars);
        });
    for (auto& th : threads) th.join();
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i % std::size(kinds)]) << "thread " << i;
}
