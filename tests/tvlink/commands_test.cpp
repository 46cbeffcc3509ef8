#include "tvlink/commands.h"

#include <gtest/gtest.h>

#include <limits>

#include "fakes/fake_clock.h"
#include "fakes/fake_service.h"
#include "fakes/full_disk.h"
#include "fakes/temp_dir.h"
#include "membership/manager.h"
#include "platform/keychain.h"
#include "tvlink/membership_session.h"

using namespace vorlo;
using namespace vorlo::tvlink;
using fakes::FakeService;

namespace {

const std::string kHook = FakeService::kWebhook;
const std::string kSettings = kHook + "/settings";
const std::string kTest = kHook + "/test";

class TvCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        service.add_account({.email = "u@example.com", .password = "pw"});
        ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
        service.set_webhook_url("https://hooks.fake.test/tv/0");
    }
    Json view() { return Json(commands::status(env)); }

    FakeService service;
    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service.base_url(), .service = "vorlo-test"}};
    MembershipSession session{membership};
    fakes::TempDir dir;
    DataDir data{dir.path()};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    TvManager tv;
    int passes = 0;
    std::optional<QtyRules> rules;
    std::optional<double> price;
    commands::CommandEnv env{tv,
                             session,
                             store,
                             data,
                             clock,
                             [this] { ++passes; },
                             [this](std::string_view) { return rules; },
                             [this](std::string_view) { return price; }};
};

}  // namespace

TEST_F(TvCommands, StatusViewKeysAndLocalFields) {
    tv.with([](Inner& in) {
        in.stored.receive = true;
        in.stored.pending.resize(2);
        in.stored.notify_touched = true;
        in.last_error = "tvTimeout";
        in.stream_error = "tvStreamRead";
        in.transport = "stream";
    });
    const Json j = view();
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"signedIn", "server", "serverError", "prefs", "results",
                                        "lastError", "lastPollAt", "transport", "online", "notice",
                                        "noticeTouched", "pending", "streamError"}));
    EXPECT_TRUE(j["signedIn"].get<bool>());
    EXPECT_TRUE(j["server"]["active"].get<bool>());
    EXPECT_TRUE(j["serverError"].is_null());
    EXPECT_EQ(j["notice"]["telegram"], "linked");
    EXPECT_EQ(j["prefs"], Json::parse(R"({"receive":true,"execute":false})"));
    EXPECT_EQ(j["pending"], 2);
    EXPECT_TRUE(j["noticeTouched"].get<bool>());
    EXPECT_EQ(j["lastError"], "tvTimeout");
    EXPECT_EQ(j["streamError"], "tvStreamRead");
    EXPECT_TRUE(j["online"].get<bool>());
    EXPECT_TRUE(j["lastPollAt"].is_null());
}

TEST_F(TvCommands, StatusOfASignedOutUserAndOfFailedRequests) {
    membership.logout();
    Json j = view();
    EXPECT_FALSE(j["signedIn"].get<bool>());
    EXPECT_TRUE(j["server"].is_null());
    EXPECT_TRUE(j["serverError"].is_null());
    EXPECT_TRUE(j["notice"].is_null());
    EXPECT_EQ(service.count("GET", kHook), 0u);

    ASSERT_TRUE(membership.login("u@example.com", SecretString("pw")).ok());
    service.fail_next("GET", kHook, 403);
    j = view();
    EXPECT_TRUE(j["signedIn"].get<bool>());
    EXPECT_TRUE(j["server"].is_null());
    EXPECT_EQ(j["serverError"], "tvForbidden");
    EXPECT_TRUE(j["notice"].is_null());
    EXPECT_EQ(service.count("GET", kSettings), 0u);

    // An inactive link asks for no settings; a failed settings read shows
    // only as a null notice.
    service.set_webhook_url(std::nullopt);
    j = view();
    EXPECT_FALSE(j["server"]["active"].get<bool>());
    EXPECT_TRUE(j["notice"].is_null());
    EXPECT_EQ(service.count("GET", kSettings), 0u);
    service.set_webhook_url("https://hooks.fake.test/tv/1");
    service.fail_next("GET", kSettings, 500);
    j = view();
    EXPECT_TRUE(j["notice"].is_null());
    EXPECT_TRUE(j["serverError"].is_null());
    EXPECT_EQ(service.count("GET", kSettings), 1u);
}

