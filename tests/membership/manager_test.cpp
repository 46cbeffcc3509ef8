// The session manager against the fake service: sign-in and sign-out, the
// keychain entry, refresh on expiry and after a 401, restore, and the
// commands.
#include <gtest/gtest.h>

#include <atomic>

#include <future>
#include <set>
#include <thread>
#include <vector>

#include "lib/command_table.h"
#include "membership/authorized.h"
#include "membership/commands.h"
#include "membership/fixture.h"
#include "platform/command/registry.h"
#include "platform/runtime.h"

namespace vorlo::membership {
namespace {

using namespace std::chrono_literals;
using fakes::FakeService;

// Comparing the dumped text checks key order and absent keys as well as values; comparing fields
// would not show a key that should have been left out.
std::string view_text(const model::MembershipView& v) {
    return Json(v).dump();
}

TEST_F(MembershipTest, SignedOutViewHasOnlyTwoKeys) {
    EXPECT_EQ(view_text(m().view()), R"({"authenticated":false,"admin":false})");
    EXPECT_FALSE(m().access_token().has_value());
    EXPECT_FALSE(m().fresh_access_token().has_value());
    // Reading the state while signed out must not reach the service.
    EXPECT_EQ(service.http().requests().size(), 0u);
}

TEST_F(MembershipTest, SignInHoldsTheSessionAndKeepsOnlyTheRefreshTokenInTheKeychain) {
    auto v = m().login(kEmail, SecretString(kPassword));
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(
        view_text(*v),
        R"({"authenticated":true,"email":"ann@example.com","displayName":"Ann","admin":false})");
    auto token = m().access_token();
    // The token is tested before it is dereferenced, then checked with the service, so a made-up
    // value would not pass.
    ASSERT_TRUE(token && service.access_valid(*token));
    auto stored = secrets.get(kService, keychain::kMembershipSession);
    ASSERT_TRUE(stored);
    auto e = entry();
    ASSERT_TRUE(e);
    EXPECT_TRUE(service.refresh_valid(e->refresh_token));
    // The whole entry is compared, so an extra field such as the access token or its expiry would
    // fail here.
    EXPECT_EQ(*stored,
              R"({"refresh_token":")" + e->refresh_token +
                  R"(","id":"user-1","email":"ann@example.com","role":"","display_name":"Ann"})");
    EXPECT_EQ(stored->find(*token), std::string::npos);
    // Searching for the whole password could miss it, since JSON would escape its quote. The two
    // letters before the quote are found either way.
    EXPECT_EQ(stored->find("pa"), std::string::npos);
}

TEST_F(MembershipTest, AdminOnlyForTheExactRole) {
    for (const auto& [role, admin] : std::vector<std::pair<std::string, bool>>{
             {"admin", true}, {"Admin", false}, {" admin", false}, {"", false}}) {
        // The account is replaced without a display name, so the view must drop that field instead
        // of showing an empty one. The same manager signs in each round, which also shows that the
        // role of the round before does not linger.
        service.update_account(
            fakes::FakeAccount{.email = kEmail, .password = kPassword, .role = role});
        ASSERT_TRUE(m().login(kEmail, SecretString(kPassword)).ok());
        auto v = m().view();
        EXPECT_EQ(v.admin, admin) << role;
        EXPECT_FALSE(v.display_name.has_value());
        EXPECT_EQ(v.email, kEmail);
    }
}

TEST_F(MembershipTest, FailedSignInLeavesTheEarlierSession) {
    // A session must exist first: the point is that a refused login touches neither the token in
    // memory nor the keychain entry.
    sign_in();
    const auto token = m().access_token();
    const auto before = entry();
    auto r = m().login(kEmail, SecretString("wrong"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "serverRejected|Invalid email or password");
    EXPECT_EQ(m().access_token(), token);
    EXPECT_EQ(entry(), before);
}

TEST_F(MembershipTest, SecondSignInReplacesSessionAndEntry) {
    sign_in();
    const auto first = entry()->refresh_token;
    sign_in();
    EXPECT_NE(entry()->refresh_token, first);
    // The old refresh token is no longer the session's: a refresh with it
    // coalesces to the current token without a request.
    auto r = m().refresh_tokens(first);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, *m().access_token());
    EXPECT_EQ(refreshes(), 0u);
}

