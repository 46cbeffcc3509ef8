// The wire layer against the fake service: every reply class and its code.
#include <gtest/gtest.h>

#include <string>

#include "membership/client.h"
#include "membership/fixture.h"

namespace vorlo::membership {
namespace {

// Calls the client functions directly, without a manager: the base class builds one only when m()
// is called, so no session or keychain entry plays a part here.
class ClientTest : public MembershipTest {
  protected:
    http::Client http{http::ClientOptions{.total_timeout = std::chrono::seconds(5)}};

    // Queues one canned reply for the login route and then sends a real login, so the body passes
    // through the same HTTP and parsing path as a genuine answer.
    Result<model::LoginResponse> login_answered(int status, std::string body) {
        service.fail_next("POST", fakes::FakeService::kLogin, status, std::move(body));
        return client::login(http, service.base_url(), kEmail, SecretString(kPassword));
    }
};

TEST_F(ClientTest, LoginSendsTheCredentialsUnchangedAndReadsTheReply) {
    auto r = client::login(http, service.base_url(), kEmail, SecretString(kPassword));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->user.email, kEmail);
    EXPECT_EQ(r->user.display_name, "Ann");
    // The fixture's account has no role, which reads as an empty string and not as an error.
    EXPECT_EQ(r->user.role, "");
    EXPECT_EQ(r->expires_in, 3600u);
    auto sent = service.http().requests("POST", fakes::FakeService::kLogin);
    ASSERT_EQ(sent.size(), 1u);
    // The password holds a quote and a backslash, so the exact body shows that both are escaped
    // once and that nothing is trimmed or re-encoded.
    EXPECT_EQ(sent[0].body, R"({"email":"ann@example.com","password":"pa\"ss \\word"})");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
}

struct LoginCase {
    const char* name;
    int status;
    std::string body;
    std::string want;  // error code; empty: success
};

// One table covers both halves of the reply handling: refusals by status, and 200 replies whose
// body decides.
TEST_F(ClientTest, LoginReplyClasses) {
    const std::string long_error(300, 'x');
    // A refusal is passed on only if "error" is a string with visible text, and then with its
    // outer spaces; otherwise just the status is reported. Dropping control characters takes the
    // escape byte but leaves the printable "[31m" behind it. In a 200 reply a true
    // two_factor_required outranks the tokens beside it, while the text "true" does not count. A
    // null expires_in means unknown, but a negative or fractional one spoils the whole reply, as
    // do a numeric id, a repeated key and trailing text.
    const LoginCase cases[] = {
        {"refusal carried as sent", 401, R"({"error":"  Wrong password  "})",
         "serverRejected|  Wrong password  "},
        {"blank refusal", 401, R"({"error":"   "})", "requestFailed|401"},
        {"numeric refusal", 401, R"({"error":5})", "requestFailed|401"},
        {"plain text body", 401, "nope", "requestFailed|401"},
        {"empty body", 401, "", "requestFailed|401"},
        {"server error", 503, "<html>", "requestFailed|503"},
        {"control characters dropped", 400, R"({"error":"bad\u0007 \u001b[31mred"})",
         "serverRejected|bad [31mred"},
        {"refusal cut to length", 400, R"({"error":")" + long_error + R"("})",
         "serverRejected|" + std::string(client::kMaxRefusalChars, 'x')},
        {"two factor even with tokens", 200,
         R"({"two_factor_required":true,"access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"}})",
         "twoFactorUnsupported"},
        {"two factor false", 200,
         R"({"two_factor_required":false,"access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"}})",
         ""},
        {"two factor as text is disregarded", 200,
         R"({"two_factor_required":"true","access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"}})",
         ""},
        {"expires_in null", 200,
         R"({"access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"},"expires_in":null})",
         ""},
        {"negative expires_in", 200,
         R"({"access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"},"expires_in":-1})",
         "unexpectedResponse|login"},
        {"fractional expires_in", 200,
         R"({"access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"},"expires_in":1.5})",
         "unexpectedResponse|login"},
        {"numeric user id", 200,
         R"({"access_token":"a","refresh_token":"r","user":{"id":1,"email":"e"}})",
         "unexpectedResponse|login"},
        {"duplicate key", 200,
         R"({"access_token":"a","access_token":"b","refresh_token":"r","user":{"id":"1","email":"e"}})",
         "unexpectedResponse|login"},
        {"trailing text", 200,
         R"({"access_token":"a","refresh_token":"r","user":{"id":"1","email":"e"}} x)",
         "unexpectedResponse|login"},
        {"not json", 200, "{oops", "unexpectedResponse|login"},
        {"missing user", 200, R"({"access_token":"a","refresh_token":"r"})",
         "unexpectedResponse|login"},
    };
    for (const auto& c : cases) {
        auto r = login_answered(c.status, c.body);
        if (c.want.empty()) {
            EXPECT_TRUE(r.ok()) << c.name << ": " << (r.ok() ? "" : r.error());
        } else {
            // ASSERT leaves the test here on an unexpected success, so error() is not read from a
            // result that has none.
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error(), c.want) << c.name;
        }
    }
}

