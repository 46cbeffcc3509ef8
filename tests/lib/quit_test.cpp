// The end of a run, as a quit reaches it when the window's loop returns: the
// app's state goes, first stopping the run time. It waits for no read whose
// answer no longer matters.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "app/env.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/keychain.h"
#include "platform/runtime.h"

namespace vorlo {
namespace {

using namespace std::chrono_literals;

// One run of the app on a data directory.
struct AppRun {
    AppRun(const fakes::TempDir& dir, http::Transport& exchange, std::string binance_base = {})
        : state(std::make_unique<AppState>(AppEnv{
              .runtime = runtime,
              .shell = shell,
              .secrets = secrets,
              .data_dir = DataDir(dir.path()),
              .settings = {.env = app::fixed_env(
                               {{"OVALD_FENU_BINANCE_FUTURES_BASE", std::move(binance_base)}}),
                           .testnet = false},
              .exchange_transport = &exchange})) {}
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    std::unique_ptr<AppState> state;
};

// A preload at start-up whose reads go unanswered (Binance's time and market
// rules held back for a minute, over a client with no time limit of its own)
// holds no quit: the run ends at once and nothing of theirs was answered.
TEST(Quit, WaitsForNoPreloadRead) {
    fakes::FakeBinance binance;
    std::promise<void> release;
    const std::shared_future<void> held = release.get_future().share();
    std::atomic<int> arrived{0};
    std::promise<void> both_asked;
    for (const char* path : {"/fapi/v1/time", "/fapi/v1/exchangeInfo"})
        binance.http().on("GET", path, [&](const fakes::RecordedRequest&) {
            if (++arrived == 2) both_asked.set_value();
            return fakes::ScriptedResponse{.status = 503, .held = held};
        });
    http::Client no_time_limit({.total_timeout = 0ms});
    fakes::TempDir dir;
    AppRun run(dir, no_time_limit, binance.base_url());
    start_market_preload(*run.state);
    ASSERT_EQ(both_asked.get_future().wait_for(60s), std::future_status::ready)
        << "the preload never asked";
    run.state.reset();
    EXPECT_EQ(binance.http().answered(), 0u) << "the quit waited for the preload's answers";
    release.set_value();
}

}  // namespace
}  // namespace vorlo