TEST_F(MembershipTest, SignOutDeletesTheEntryAndSendsNothing) {
    sign_in();
    // Clears the login from the record, so the count at the end covers the two sign-outs alone.
    // The second finds no session and must change nothing.
    service.http().clear_requests();
    m().logout();
    EXPECT_FALSE(m().has_session());
    EXPECT_FALSE(entry());
    m().logout();
    EXPECT_EQ(view_text(m().view()), R"({"authenticated":false,"admin":false})");
    EXPECT_EQ(service.http().requests().size(), 0u);
}

// Which sign-in a session is: kept across a refresh of its tokens, new with
// every sign-in and with a session restored after a sign-out, none while
// signed out.
TEST_F(MembershipTest, EachSessionHasASignInOfItsOwn) {
    EXPECT_FALSE(m().sign_in_id());
    // With 121 s of life and a margin of 120 s, moving the clock by 1000 ms makes the token due,
    // so the next call has to refresh it.
    service.set_expires_in(121);
    sign_in();
    const auto first = m().sign_in_id();
    ASSERT_TRUE(first);
    clock.advance(1000);
    ASSERT_TRUE(m().fresh_access_token());
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_EQ(m().sign_in_id(), first);
    sign_in();
    const auto second = m().sign_in_id();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    m().logout();
    EXPECT_FALSE(m().sign_in_id());
    // Sign-out deleted the entry, so a new one is planted for restore to find. It belongs to the
    // same account, yet the session it starts gets a new id.
    store_entry(entry_for(service.issue_refresh_token(kEmail)));
    ASSERT_TRUE(m().restore().authenticated);
    const auto restored = m().sign_in_id();
    ASSERT_TRUE(restored);
    EXPECT_NE(restored, first);
    EXPECT_NE(restored, second);
}

// A keychain that cannot be used does not fail the sign-in. The session just ends with its
// manager: a second one over the same store finds nothing to restore.
TEST_F(MembershipTest, KeychainUnavailableKeepsTheSessionInMemoryOnly) {
    secrets.set_unavailable(true);
    sign_in();
    EXPECT_TRUE(m().has_session());
    auto other = make();
    EXPECT_FALSE(other->restore().authenticated);
    m().logout();
    EXPECT_FALSE(m().has_session());
}

TEST_F(MembershipTest, TokenIsRefreshedAtTheMarginAndNotBefore) {
    service.set_expires_in(121);
    sign_in();
    const auto first = *m().access_token();
    // After 999 ms the token has 120.001 s left and is still used as it is. One more millisecond
    // leaves exactly 120 s, and that already counts as due.
    clock.advance(999);
    EXPECT_EQ(m().fresh_access_token(), first);
    EXPECT_EQ(refreshes(), 0u);
    clock.advance(1);  // expiry is now exactly now + 120 s
    auto fresh = m().fresh_access_token();
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, first);
    EXPECT_TRUE(service.access_valid(*fresh));
    EXPECT_EQ(refreshes(), 1u);
    // The entry follows the rotated refresh token.
    EXPECT_TRUE(service.refresh_valid(entry()->refresh_token));
}

// With no lifetime given there is nothing to compare with the clock, so even a year later the
// token is handed out unchanged. Only a 401 can then lead to a refresh.
TEST_F(MembershipTest, UnknownExpiryIsNeverRefreshedAhead) {
    service.set_expires_in(std::nullopt);
    sign_in();
    clock.advance(365LL * 24 * 3600 * 1000);
    EXPECT_EQ(m().fresh_access_token(), m().access_token());
    EXPECT_EQ(refreshes(), 0u);
}

