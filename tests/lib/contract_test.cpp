// The command table's argument keys are the contract between the page and
// each handler: every handler registered at start-up reads exactly its row's
// keys, in the row's order, before it acts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/env.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "platform/keychain.h"
#include "platform/runtime.h"

namespace vorlo {
namespace {

// Serves the first `serve` reads with default values and stops the handler
// at the next, until it asks for no further key; the handler runs to its
// end only with every read served.
std::vector<std::string> keys_read(cmd::Registry& registry, std::string_view name, size_t limit) {
    cmd::Probe probe;
    for (size_t serve = 0; serve <= limit; ++serve) {
        probe = cmd::Probe{.serve = serve};
        auto r = registry.probe(name, probe);
        const bool stopped = !r.ok() && r.error() == cmd::kProbeStop;
        if (!stopped) break;
    }
    return probe.read;
}

TEST(CommandContract, EveryHandlerReadsExactlyItsRowsKeysInOrder) {
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    // Handlers run to their end here; none may reach a real exchange.
    fakes::OfflineTransport offline;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false},
                          .exchange_transport = &offline});
    const auto names = state.commands.registered();
    ASSERT_FALSE(names.empty());
    for (std::string_view name : names) {
        const cmd::CommandSpec* spec = command_table().find(name);
        ASSERT_NE(spec, nullptr) << name;
        const std::vector<std::string> want(spec->keys.begin(), spec->keys.end());
        EXPECT_EQ(keys_read(state.commands, name, want.size() + 1), want) << name;
    }
}

}  // namespace
}  // namespace vorlo
