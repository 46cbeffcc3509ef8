#include <gtest/gtest.h>

#include "app/quit.h"
#include "fake_window.h"
#include "fakes/fake_clock.h"

namespace vorlo::app {
namespace {

using testing::FakeWindow;

const std::vector<RunningBot> kTwoBots = {{"pine", std::nullopt, false}, {"grid", "Grid A", true}};

TEST(ShellQuit, SummaryForm) {
    EXPECT_EQ(
        quit_summary(kTwoBots).dump(),
        R"({"bots":[{"kind":"pine","name":null,"live":false},{"kind":"grid","name":"Grid A","live":true}]})");
    EXPECT_EQ(quit_summary({}).dump(), R"({"bots":[]})");
}

TEST(ShellQuit, AsksOnlyWhenBotsRunAndAWindowExists) {
    struct Case {
        const char* name;
        std::vector<RunningBot> bots;
        bool window;
        std::vector<std::string> calls;
    } cases[] = {
        {"no bots", {}, true, {"exit 0"}},
        {"bots running", kTwoBots, true, {"show", "emit app://quit-requested"}},
        {"bots but no window", kTwoBots, false, {"exit 0"}},
    };
    for (const auto& c : cases) {
        FakeWindow w;
        w.window = c.window;
        QuitFlow quit(w, QuitSources{.running_bots = [&] { return c.bots; }});
        quit.request_quit();
        EXPECT_EQ(w.calls(), c.calls) << c.name;
        EXPECT_EQ(quit.confirmed(), c.calls.back() == "exit 0") << c.name;
    }
}

TEST(ShellQuit, ConfirmationExitsWithoutAskingAgainAndStaysConfirmed) {
    FakeWindow w;
    QuitFlow quit(w, QuitSources{.running_bots = [] { return kTwoBots; }});
    quit.request_quit();
    ASSERT_EQ(w.events().size(), 1u);
    EXPECT_EQ(w.events()[0].second, quit_summary(kTwoBots));
    EXPECT_FALSE(w.exit_code());
    quit.app_quit();
    EXPECT_EQ(w.events().size(), 1u);
    EXPECT_EQ(w.exit_code(), 0);
    quit.request_quit();  // a later quit never asks
    EXPECT_EQ(w.events().size(), 1u);
}

TEST(ShellQuit, AppQuitWithoutARequestExitsEvenWithBots) {
    FakeWindow w;
    QuitFlow quit(w, QuitSources{.running_bots = [] { return kTwoBots; }});
    quit.app_quit();
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"exit 0"}));
}

TEST(ShellQuit, HoldWaitsForEntriesInFlight) {
    fakes::FakeClock clock;
    FakeWindow w;
    std::vector<std::string> order;
    int polls = 0;
    const int64_t start = clock.mono_ms();
    QuitFlow quit(w,
                  QuitSources{.inflight_active = [&]() -> size_t {
                                  ++polls;
                                  return clock.mono_ms() - start < 300 ? 1 : 0;
                              },
                              .set_closing = [&] { order.push_back("closing"); }},
                  {}, clock, clock);
    EXPECT_TRUE(quit.hold_close());
    quit.request_quit();
    EXPECT_EQ(order, (std::vector<std::string>{"closing"}));
    EXPECT_EQ(w.exit_code(), 0);
    EXPECT_TRUE(quit.released());
    EXPECT_FALSE(quit.hold_close());
    EXPECT_EQ(clock.mono_ms() - start, 300);  // three 100 ms polls
}

TEST(ShellQuit, HoldEndsAtTheDeadline) {
    fakes::FakeClock clock;
    FakeWindow w;
    const int64_t start = clock.mono_ms();
    QuitFlow quit(w, QuitSources{.inflight_active = [] { return size_t{2}; }}, {}, clock, clock);
    quit.request_quit();
    EXPECT_EQ(w.exit_code(), 0);
    EXPECT_EQ(clock.mono_ms() - start, kExitHoldMs);
}

TEST(ShellQuit, HoldRunsOnTheGivenTaskRunner) {
    FakeWindow w;
    std::vector<std::function<void()>> tasks;
    QuitFlow quit(w, QuitSources{.inflight_active = [] { return size_t{0}; }},
                  [&](std::function<void()> t) { tasks.push_back(std::move(t)); });
    quit.request_quit();  // nothing in flight: exits at once, no task
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(w.exit_code(), 0);

    FakeWindow w2;
    fakes::FakeClock clock;
    size_t active = 1;
    QuitFlow held(
        w2, QuitSources{.inflight_active = [&] { return active; }},
        [&](std::function<void()> t) { tasks.push_back(std::move(t)); }, clock, clock);
    held.request_quit();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_FALSE(w2.exit_code());  // the caller's thread is not held
    active = 0;
    tasks[0]();
    EXPECT_EQ(w2.exit_code(), 0);
}

}  // namespace
}  // namespace vorlo::app
