// The per-bar path must not allocate: a walk keeps its buffers from bar to
// bar. This binary counts every allocation made through operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>

#include "bot/strategy/cycle.h"
#include "bot/strategy/cycle_step.h"
#include "bot/strategy/sim_fixtures.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;

namespace {

// Bars of a walk that keeps returning to 100, so the cycle stays open.
std::vector<model::Bar> bars(int count, double sigma, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> step(0, sigma);
    std::vector<model::Bar> out;
    double price = 100;
    for (int i = 1; i <= count; ++i) {
        const double open = price;
        const double close = open * (1 + step(rng)) - 0.02 * (open - 100);
        out.push_back(bar(i, open, std::max(open, close) * (1 + std::abs(step(rng))),
                          std::min(open, close) * (1 - std::abs(step(rng))), close));
        price = close;
    }
    return out;
}

// Steps `c` over the bars and counts the allocations. A copy walks the same
// bars first, so the scratch state has grown to what the walk needs, as a
// walk over many bars reaches after its first few.
size_t allocations_while_stepping(cycle::CycleState& c, const std::vector<model::Bar>& all,
                                  size_t& fills_seen) {
    cycle::StepScratch scratch;
    std::vector<model::Fill> fills;
    fills.reserve(256);
    cycle::CycleState warm = c;
    for (const auto& b : all) (void)cycle::step_bar(warm, b, false, scratch, fills);
    c.core.events.reserve(256);
    fills_seen = 0;
    g_allocations = 0;
    g_counting = true;
    for (const auto& b : all) {
        (void)cycle::step_bar(c, b, false, scratch, fills);
        fills_seen += fills.size();
    }
    g_counting = false;
    return g_allocations.load();
}

}  // namespace

TEST(StrategyAllocation, GridBarsAllocateNothing) {
    auto fut = costs::CostModel::for_market(model::MarketKind::Futures);
    auto g = grid_params(model::GridRange::relative(10, 10), 100, model::Spacing::Geom);
    g.stop_out_pct = 5;
    g.stop_margin_pct = 60;
    auto c = ok(cycle::CycleState::open_grid(terms(fut, 1000, 2, model::Side::Long), g,
                                             bar(0, 100, 100, 100, 100)));
    c.core.dd_floor = -400;
    size_t fills = 0;
    auto all = bars(6000, 0.002, 7);
    EXPECT_EQ(allocations_while_stepping(c, all, fills), 0u);
    EXPECT_TRUE(c.core.open);
    EXPECT_GT(fills, 500u);
}

TEST(StrategyAllocation, DcaBarsAllocateNothing) {
    auto fut = costs::CostModel::for_market(model::MarketKind::Futures);
    auto p = dca_params(25, 0.2, 40);
    p.stop_margin_pct = 60;
    auto c = ok(cycle::CycleState::open_dca(terms(fut, 1000, 2, model::Side::Long), p,
                                            bar(0, 100, 100, 100, 100)));
    ASSERT_TRUE(c.dca()->sl);
    size_t fills = 0;
    auto all = bars(6000, 0.002, 11);
    EXPECT_EQ(allocations_while_stepping(c, all, fills), 0u);
    EXPECT_TRUE(c.core.open);
    EXPECT_GT(fills, 5u);
}

TEST(StrategyAllocation, TheCounterSeesAllocations) {
    g_allocations = 0;
    g_counting = true;
    auto v = std::make_unique<std::vector<double>>(10);
    g_counting = false;
    EXPECT_GE(g_allocations.load(), 2u);
}
