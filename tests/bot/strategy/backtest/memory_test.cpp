// What a backtest holds while it runs must not grow with its history: the
// equity curve is thinned and the cycles condensed as the run goes. This
// binary counts the bytes held through operator new.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "bot/strategy/backtest/run.h"
#include "bot/strategy/manager/configs.h"
#include "bot/strategy/robust.h"
#include "walk_bars.h"

namespace {
std::atomic<size_t> g_held{0};
std::atomic<size_t> g_peak{0};

void note_alloc(void* p) {
    const size_t now = g_held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
}  // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void operator delete(void* p) noexcept {
    if (p) g_held.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;

namespace {

// The most bytes held at once during `run`, beyond what was held before.
template <class F>
size_t peak_during(F run) {
    const size_t before = g_held.load();
    g_peak = before;
    run();
    return g_peak.load() - before;
}

TEST(BacktestMemory, ARunHoldsTheSameWhateverItsLength) {
    const auto bars = price_walk(200'000, kJan2024, 60'000, 0.002);
    const std::span<const model::Bar> all(bars);
    struct Case {
        const char* name;
        model::StrategyConfig cfg;
    };
    for (const auto& k : {Case{"dca", dca_cfg()}, Case{"grid", grid_cfg()}}) {
        const size_t short_run =
            peak_during([&] { ASSERT_TRUE(backtest::run_with(k.cfg, all.first(20'000), {})); });
        const size_t long_run =
            peak_during([&] { ASSERT_TRUE(backtest::run_with(k.cfg, all, {})); });
        // Ten times the bars, at 16 bytes a sample, would be 2.9 MB more.
        EXPECT_LT(long_run, short_run + 64 * 1024) << k.name;
    }
}

TEST(BacktestMemory, MultiStartHoldsLittleBeyondItsResults) {
    const auto bars = price_walk(200'000, kJan2024, 60'000, 0.002);
    const size_t held = peak_during(
        [&] { ASSERT_TRUE(robust::run_multi_start(dca_cfg(), bars, std::nullopt, 8, 4)); });
    // Four runs at once, each with its curve of 500 samples and its rows.
    EXPECT_LT(held, 1024 * 1024u);
}

}  // namespace
