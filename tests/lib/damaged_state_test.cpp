// A start from stored state that does not read begins anew, and says so: a
// line on stderr and a note in the signal bots' status for the page, naming
// the copy the damaged state was kept as.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/env.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "store/store.h"

namespace vorlo {
namespace {

namespace fs = std::filesystem;

void set_meta(const fs::path& dir, const std::string& key, const std::string& value) {
    store::StoreManager store;
    ASSERT_TRUE(store.set_meta(dir, key, value).ok());
}

TEST(DamagedStateAtStart, WhatStartsOverIsSaidAndKeptAside) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
        std::string line;  // on stderr, up to the copy's timestamp
        std::string kept;  // the note's detail, up to the timestamp
    };
    const std::vector<Case> cases{
        {"an empty database beside the vault and settings",
         [](const fs::path& dir) {
             std::ofstream(dir / "vault.fenu") << R"({"version":1})";
             std::ofstream(dir / "config.json") << R"({"level":"calm"})";
             std::ofstream(dir / "fenu.db").flush();
         },
         "store started over: fenu.db was empty; kept as fenu.db.unreadable.",
         "fenu.db.unreadable."},
        {"unreadable TradingView link state",
         [](const fs::path& dir) { set_meta(dir, "tvlink.state", R"({"receive": tru)"); },
         "TradingView link state unreadable: receiving and executing alerts off; kept as "
         "tvlink.state.unreadable.",
         "tvlink.state.unreadable."},
        {"unreadable terms record",
         [](const fs::path& dir) { set_meta(dir, "terms_accepted", R"({"version":1})"); },
         "terms record unreadable: asking for the terms again; kept as "
         "terms_accepted.unreadable.",
         "terms_accepted.unreadable."},
        {"unreadable ticket list",
         [](const fs::path& dir) { set_meta(dir, "own_tickets", R"({"op":[17672256000000,)"); },
         "own tickets unreadable: orders placed before are not known as the app's; kept as "
         "own_tickets.unreadable.",
         "own_tickets.unreadable."},
        {"nothing damaged",
         [](const fs::path& dir) {
             set_meta(dir, "tvlink.state", R"({"receive": true})");
             set_meta(dir, "terms_accepted", R"({"version":"0.1.0","atMs":1})");
         },
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TempDir dir;
        c.damage(dir.path());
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
        ::testing::internal::CaptureStderr();
        (void)run_setup(state);
        const std::string err = ::testing::internal::GetCapturedStderr();
        auto status = state.commands.call("bot_status");
        ASSERT_TRUE(status.ok()) << status.error();
        std::vector<std::string> notes;
        for (const auto& n : (*status)["recentSkips"])
            if (n["reason"] == "storedStateReset") notes.push_back(n["detail"]);
        if (c.line.empty()) {
            EXPECT_EQ(err.find("unreadable"), std::string::npos) << err;
            EXPECT_EQ(err.find("started over"), std::string::npos) << err;
            EXPECT_TRUE(notes.empty());
            continue;
        }
        const auto at = err.find(c.line);
        ASSERT_NE(at, std::string::npos) << err;
        const std::string ms =
            err.substr(at + c.line.size(), err.find('\n', at) - at - c.line.size());
        EXPECT_FALSE(ms.empty());
        EXPECT_EQ(ms.find_first_not_of("0123456789"), std::string::npos) << ms;
        EXPECT_EQ(notes, std::vector<std::string>{c.kept + ms});
    }
}

}  // namespace
}  // namespace vorlo