TEST_F(MembershipTest, HugeLifetimeDoesNotFail) {
    // Such a lifetime in seconds does not fit 64 bits once turned into milliseconds or added to
    // the current time. Wrapped round, it could land in the past and set off a refresh, which the
    // count of 0 rules out.
    service.set_expires_in(UINT64_MAX);
    sign_in();
    EXPECT_EQ(m().fresh_access_token(), m().access_token());
    EXPECT_EQ(refreshes(), 0u);
}

TEST_F(MembershipTest, ConcurrentCallersShareOneRefresh) {
    // 60 s is less than the margin, so the token is due from the start. The renewed one lives 60 s
    // too, so a caller that did not join the running refresh would send another and raise the
    // count.
    service.set_expires_in(60);
    sign_in();
    // The refresh is answered once every caller has come.
    service.hold_next(FakeService::kRefresh);
    // More threads than callers: each of the ten blocks its thread until the held reply is
    // released.
    Runtime runtime(16);
    std::atomic<int> started{0};
    std::vector<std::future<std::optional<std::string>>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(runtime.spawn([this, &started] {
            ++started;
            return m().fresh_access_token();
        }));
    while (started < 10 || service.refresh_tokens_seen().empty()) std::this_thread::sleep_for(1ms);
    // By now every caller has started and the one refresh request has reached the service, so the
    // reply can go out.
    service.release(FakeService::kRefresh);
    std::set<std::string> tokens;
    for (auto& f : calls) {
        auto t = f.get();
        ASSERT_TRUE(t);
        tokens.insert(*t);
    }
    EXPECT_EQ(tokens.size(), 1u);
    EXPECT_EQ(refreshes(), 1u);
}

// The argument is the access token that was refused. Without a session the answer is false. If the
// session already holds another token, the answer is true with no request, since a retry can use
// that one. Only the current token leads to a refresh.
TEST_F(MembershipTest, UnauthorizedRefreshCoalescesAndAnswers) {
    EXPECT_FALSE(m().refresh_after_unauthorized("anything"));
    sign_in();
    const auto first = *m().access_token();
    EXPECT_TRUE(m().refresh_after_unauthorized("an-older-token"));
    EXPECT_EQ(refreshes(), 0u);
    EXPECT_TRUE(m().refresh_after_unauthorized(first));
    EXPECT_EQ(refreshes(), 1u);
    EXPECT_NE(*m().access_token(), first);
}

TEST_F(MembershipTest, A401IsRetriedExactlyOnceWithTheRenewedToken) {
    service.on_authorized("GET", "/api/test/ping",
                          [](const fakes::RecordedRequest&, const fakes::FakeAccount&) {
                              return FakeService::json_reply({{"ok", true}});
                          });
    http::Client http;
    auto req = [&] {
        http::Request r;
        r.url = service.base_url() + "/api/test/ping";
        return r;
    };
    // An empty optional means there was no session to send with. Once something is tried, the
    // optional holds a result with either the response or a transport error.
    EXPECT_FALSE(send_authorized(m(), http, req()).has_value());  // signed out: nothing sent
    EXPECT_EQ(service.count("GET", "/api/test/ping"), 0u);
    sign_in();
    // Only access tokens are revoked. The first ping gets a 401, the refresh token still works,
    // and the second ping carries the renewed token: two pings, one refresh.
    service.revoke_access_tokens();
    auto out = send_authorized(m(), http, req());
    ASSERT_TRUE(out && out->ok());
    EXPECT_EQ((*out)->status, 200);
    EXPECT_EQ(service.count("GET", "/api/test/ping"), 2u);
    EXPECT_EQ(refreshes(), 1u);
    // A route that keeps refusing is asked twice, not more.
    service.fail_next("GET", "/api/test/ping", 401);
    service.fail_next("GET", "/api/test/ping", 401);
    out = send_authorized(m(), http, req());
    ASSERT_TRUE(out && out->ok());
    EXPECT_EQ((*out)->status, 401);
    EXPECT_EQ(service.count("GET", "/api/test/ping"), 4u);
    EXPECT_EQ(refreshes(), 2u);
    // No token goes to a plain-http remote host.
    http::Request remote;
    remote.url = "http://example.com/api/test/ping";
    out = send_authorized(m(), http, remote);
    ASSERT_TRUE(out && !out->ok());
    EXPECT_EQ(out->error().message, "insecureServiceBase");
}