TEST(TvOnline, StreamOrARecentPoll) {
    const int64_t now = 1'000'000;
    struct Case {
        std::optional<std::string> transport;
        std::optional<uint64_t> last_poll;
        bool online;
    } cases[] = {
        {"stream", std::nullopt, true},
        {"poll", now - 15'000, true},
        {"poll", now - 15'001, false},
        {"poll", now + 5'000, true},  // a poll time ahead of the clock is age 0
        {std::nullopt, std::nullopt, false},
        {"poll", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commands::online(c.transport, c.last_poll, now), c.online)
            << c.transport.value_or("-") << " " << c.last_poll.value_or(0);
    }
}

TEST_F(TvCommands, PrefsExecuteImpliesReceiveAndAreSaved) {
    ASSERT_TRUE(commands::tv_set_prefs(env, Prefs{false, true}).ok());
    EXPECT_EQ(load_stored(store, data, clock).receive, true);
    EXPECT_EQ(load_stored(store, data, clock).execute, true);
    auto st = commands::tv_set_prefs(env, Prefs{false, false});
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(st->prefs, (Prefs{false, false}));
}

TEST_F(TvCommands, PrefsTheStoreRefusesAreNotTaken) {
    DataDir none{Err{"no home"}};
    commands::CommandEnv nodir{tv, session, store, none, clock, {}, {}, {}};
    fakes::FullDisk disk(store, dir.path());
    for (const Prefs& held : {Prefs{false, false}, Prefs{true, true}}) {
        disk.make_room();
        ASSERT_TRUE(commands::tv_set_prefs(env, held).ok());
        const Prefs asked{!held.receive, !held.execute};
        auto r = commands::tv_set_prefs(nodir, asked);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "appDataDirUnavailable");
        disk.fill();
        r = commands::tv_set_prefs(env, asked);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "storeWriteFailed");
        // Alerts go on as the answer says: the running link and the store keep the prefs.
        EXPECT_EQ(view()["prefs"], Json(held)) << Json(held);
        EXPECT_EQ(load_stored(store, data, clock).execute, held.execute);
    }
    disk.make_room();
    tv.with([](Inner& in) { in.stored.notify_touched = false; });
    disk.fill();
    auto r = commands::tv_set_notice(env, true, 60);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "storeWriteFailed");
    EXPECT_FALSE(tv.stored_copy().notify_touched);
}

TEST_F(TvCommands, OfflineNoticeRangeAndTouchedFlag) {
    for (uint32_t bad : {9u, 601u}) {
        auto r = commands::tv_set_notice(env, true, bad);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "tvOfflineAfterRange|10–600");
    }
    EXPECT_EQ(service.count("PATCH", kSettings), 0u);

    service.fail_next("PATCH", kSettings, 500);
    auto failed = commands::tv_set_notice(env, true, 10);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "tvHttp|500");
    EXPECT_FALSE(tv.stored_copy().notify_touched);

    auto ok = commands::tv_set_notice(env, true, 600);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_TRUE(ok->notice_touched);
    EXPECT_TRUE(ok->notice->notify_offline);
    EXPECT_EQ(ok->notice->offline_after_s, 600u);
    EXPECT_TRUE(load_stored(store, data, clock).notify_touched);

    // No arguments: the request goes out with neither setting.
    ASSERT_TRUE(commands::tv_set_notice(env, std::nullopt, std::nullopt).ok());
    std::string last;
    for (const auto& req : service.http().requests()) {
        if (req.method == "PATCH") last = req.body;
    }
    EXPECT_EQ(last, "{}");
}

TEST_F(TvCommands, CreateRetriesOneConflict) {
    service.fail_next("POST", kHook, 409);
    auto created = commands::tv_create_url(env);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->url.rfind("https://hooks.fake.test/tv/", 0), 0u);
    EXPECT_FALSE(created->plain_http);

    service.fail_next("POST", kHook, 409);
    service.fail_next("POST", kHook, 409);
    auto twice = commands::tv_create_url(env);
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "tvRotateConflict");
}

