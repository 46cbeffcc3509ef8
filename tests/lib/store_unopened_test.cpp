// A store that does not open: every command that answers with what the store
// holds answers the store's error instead of an empty account, and answers
// again as usual once the store opens.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/env.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "platform/keychain.h"
#include "platform/runtime.h"

namespace vorlo {
namespace {

namespace fs = std::filesystem;

TEST(StoreUnopened, CommandsReadingTheStoreAnswerItsOpenError) {
    fakes::TempDir dir;
    fs::create_directory(dir / "fenu.db");  // a folder where the database belongs
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    fakes::OfflineTransport offline;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false},
                          .exchange_transport = &offline});
    struct Call {
        const char* name;
        Json args;
    };
    const std::vector<Call> reads = {
        {"strategy_list", Json::object()},
        {"strategy_detail", Json{{"id", "sb_abcdefgh2345"}}},
        {"strategy_risk_get", Json::object()},
        {"strategy_live_status", Json::object()},
        {"telegram_status", Json::object()},
        {"tv_status", Json::object()},
        {"foreign_fill_status", Json::object()},
        {"vault_activity", Json::object()},
        {"assistant_status", Json::object()},
        {"pine_get_config", Json::object()},
        {"pine_status", Json::object()},
        // These read the store themselves.
        {"backtest_list", Json::object()},
        {"terms_status", Json::object()},
        {"strategy_pnl", Json::object()},
        {"trades_list", Json::object()},
    };
    for (const auto& c : reads) {
        auto r = state.commands.call(c.name, c.args);
        ASSERT_FALSE(r.ok()) << c.name << " answered " << r.value().dump();
        EXPECT_EQ(r.error(), "storeOpenFailed") << c.name;
    }
    // The notes are no store read: they carry the failure to the page.
    EXPECT_TRUE(state.commands.call("strategy_notes").ok());
    // The signal-bot status carries the error in its flag.
    auto status = state.commands.call("bot_status");
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ((*status)["tradingBlocked"], "storeOpenFailed");

    // Once the cause is gone the same commands answer.
    fs::remove(dir / "fenu.db");
    for (const char* name :
         {"strategy_list", "strategy_risk_get", "strategy_live_status", "foreign_fill_status",
          "vault_activity", "assistant_status", "pine_get_config"}) {
        auto r = state.commands.call(name);
        EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    }
}

}  // namespace
}  // namespace vorlo