// Statuses other than 400, 401 and 403 say nothing against the refresh token, so memory and
// keychain must stay exactly as they were.
TEST_F(MembershipTest, PassingRefreshFailureKeepsTheSessionAndTheOldToken) {
    service.set_expires_in(10);
    sign_in();
    const auto token = m().access_token();
    const auto stored = entry();
    for (int status : {402, 404, 500}) {
        service.fail_next("POST", FakeService::kRefresh, status);
        auto r = m().refresh_tokens(stored->refresh_token);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().into_message(), "refreshFailed|" + std::to_string(status));
        EXPECT_EQ(m().access_token(), token);
        EXPECT_EQ(entry(), stored);
    }
    service.fail_next("POST", FakeService::kRefresh, 502);
    clock.advance(1000);
    // The token is inside the margin but has 9 of its 10 seconds left, so when the refresh fails
    // the old one is still handed out.
    EXPECT_EQ(m().fresh_access_token(), token);
    service.fail_next("POST", FakeService::kRefresh, 502);
    // Here the service has already refused the token, so falling back to it is no use: the answer
    // is false, though the session stays for a later try.
    EXPECT_FALSE(m().refresh_after_unauthorized(*token));
    EXPECT_TRUE(m().has_session());
}

TEST_F(MembershipTest, ExpiredRefreshTriesTheKeychainsNewerTokenOnce) {
    sign_in();
    const auto held = entry()->refresh_token;
    // Another copy of the session rotated the token and stored the new one.
    const auto newer = service.issue_refresh_token(kEmail);
    store_entry(entry_for(newer));
    // The refusal is used up by the held token. The manager then reads the keychain, finds a
    // different token and tries that, which makes two requests with the newer token last.
    service.fail_next("POST", FakeService::kRefresh, 401);
    auto r = m().refresh_tokens(held);
    ASSERT_TRUE(r.ok()) << r.error().into_message();
    EXPECT_EQ(refreshes(), 2u);
    EXPECT_EQ(service.refresh_tokens_seen().back(), newer);
    EXPECT_TRUE(m().has_session());
    EXPECT_TRUE(service.refresh_valid(entry()->refresh_token));
}

TEST_F(MembershipTest, ExpiredRefreshSignsOutAndDeletesTheRejectedEntry) {
    sign_in();
    const auto held = entry()->refresh_token;
    service.revoke_refresh_tokens();
    auto r = m().refresh_tokens(held);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_expired());
    EXPECT_FALSE(m().has_session());
    EXPECT_FALSE(entry());
    // The keychain holds the very token that was refused, so there is nothing else to try and one
    // request is enough.
    EXPECT_EQ(refreshes(), 1u);

    // The keychain held a different token, rejected too: two requests, and
    // the entry (holding the token just rejected) goes.
    sign_in();
    store_entry(entry_for("refresh-elsewhere"));
    service.revoke_refresh_tokens();
    const auto held2 = *m().access_token();
    EXPECT_FALSE(m().refresh_after_unauthorized(held2));
    // One request from the first half plus two here: the session's own token, then the one from
    // the keychain.
    EXPECT_EQ(refreshes(), 3u);
    EXPECT_FALSE(m().has_session());
    EXPECT_FALSE(entry());
}

