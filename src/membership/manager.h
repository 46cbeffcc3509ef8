#pragma once
// The one holder of the user's account session with the product web service:
// the service base, the access and refresh tokens with the signed-in user,
// and the locks that keep sign-in, refresh and restore consistent.
//
// Every part that talks to the product web service takes its base from
// base(); those that act for the signed-in user take a token from
// fresh_access_token(), send it as "Bearer {}", and after an HTTP 401 call
// refresh_after_unauthorized() with the token they sent and retry once with
// access_token() when it answers true (see authorized.h).
//
// Locks, in the only order they are ever taken:
//   refresh permit -> keychain mutex -> membership mutex
// The refresh permit (first come, first served) is held by a refresh and a
// restore for their whole run, network waits included; sign-in does not take
// it. The keychain mutex pairs each write of the keychain entry with the test
// that the session it describes is still the current one, so a sign-out
// never has its entry written back behind it. The membership mutex guards the
// session and is held only to copy or install, never across a request or a
// keychain call.
//
// All blocking calls (login, restore, the refreshes) belong on a worker
// thread, never on the command lane or the page's thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "membership/client.h"
#include "membership/model.h"
#include "membership/session.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/secret_string.h"

namespace vorlo::membership {

// A token whose expiry lies at or before now plus this margin is refreshed
// before use.
inline constexpr int64_t kRefreshMarginMs = 120'000;
inline constexpr std::chrono::milliseconds kAccountTimeout{10'000};

struct MembershipOptions {
    SecretStore& secrets;
    // The product web service base, without a trailing "/"; fixed for the run.
    std::string base;
    // Monotonic time for token expiry.
    const Clock& clock = system_clock();
    // Total time-out of every account request.
    std::chrono::milliseconds timeout = kAccountTimeout;
    // The transport of the account requests; null: an own client.
    http::Transport* transport = nullptr;
    // The keychain service name; empty: the shell's, read at each call.
    std::string service;
};

class MembershipManager {
  public:
    explicit MembershipManager(MembershipOptions opts);
    MembershipManager(const MembershipManager&) = delete;
    MembershipManager& operator=(const MembershipManager&) = delete;

    // Copy of the base URL (no trailing "/"): callers append "/api/...".
    std::string base() const;
    // The current access token, none when signed out. Never refreshes.
    std::optional<std::string> access_token() const;
    bool has_session() const;
    // Which sign-in the current session is: a number no earlier session had
    // (every sign-in, sign-out and dropped session moves it on); none when
    // signed out. What a task read under one session it never acts on under
    // another.
    std::optional<uint64_t> sign_in_id() const;
    // The signed-in account's id at the service (its e-mail when the service
    // gave none); none when signed out.
    std::optional<std::string> account_id() const;
    // Blocking. Waits until sign_in_id() is no longer `seen` (a sign-in, a
    // restore, a sign-out), at most `limit`; false when `stop` ended it.
    bool wait_sign_in_change(std::optional<uint64_t> seen, std::stop_token stop,
                             std::chrono::milliseconds limit) const;
    // The account view; never touches the network.
    model::MembershipView view() const;

    // Signs in; on failure the state is left exactly as it was. The
    // password's buffer is wiped once the request body is built and sent.
    Result<model::MembershipView> login(std::string_view email, SecretString password);
    // Signs out and deletes the keychain entry. Sends nothing.
    void logout();

    // Blocking. A token, refreshed first when its expiry is known and at
    // most 120 s away; none when signed out or the session expired.
    std::optional<std::string> fresh_access_token();
    // Blocking. After a 401 to `used`: true means read the token again
    // (access_token()) and retry once; false means give up.
    bool refresh_after_unauthorized(std::string_view used);
    // Blocking. Spends `used` (the refresh token the caller last saw) for new
    // tokens, one refresh at a time across the process.
    Result<std::string, client::RefreshError> refresh_tokens(std::string_view used);

    // Blocking. Rebuilds the session from the keychain entry when none is
    // held; always answers a view.
    model::MembershipView restore();

  private:
    struct Session {
        std::string access_token;
        std::string refresh_token;
        model::AuthUser user;
        std::optional<int64_t> expiry_mono_ms;
    };

    std::optional<int64_t> expiry_from(std::optional<uint64_t> expires_in) const;
    model::MembershipView view_locked() const;
    // Writes the entry when `still_current` (checked under the membership
    // mutex) holds; both under the keychain mutex.
    void persist_if(const model::PersistedSession& entry,
                    const std::function<bool()>& still_current);
    // Deletes the entry when it still holds `rejected`.
    void clear_if_holds(std::string_view rejected);

    MembershipOptions opts_;
    std::unique_ptr<http::Client> own_client_;
    http::Transport& http_;
    session::SessionStore store_;
    FifoLock refresh_permit_;
    std::mutex keychain_mu_;
    mutable std::mutex mu_;  // "membership mutex"
    // Told of every session installed or dropped, under the membership mutex.
    mutable std::condition_variable_any changed_;
    const std::string base_;
    std::optional<Session> session_;
    // Bumped by every sign-in and sign-out: a restore installs and writes
    // only while it is unchanged.
    uint64_t generation_ = 0;
};

}  // namespace vorlo::membership
