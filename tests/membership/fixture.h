/*
 * Gives the membership tests a fake service with one account, an in-memory keychain, a clock moved
 * by hand and a manager wired to all three. The manager is built on first use, and make() adds
 * others over the same keychain, which is how a second run of the program is played. Entries are
 * read and written through a new SessionStore each time, so tests see what is really stored.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "membership/manager.h"
#include "membership/session.h"
#include "platform/http.h"
#include "platform/keychain.h"

namespace vorlo::membership {

inline constexpr const char* kService = "test.membership";
inline constexpr const char* kEmail = "ann@example.com";
// Quote, space and backslash are there to test JSON escaping.
inline constexpr const char* kPassword = "pa\"ss \\word";

class MembershipTest : public ::testing::Test {
  protected:
    MembershipTest() {
        service.add_account(
            fakes::FakeAccount{.email = kEmail, .password = kPassword, .display_name = "Ann"});
    }

    std::unique_ptr<MembershipManager> make(std::string base = {}) {
        return std::make_unique<MembershipManager>(
            MembershipOptions{.secrets = secrets,
                              .base = base.empty() ? service.base_url() : base,
                              .clock = clock,
                              .timeout = std::chrono::seconds(5),
                              .service = kService});
    }
    MembershipManager& m() {
        if (!manager) manager = make();
        return *manager;
    }
    // ASSERT returns from this helper only; the calling test goes on after a failed sign-in.
    void sign_in() { ASSERT_TRUE(m().login(kEmail, SecretString(kPassword)).ok()); }

    std::optional<model::PersistedSession> entry() {
        return session::SessionStore(secrets, kService).load_persisted_session();
    }
    void store_entry(const model::PersistedSession& s) {
        session::SessionStore(secrets, kService).persist_session(s);
    }
    model::PersistedSession entry_for(std::string refresh_token) {
        return model::PersistedSession{.refresh_token = std::move(refresh_token),
                                       .id = "user-1",
                                       .email = kEmail,
                                       .display_name = "Ann"};
    }
    size_t refreshes() const { return service.count("POST", fakes::FakeService::kRefresh); }

    fakes::FakeService service;
    MemorySecretStore secrets;
    fakes::FakeClock clock;
    // Declared last, so it is destroyed before the service, keychain and clock it works with.
    std::unique_ptr<MembershipManager> manager;
};

// A base where nothing listens.
inline std::string closed_base() {
    // Starting a server and stopping it yields an address whose port was just given up.
    fakes::FakeHttpServer s;
    auto base = s.base_url();
    s.stop();
    return base;
}

}  // namespace vorlo::membership
