#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "fakes/fake_http.h"
#include "platform/json.h"
#include "tvlink/api.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using fakes::FakeHttpServer;
using fakes::ScriptedResponse;

namespace {

const std::string kHook = "/api/fenu/tv-webhook";

// Tokens "t1", "t2", ... ; renew moves to the next one unless told to fail.
class FakeSession final : public api::Session {
  public:
    explicit FakeSession(std::string base) : base_(std::move(base)) {}
    std::string base() const override { return base_; }
    std::optional<SecretString> fresh_access_token() override {
        std::lock_guard lk(mu_);
        if (signed_out) return std::nullopt;
        return SecretString("t" + std::to_string(generation_));
    }
    bool renew(const SecretString& stale) override {
        std::lock_guard lk(mu_);
        renewals.push_back(std::string(stale.view()));
        if (!renew_ok) return false;
        ++generation_;
        return true;
    }
    bool signed_out = false;
    bool renew_ok = true;
    std::vector<std::string> renewals;

  private:
    std::mutex mu_;
    std::string base_;
    int generation_ = 1;
};

ScriptedResponse json_reply(int status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

class ApiTest : public ::testing::Test {
  protected:
    FakeHttpServer server;
    FakeSession session{server.base_url()};
    api::Api client;
};

}  // namespace

TEST(TvApiTime, Readings) {
    auto t = [](const char* text) -> std::optional<uint64_t> {
        auto v = json::parse(text);
        return api::time_ms(&*v);
    };
    EXPECT_EQ(t("1700000000000"), 1700000000000u);
    EXPECT_EQ(t(R"(" 1700000000000 ")"), 1700000000000u);
    EXPECT_EQ(t(R"("+12")"), 12u);
    EXPECT_EQ(t(R"("2024-01-02T03:04:05Z")"), 1704164645000u);
    for (const char* none : {"-5", "1.5", "2.0", "null", "true", "[]", "{}", R"("abc")", R"("")"})
        EXPECT_FALSE(t(none)) << none;
    EXPECT_FALSE(api::time_ms(nullptr));
}

TEST(TvApiParse, Status) {
    auto s = api::parse_status(
        R"({"active": true, "createdAt": "2024-01-02T03:04:05Z", "received24h": 3, "pending": -1,
            "notifyOffline": "yes", "offlineAfterS": 120, "lastSeenAt": 5, "extra": 1})");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(Json(*s).dump(),
              R"({"active":true,"createdAt":1704164645000,"lastReceivedAt":null,"received24h":3,)"
              R"("pending":0,"notifyOffline":null,"offlineAfterS":120,"lastSeenAt":5})");
    EXPECT_EQ(Json(*api::parse_status(R"({"active": 1})")).dump(),
              R"({"active":false,"createdAt":null,"lastReceivedAt":null,"received24h":0,)"
              R"("pending":0,"notifyOffline":null,"offlineAfterS":null,"lastSeenAt":null})");
    EXPECT_EQ(api::parse_status("").error().code(), "tvBadResponse");
    EXPECT_EQ(api::parse_status("[]").error().code(), "tvBadResponse");
}

TEST(TvApiParse, CreatedSettingsEvents) {
    auto c = api::parse_created(R"({"url": "http://hooks.example/abc", "createdAt": 7})");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(Json(*c).dump(),
              R"({"url":"http://hooks.example/abc","createdAt":7,"plainHttp":true})");
    EXPECT_FALSE(api::parse_created(R"({"url": "https://x/y"})")->plain_http);
    for (const char* bad : {R"({"url": "ftp://x"})", R"({"url": 5})", R"({})", "x"})
        EXPECT_EQ(api::parse_created(bad).error().code(), "tvBadResponse") << bad;

    auto st = api::parse_settings(R"({"notify_offline": true, "offline_after_s": 60})");
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(Json(*st).dump(),
              R"({"notifyOffline":true,"offlineAfterS":60,"telegram":"unknown"})");
    EXPECT_EQ(api::parse_settings(R"({"notify_offline": true, "offline_after_s": 60,
        "telegram": "linked"})")
                  ->telegram,
              "linked");
    EXPECT_EQ(api::parse_settings(R"({"notify_offline": 1, "offline_after_s": 60})").error().code(),
              "tvBadResponse");
    EXPECT_EQ(api::parse_settings(R"({"notify_offline": true})").error().code(), "tvBadResponse");

    auto p = api::parse_events(R"({"now": 99, "events": [
        {"id": "  ", "body": "skipped"},
        {"id": 17, "body": {"action": "buy"}, "test": true, "receivedAt": 50},
        {"id": " a1 ", "body": null, "test": "true", "appOffline": true},
        {"body": "no id"}, 5,
        {"id": [1], "body": "array id"}]})");
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p->now, 99u);
    ASSERT_EQ(p->events.size(), 2u);
    EXPECT_EQ(p->events[0].id, "17");
    EXPECT_EQ(p->events[0].body, R"({"action":"buy"})");
    EXPECT_TRUE(p->events[0].test);
    EXPECT_EQ(p->events[0].received_at, 50u);
    EXPECT_EQ(p->events[1].id, "a1");
    EXPECT_EQ(p->events[1].body, "");
    EXPECT_FALSE(p->events[1].test);
    EXPECT_TRUE(p->events[1].app_offline);
    EXPECT_EQ(api::parse_events(R"({"events": {}})").error().code(), "tvBadResponse");
}

// Where the feed ends: its newest id read as an event's is, null for an empty
// feed; anything else is no head.
TEST(TvApiParse, FeedHead) {
    auto text = api::parse_head(R"({"now": 99, "id": " 40 "})");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->newest, "40");
    EXPECT_EQ(text->now, 99u);
    EXPECT_EQ(api::parse_head(R"({"id": 17})")->newest, "17");
    auto empty = api::parse_head(R"({"now": 5, "id": null})");
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->newest);
    for (const char* bad : {R"({"now": 5})", R"({"id": "  "})", R"({"id": [1]})", "[]", "x"})
        EXPECT_EQ(api::parse_head(bad).error().code(), "tvBadResponse") << bad;
}