// Role, display name and lifetime may be missing. The two texts become empty strings, but the
// lifetime stays unset, since 0 would mean a token that has already run out. The unknown key "x"
// does no harm.
TEST_F(ClientTest, LoginWithoutOptionalUserFields) {
    auto r = login_answered(
        200, R"({"access_token":"a","refresh_token":"r","user":{"id":"7","email":"e"},"x":1})");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->user.role, "");
    EXPECT_EQ(r->user.display_name, "");
    EXPECT_FALSE(r->expires_in.has_value());
}

// 400, 401 and 403 mean the refresh token itself is refused, even when the body carries tokens.
// The other failures, including a 200 without a usable token pair, are not expiry: the manager
// ends the session on the first kind and keeps it on the second.
TEST_F(ClientTest, RefreshStatusClasses) {
    struct Case {
        int status;
        std::string body;
        bool expired;
        std::string code;
    };
    const Case cases[] = {
        {400, "", true, ""},
        {401, R"({"access_token":"a","refresh_token":"r"})", true, ""},
        {403, "", true, ""},
        {402, "", false, "refreshFailed|402"},
        {404, "", false, "refreshFailed|404"},
        {429, "", false, "refreshFailed|429"},
        {500, "", false, "refreshFailed|500"},
        {200, "", false, "unexpectedResponse|refresh"},
        {200, R"({"access_token":"a"})", false, "unexpectedResponse|refresh"},
    };
    for (const auto& c : cases) {
        service.fail_next("POST", fakes::FakeService::kRefresh, c.status, c.body);
        auto r = client::refresh(http, service.base_url(), "refresh-x");
        ASSERT_FALSE(r.ok()) << c.status;
        EXPECT_EQ(r.error().is_expired(), c.expired) << c.status;
        // Expired rows leave code empty because they share one message, whatever the status was.
        EXPECT_EQ(r.error().into_message(), c.expired ? "sessionExpired" : c.code) << c.status;
    }
}

TEST_F(ClientTest, WhoAmIReplyClasses) {
    // A forced 404 and the genuine 401 further down give the same code, without the status; only a
    // 200 with an unreadable user is told apart.
    service.fail_next("GET", fakes::FakeService::kMe, 404);
    auto r = client::me(http, service.base_url(), "t");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "accountLookupFailed");
    service.fail_next("GET", fakes::FakeService::kMe, 200, R"({"id":5,"email":"e"})");
    r = client::me(http, service.base_url(), "t");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unexpectedResponse|account");
    // Without a valid token the fake answers 401.
    r = client::me(http, service.base_url(), "no-such-token");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "accountLookupFailed");
    // Index 2 is the third lookup: requests answered with a forced reply are recorded too.
    EXPECT_EQ(service.http().requests("GET", fakes::FakeService::kMe)[2].header("Authorization"),
              "Bearer no-such-token");
}

// Login, refresh and lookup must agree on the code for a failed connection, although refresh
// reports through an error type of its own.
TEST_F(ClientTest, UnreachableServiceGivesOneCode) {
    const auto base = closed_base();
    auto l = client::login(http, base, kEmail, SecretString(kPassword));
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error(), "quorvaneUnreachable");
    auto r = client::refresh(http, base, "r");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().into_message(), "quorvaneUnreachable");
    auto w = client::me(http, base, "t");
    ASSERT_FALSE(w.ok());
    EXPECT_EQ(w.error(), "quorvaneUnreachable");
}

TEST_F(ClientTest, SlowServiceEndsAtTheTimeOut) {
    // The reply is held for 1500 ms against a limit of 200 ms, so the client gives up first. A
    // time-out gets the same code as a refused connection.
    http::Client quick{http::ClientOptions{.total_timeout = std::chrono::milliseconds(200)}};
    service.slow_next(fakes::FakeService::kLogin, std::chrono::milliseconds(1500));
    auto r = client::login(quick, service.base_url(), kEmail, SecretString(kPassword));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "quorvaneUnreachable");
}

TEST_F(ClientTest, CredentialsNeverGoToAPlainHttpRemoteHost) {
    // The second host begins with the loopback address but is a remote name, so comparing only the
    // start of the host would let it through. The third has a scheme other than http or https.
    for (const char* base : {"http://example.com", "http://127.0.0.1.example.com", "ftp://x"}) {
        auto l = client::login(http, base, kEmail, SecretString(kPassword));
        ASSERT_FALSE(l.ok());
        EXPECT_EQ(l.error(), "insecureServiceBase") << base;
        auto r = client::refresh(http, base, "r");
        EXPECT_EQ(r.error().into_message(), "insecureServiceBase") << base;
        auto w = client::me(http, base, "t");
        EXPECT_EQ(w.error(), "insecureServiceBase") << base;
    }
    // Https passes for a remote host, plain http only for the loopback names tried here. The
    // scheme may be in capitals, and a user part before the host is refused even with a loopback
    // address behind it.
    EXPECT_TRUE(http::credential_safe_url("https://ovald.app"));
    EXPECT_TRUE(http::credential_safe_url("http://localhost:8080"));
    EXPECT_TRUE(http::credential_safe_url("HTTP://[::1]:1"));
    EXPECT_FALSE(http::credential_safe_url("http://user@127.0.0.1"));
}

}  // namespace
}  // namespace vorlo::membership