TEST_F(TvCommands, RevokeNeedsAJsonReply) {
    service.malformed_next("DELETE", kHook);
    auto bad = commands::tv_revoke(env);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "tvBadResponse");
    auto ok = commands::tv_revoke(env);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_FALSE(ok->server->active);
}

TEST_F(TvCommands, SendTestMapsFailuresAndPassesOnceWhenWanted) {
    struct Case {
        int status;
        const char* body;
        const char* code;
    } failures[] = {{404, "", "tvNoUrl"},
                    {429, "", "tvTestRateLimited"},
                    {200, R"({"test":false})", "tvBadResponse"},
                    {401, "", nullptr}};  // renewed once, then sent again
    for (const auto& f : failures) {
        service.fail_next("POST", kTest, f.status, f.body);
        auto r = commands::tv_send_test(env);
        if (!f.code) {
            EXPECT_TRUE(r.ok()) << r.error();
            continue;
        }
        ASSERT_FALSE(r.ok()) << f.status;
        EXPECT_EQ(r.error(), f.code);
    }
    service.malformed_next("POST", kTest);
    EXPECT_EQ(commands::tv_send_test(env).error(), "tvBadResponse");
    EXPECT_EQ(passes, 0);  // both preferences off

    tv.with([](Inner& in) { in.stored.execute = true; });
    ASSERT_TRUE(commands::tv_send_test(env).ok());
    EXPECT_EQ(passes, 1);
}

TEST_F(TvCommands, ResultsAreACopyOfTheStoredList) {
    EXPECT_TRUE(commands::tv_results(env).empty());
    AlertResult r;
    r.event_id = "5";
    r.outcome = "received";
    tv.with([&](Inner& in) { in.stored.record(r); });
    ASSERT_EQ(commands::tv_results(env).size(), 1u);
    EXPECT_EQ(commands::tv_results(env).front().event_id, "5");
}

TEST_F(TvCommands, SymbolMinimum) {
    struct Case {
        double price, step, min_qty, min_notional;
        std::optional<double> min_usdt;
    } cases[] = {
        {0.3333, 1, 1, 5, 5.34}, {50'000, 0.001, 0.001, 100, 100}, {30'000, 0.001, 0.001, 5, 30},
        {100, 0.01, 0.05, 0, 5}, {100, 0, 0.05, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        price = c.price;
        rules = QtyRules{c.step, c.min_qty, c.min_notional};
        auto m = commands::tv_symbol_minimum(env, "BINANCE:btcusdt.p");
        EXPECT_EQ(m.symbol, "BTCUSDT");
        EXPECT_EQ(m.status, "ok");
        EXPECT_EQ(m.min_qty, c.min_qty);
        EXPECT_EQ(m.min_notional, c.min_notional);
        ASSERT_EQ(m.min_usdt.has_value(), c.min_usdt.has_value()) << c.price;
        if (c.min_usdt) {
            EXPECT_NEAR(*m.min_usdt, *c.min_usdt, 1e-9) << c.price;
        }
    }

    rules.reset();
    price = 42;
    auto no_rules = commands::tv_symbol_minimum(env, "ETHUSDT");
    EXPECT_EQ(no_rules.status, "unavailable");
    EXPECT_EQ(no_rules.price, 42);
    EXPECT_FALSE(no_rules.min_qty);

    rules = QtyRules{0.001, 0.001, 5};
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        price = bad;
        auto m = commands::tv_symbol_minimum(env, "ETHUSDT");
        EXPECT_EQ(m.status, "unavailable");
        EXPECT_FALSE(m.price);
        EXPECT_FALSE(m.min_usdt);
    }

    auto invalid = commands::tv_symbol_minimum(env, "  eth/usdt ");
    EXPECT_EQ(invalid.status, "invalid");
    EXPECT_EQ(invalid.symbol, "ETH/USDT");
    EXPECT_EQ(Json(invalid).dump(),
              R"({"symbol":"ETH/USDT","status":"invalid","price":null,"minQty":null,)"
              R"("minNotional":null,"minUsdt":null})");
}