TEST_F(ApiTest, StatusCarriesTheBearerAndMapsStatuses) {
    server.enqueue("GET", kHook, json_reply(200, R"({"active": true})"));
    auto s = client.status(session);
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s->active);
    EXPECT_EQ(server.requests("GET", kHook).at(0).header("Authorization"), "Bearer t1");

    const std::pair<int, const char*> statuses[] = {
        {403, "tvForbidden"}, {409, "tvRotateConflict"}, {429, "tvRateLimited"},
        {500, "tvHttp|500"},  {404, "tvHttp|404"},
    };
    for (const auto& [status, code] : statuses) {
        server.enqueue("GET", kHook, json_reply(status, "{}"));
        EXPECT_EQ(client.status(session).error().code(), code) << status;
    }
    // 204 with an empty body is no JSON.
    server.enqueue("GET", kHook, json_reply(204, ""));
    EXPECT_EQ(client.status(session).error().code(), "tvBadResponse");
}

TEST_F(ApiTest, RenewsOnceAfter401) {
    server.enqueue("GET", kHook, json_reply(401, "{}"));
    server.enqueue("GET", kHook, json_reply(200, R"({"active": false})"));
    ASSERT_TRUE(client.status(session).ok());
    auto reqs = server.requests("GET", kHook);
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header("Authorization"), "Bearer t2");
    EXPECT_EQ(session.renewals, std::vector<std::string>{"t1"});

    server.enqueue("GET", kHook, json_reply(401, "{}"));
    server.enqueue("GET", kHook, json_reply(401, "{}"));
    EXPECT_EQ(client.status(session).error().code(), "sessionExpired");

    session.renew_ok = false;
    server.enqueue("GET", kHook, json_reply(401, "{}"));
    EXPECT_EQ(client.status(session).error().code(), "tvSignedOut");

    session.signed_out = true;
    server.clear_requests();
    EXPECT_EQ(client.status(session).error().code(), "tvSignedOut");
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(ApiTest, CreateRetriesOnceOnConflict) {
    server.enqueue("POST", kHook, json_reply(409, "{}"));
    server.enqueue("POST", kHook, json_reply(200, R"({"url": "https://h/1"})"));
    auto c = client.create(session);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->url, "https://h/1");
    auto posts = server.requests("POST", kHook);
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].body, "{}");
    EXPECT_EQ(posts[0].header("Content-Type"), "application/json");

    server.enqueue("POST", kHook, json_reply(409, "{}"));
    server.enqueue("POST", kHook, json_reply(409, "{}"));
    EXPECT_EQ(client.create(session).error().code(), "tvRotateConflict");
}

TEST_F(ApiTest, SettingsTestRevokeAndEvents) {
    server.enqueue("GET", kHook + "/settings", json_reply(404, "{}"));
    EXPECT_EQ(client.settings(session).error().code(), "tvNoUrl");
    server.enqueue("PATCH", kHook + "/settings",
                   json_reply(200, R"({"notify_offline": true, "offline_after_s": 30})"));
    ASSERT_TRUE(client.set_settings(session, true, std::nullopt).ok());
    EXPECT_EQ(server.requests("PATCH", kHook + "/settings").at(0).body,
              R"({"notify_offline":true})");
    server.enqueue("PATCH", kHook + "/settings",
                   json_reply(200, R"({"notify_offline": true, "offline_after_s": 30})"));
    ASSERT_TRUE(client.set_settings(session, std::nullopt, std::nullopt).ok());
    EXPECT_EQ(server.requests("PATCH", kHook + "/settings").at(1).body, "{}");

    const std::pair<ScriptedResponse, const char*> tests[] = {
        {json_reply(404, "{}"), "tvNoUrl"},
        {json_reply(429, "{}"), "tvTestRateLimited"},
        {json_reply(200, R"({"test": false})"), "tvBadResponse"},
        {json_reply(200, "nope"), "tvBadResponse"},
    };
    for (const auto& [reply, code] : tests) {
        server.enqueue("POST", kHook + "/test", reply);
        EXPECT_EQ(client.test(session).error().code(), code);
    }
    server.enqueue("POST", kHook + "/test", json_reply(200, R"({"test": true})"));
    EXPECT_TRUE(client.test(session).ok());

    server.enqueue("DELETE", kHook, json_reply(200, R"({"revoked": true})"));
    EXPECT_TRUE(*client.revoke(session));
    server.enqueue("DELETE", kHook, json_reply(200, R"({"revoked": "yes"})"));
    EXPECT_FALSE(*client.revoke(session));
    server.enqueue("DELETE", kHook, json_reply(200, "not json"));
    EXPECT_EQ(client.revoke(session).error().code(), "tvBadResponse");
    server.enqueue("DELETE", kHook, json_reply(404, "{}"));
    EXPECT_EQ(client.revoke(session).error().code(), "tvHttp|404");

    server.reply("GET", kHook + "/events", json_reply(200, R"({"events": []})"));
    ASSERT_TRUE(client.events(session, std::nullopt).ok());
    ASSERT_TRUE(client.events(session, std::string("12&x=1")).ok());
    auto evs = server.requests("GET", kHook + "/events");
    EXPECT_EQ(evs.at(0).query, "limit=50");
    EXPECT_EQ(evs.at(1).query, "limit=50&after=12%26x%3D1");
}