// A refresh must not bring back a session that ended while it was under way. The service does
// answer with new tokens, but they are dropped, the caller is told the session expired, and
// nothing is written to the keychain.
TEST_F(MembershipTest, RefreshFinishingAfterSignOutDoesNotSignBackIn) {
    sign_in();
    const auto held = entry()->refresh_token;
    // Answered only after the action below, however slow the machine.
    service.hold_next(FakeService::kRefresh);
    Runtime runtime(2);
    auto pending = runtime.spawn([&] { return m().refresh_tokens(held); });
    while (service.refresh_tokens_seen().empty()) std::this_thread::sleep_for(1ms);
    // Runs after the request has reached the service and before its reply is released, so the
    // sign-out falls inside the refresh on every run.
    m().logout();
    service.release(FakeService::kRefresh);
    auto r = pending.get();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_expired());
    EXPECT_FALSE(m().has_session());
    EXPECT_FALSE(entry());
}

TEST_F(MembershipTest, RestoreOnTheNextStart) {
    sign_in();
    const auto spent = entry()->refresh_token;
    // The second manager shares the keychain but none of the first one's memory, so it starts
    // signed out until restore() is called.
    auto next = make();  // a new run with the same keychain
    EXPECT_FALSE(next->has_session());
    auto v = next->restore();
    EXPECT_EQ(
        view_text(v),
        R"({"authenticated":true,"email":"ann@example.com","displayName":"Ann","admin":false})");
    // Restoring spends the stored refresh token, so the rotated one must be saved or the next
    // start would present a used token.
    EXPECT_NE(entry()->refresh_token, spent);
    EXPECT_TRUE(service.refresh_valid(entry()->refresh_token));
    EXPECT_TRUE(service.access_valid(*next->access_token()));
    // Restoring again while signed in asks nothing.
    service.http().clear_requests();
    EXPECT_TRUE(next->restore().authenticated);
    EXPECT_EQ(service.http().requests().size(), 0u);
}

TEST_F(MembershipTest, RestoreWithoutAUsableEntrySendsNothing) {
    EXPECT_FALSE(m().restore().authenticated);
    secrets.set_unavailable(true);
    EXPECT_FALSE(m().restore().authenticated);
    secrets.set_unavailable(false);
    // The display_name key is missing, which makes the entry unusable. It is left in place
    // unchanged and no request is made with its token.
    const std::string no_name = R"({"refresh_token":"r","id":"1","email":"e"})";
    ASSERT_TRUE(secrets.set(kService, keychain::kMembershipSession, no_name));
    EXPECT_FALSE(m().restore().authenticated);
    EXPECT_EQ(secrets.get(kService, keychain::kMembershipSession), no_name);
    EXPECT_EQ(service.http().requests().size(), 0u);
}

// Unlike the display name, the role may be missing from an entry. The display name here is empty
// but present, and that is enough.
TEST_F(MembershipTest, RestoreReadsAnEntryWithoutRole) {
    const auto t = service.issue_refresh_token(kEmail);
    ASSERT_TRUE(secrets.set(kService, keychain::kMembershipSession,
                            R"({"refresh_token":")" + t +
                                R"(","id":"user-1","email":"ann@example.com","display_name":""})"));
    EXPECT_TRUE(m().restore().authenticated);
}

TEST_F(MembershipTest, RestoreVerdicts) {
    // Expired: the entry goes.
    store_entry(entry_for("refresh-unknown"));
    EXPECT_FALSE(m().restore().authenticated);
    EXPECT_FALSE(entry());
    // A passing failure keeps it for the next try.
    const auto t = service.issue_refresh_token(kEmail);
    store_entry(entry_for(t));
    // The refresh fails with a status that is not a verdict on the token, so the result is signed
    // out but the entry stays. The next restore below uses that same token and succeeds.
    service.fail_next("POST", FakeService::kRefresh, 503);
    EXPECT_FALSE(m().restore().authenticated);
    EXPECT_EQ(entry()->refresh_token, t);
    // Who-am-I failing: the stored user, with the new refresh token.
    service.fail_next("GET", FakeService::kMe, 500);
    auto v = m().restore();
    EXPECT_TRUE(v.authenticated);
    EXPECT_EQ(v.display_name, "Ann");
    EXPECT_NE(entry()->refresh_token, t);
    EXPECT_TRUE(service.refresh_valid(entry()->refresh_token));
}

