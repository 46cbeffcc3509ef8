#pragma once
// The app services over a temporary data directory, a fake clock, a
// recording opener and the fake product web service on 127.0.0.1 with a real
// account session on it, with the commands on a registry whose commands run
// inline.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/env.h"
#include "app/services/commands.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_opener.h"
#include "fakes/fake_service.h"
#include "fakes/fake_shell.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "store/store.h"
#include "vault/manager.h"

namespace vorlo::app::services::testing {

class ServicesFixture : public ::testing::Test {
  protected:
    static constexpr const char* kEmail = "ada@example.com";
    static constexpr const char* kPassword = "analytical engine";

    ServicesFixture() {
        settings.env = fixed_env({{"OVALD_FENU_API_BASE", service.base_url()}});
        service.add_account({.email = kEmail, .password = kPassword});
        bind_session(sources, session);
    }

    void sign_in() {
        auto r = session.login(kEmail, SecretString(std::string_view(kPassword)));
        ASSERT_TRUE(r.ok()) << r.error();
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
    fakes::FakeService service;  // the product web service
    membership::MembershipManager session{membership::MembershipOptions{
        .secrets = secrets, .base = service.base_url(), .clock = clock, .service = "test.vorlo"}};
    endpoints::Settings settings;
    ServiceSources sources;
    health::ServerProbe probe{clock, std::chrono::milliseconds(300)};

  private:
    SerialLane lane_{"test-commands"};
    std::unique_ptr<cmd::Registry> registry_;
};

}  // namespace vorlo::app::services::testing