TEST_F(ApiTest, TransportFailures) {
    FakeSession nowhere("http://127.0.0.1:1");
    EXPECT_EQ(client.status(nowhere).error().code(), "quorvaneUnreachable");
}

TEST_F(ApiTest, StreamHeadersCursorAndEnds) {
    ScriptedResponse stream;
    stream.content_type = "text/event-stream";
    stream.chunks = {"data: {\"events\":[]}\n", "\n"};
    server.enqueue("GET", kHook + "/events/stream", stream);
    std::string got;
    api::StreamOpen open{.on_chunk = [&](std::string_view c) {
        got += c;
        return true;
    }};
    auto end = client.stream(server.base_url(), SecretString("tok"), std::string("41"), open);
    ASSERT_TRUE(end.ok()) << end.error().code();
    EXPECT_EQ(*end, api::Api::StreamEnd::Closed);
    EXPECT_EQ(got, "data: {\"events\":[]}\n\n");
    auto req = server.requests("GET", kHook + "/events/stream").at(0);
    EXPECT_EQ(req.header("Accept"), "text/event-stream");
    EXPECT_EQ(req.header("Last-Event-ID"), "41");
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
    EXPECT_EQ(req.query, "after=41");

    // No cursor: neither "after" nor the header; a cursor with a line break
    // stays out of the header.
    server.enqueue("GET", kHook + "/events/stream", stream);
    ASSERT_TRUE(client.stream(server.base_url(), SecretString("tok"), std::nullopt, open).ok());
    server.enqueue("GET", kHook + "/events/stream", stream);
    ASSERT_TRUE(
        client.stream(server.base_url(), SecretString("tok"), std::string("4\r\nX: y"), open).ok());
    auto reqs = server.requests("GET", kHook + "/events/stream");
    EXPECT_EQ(reqs.at(1).query, "");
    EXPECT_EQ(reqs.at(1).header("Last-Event-ID"), "");
    EXPECT_EQ(reqs.at(2).header("Last-Event-ID"), "");
    EXPECT_EQ(reqs.at(2).header("X"), "");
    EXPECT_EQ(reqs.at(2).query, "after=4%0D%0AX%3A%20y");

    server.enqueue("GET", kHook + "/events/stream", json_reply(429, "{}"));
    EXPECT_EQ(
        client.stream(server.base_url(), SecretString("tok"), std::nullopt, open).error().code(),
        "tvRateLimited");
    server.enqueue("GET", kHook + "/events/stream", json_reply(401, ""));
    EXPECT_EQ(
        client.stream(server.base_url(), SecretString("tok"), std::nullopt, open).error().kind(),
        api::ApiError::Kind::Unauthorized);
}

TEST_F(ApiTest, StreamSilenceAndStop) {
    ScriptedResponse slow;
    slow.content_type = "text/event-stream";
    slow.chunks = {": hi\n\n", ": late\n\n"};
    slow.chunk_gap = std::chrono::milliseconds(1500);
    server.enqueue("GET", kHook + "/events/stream", slow);
    api::StreamOpen open{.on_chunk = [](std::string_view) { return true; },
                         .silence = std::chrono::milliseconds(300)};
    EXPECT_EQ(*client.stream(server.base_url(), SecretString("t"), std::nullopt, open),
              api::Api::StreamEnd::Idle);

    ScriptedResponse late = json_reply(200, "{}");
    late.delay = std::chrono::milliseconds(1500);
    server.enqueue("GET", kHook + "/events/stream", late);
    EXPECT_EQ(
        client.stream(server.base_url(), SecretString("t"), std::nullopt, open).error().code(),
        "tvTimeout");

    server.enqueue("GET", kHook + "/events/stream", slow);
    open.on_chunk = [](std::string_view) { return false; };
    EXPECT_EQ(*client.stream(server.base_url(), SecretString("t"), std::nullopt, open),
              api::Api::StreamEnd::Stopped);
}