TEST_F(MembershipTest, RestoreTakesTheUserTheServiceConfirms) {
    store_entry(entry_for(service.issue_refresh_token(kEmail)));
    // The stored entry says "Ann" and the service now says "Ann B.", so the lookup must win both
    // in the view and in the entry written back.
    service.update_account(
        fakes::FakeAccount{.email = kEmail, .password = kPassword, .display_name = "Ann B."});
    EXPECT_EQ(m().restore().display_name, "Ann B.");
    EXPECT_EQ(entry()->display_name, "Ann B.");
}

TEST_F(MembershipTest, SignOutDuringASlowRestoreStaysSignedOut) {
    store_entry(entry_for(service.issue_refresh_token(kEmail)));
    // Answered only after the action below, however slow the machine.
    service.hold_next(FakeService::kRefresh);
    Runtime runtime(2);
    auto pending = runtime.spawn([&] { return m().restore(); });
    while (service.refresh_tokens_seen().empty()) std::this_thread::sleep_for(1ms);
    // Restore has no session in memory yet, only a request under way, so sign-out has to cancel
    // that too and delete the entry it started from.
    m().logout();
    service.release(FakeService::kRefresh);
    EXPECT_FALSE(pending.get().authenticated);
    EXPECT_FALSE(m().has_session());
    EXPECT_FALSE(entry());
}

TEST_F(MembershipTest, SignInDuringASlowRestoreWins) {
    store_entry(entry_for(service.issue_refresh_token(kEmail)));
    // Answered only after the action below, however slow the machine.
    service.hold_next(FakeService::kRefresh);
    Runtime runtime(2);
    auto pending = runtime.spawn([&] { return m().restore(); });
    while (service.refresh_tokens_seen().empty()) std::this_thread::sleep_for(1ms);
    // The login completes while restore still waits for its reply. Restore must then give up its
    // own tokens, so neither the newer session nor its entry is overwritten.
    sign_in();
    const auto signed_in = *m().access_token();
    const auto signed_in_entry = entry();
    service.release(FakeService::kRefresh);
    // Restore reports the state as it is when it ends, so it answers signed in because of the
    // other sign-in.
    EXPECT_TRUE(pending.get().authenticated);
    EXPECT_EQ(m().access_token(), signed_in);
    EXPECT_EQ(entry(), signed_in_entry);
}

TEST_F(MembershipTest, CommandsAnswerViews) {
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    // The commands work on the fixture's manager, so each call sees the state the earlier ones
    // left and their order matters.
    commands::register_membership_commands(registry, m());
    auto status = registry.call("membership_status");
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->dump(), R"({"authenticated":false,"admin":false})");
    auto bad = registry.call("membership_login", {{"email", kEmail}, {"password", "nope"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "serverRejected|Invalid email or password");
    // The refused login must leave the view as it was.
    EXPECT_EQ(registry.call("membership_status")->dump(), status->dump());
    auto good = registry.call("membership_login", {{"email", kEmail}, {"password", kPassword}});
    ASSERT_TRUE(good.ok()) << good.error();
    EXPECT_EQ((*good)["authenticated"], true);
    // Refresh and restore both answer with the view. While signed in, neither changes it.
    EXPECT_EQ(registry.call("membership_refresh")->dump(), good->dump());
    EXPECT_EQ(registry.call("membership_restore")->dump(), good->dump());
    EXPECT_EQ(registry.call("membership_logout")->dump(), status->dump());
    EXPECT_EQ(registry.call("membership_logout")->dump(), status->dump());
    // Sign-out deleted the entry, so restore finds nothing and answers signed out.
    EXPECT_EQ(registry.call("membership_restore")->dump(), status->dump());
}

}  // namespace
}  // namespace vorlo::membership
