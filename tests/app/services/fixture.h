#pragma once
// The app services over a temporary data directory, a fake clock, a
// recording opener and a scriptable product web service on 127.0.0.1, with
// the commands on a registry whose commands run inline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/env.h"
#include "app/services/commands.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_http.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "store/store.h"
#include "vault/manager.h"

namespace vorlo::app::services::testing {

class ServicesFixture : public ::testing::Test {
  protected:
    ServicesFixture() {
        settings.env = fixed_env({{"OVALD_FENU_API_BASE", web.base_url()}});
        sources.service_base = [this] { return web.base_url(); };
        sources.access_token = [this] { return token; };
    }

    // A registry over the fixture's state; `data_dir` defaults to the temp dir.
    cmd::Registry& registry() {
        if (!registry_) {
            registry_ = std::make_unique<cmd::Registry>(command_table(), lane_);
            register_app_service_commands(
                *registry_,
                ServiceEnv{.data_dir = data_dir,
                           .store = store,
                           .vault = vault,
                           .opener = opener,
                           .server_probe = probe,
                           .settings = settings,
                           .sources = sources,
                           .webview_version = [this] { return shell.webview_version(); },
                           .clock = clock,
                           .server_check_timeout = std::chrono::milliseconds(300)});
        }
        return *registry_;
    }
    Json call_ok(std::string_view name, const Json& args = Json::object()) {
        auto r = registry().call(name, args);
        EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Json();
    }

    fakes::TempDir tmp;
    DataDir data_dir{tmp.path()};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    MemorySecretStore secrets;
    // The lowest key-derivation cost the vault accepts, so tests stay quick.
    vault::VaultManager vault{vault::VaultOptions{
        .secrets = secrets, .clock = clock, .default_kdf = vault::KdfParams{8192, 1, 1}}};
    fakes::FakeOpener opener;
    fakes::FakeShell shell;
    fakes::FakeHttpServer web;  // the product web service
    endpoints::Settings settings;
    ServiceSources sources;
    std::optional<SecretString> token;
    health::ServerProbe probe{clock, std::chrono::milliseconds(300)};

  private:
    SerialLane lane_{"test-commands"};
    std::unique_ptr<cmd::Registry> registry_;
};

}  // namespace vorlo::app::services::testing
