#include "telegram/api.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/fake_telegram.h"

namespace vorlo::telegram {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToken = "123456:ABC-def_ghi";

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(TelegramReply, EnvelopeAndStatusMapping) {
    struct Case {
        uint16_t status;
        std::string body;
        std::string want;  // empty: success
    } cases[] = {
        {200, R"({"ok":true,"result":{"id":1}})", ""},
        {200, R"({"ok":false,"error_code":403,"description":"Forbidden"})",
         "telegramChatUnreachable"},
        {502, "<html>Bad Gateway</html>", "telegramHttp|502"},
        {200, "not json", "telegramBadResponse"},
        {200, R"({"ok":true})", "telegramHttp|200"},
        {200, R"({"ok":true,"result":null})", "telegramHttp|200"},
        {429, R"({"ok":false,"error_code":70000})", "telegramRateLimited"},
        {401, R"({"ok":false,"error_code":-1})", "telegramTokenRejected"},
        {200, R"({"ok":true,"result":1} x)", "telegramBadResponse"},
        {200, "{\"ok\":true,\"result\":1} \t\r\n", ""},
        {400, R"({"ok":false,"error_code":409})", "telegramPollConflict"},
        {404, "", "telegramTokenRejected"},
        {400, "", "telegramChatUnreachable"},
    };
    for (const auto& c : cases) {
        auto r = parse_reply(c.status, c.body);
        if (c.want.empty())
            EXPECT_TRUE(r.ok()) << c.body;
        else
            EXPECT_EQ(r.ok() ? std::string("ok") : r.error(), c.want) << c.body;
    }
}

TEST(TelegramReply, TransportCodes) {
    EXPECT_EQ(transport_code({http::Failure::NoAnswer, "", true, false}), "telegramTimeout");
    EXPECT_EQ(transport_code({http::Failure::Unreachable, "", true, false}), "telegramTimeout");
    EXPECT_EQ(transport_code({http::Failure::NoAnswer, "", false, true}), "telegramBadResponse");
    EXPECT_EQ(transport_code({http::Failure::Unreachable, "", false, false}), "telegramNetwork");
}

TEST(TelegramClip, CountsUtf16Units) {
    const std::string a4000 = repeat("a", 4000);
    EXPECT_EQ(clip(a4000), a4000);
    const std::string clipped = clip(repeat("a", 4001));
    EXPECT_EQ(clipped, repeat("a", 3999) + "\u2026");
    // Two-byte characters: more than 4000 bytes but 4000 units, unchanged.
    const std::string e4000 = repeat("\u00e9", 4000);
    EXPECT_EQ(clip(e4000), e4000);
    // An emoji is two UTF-16 units: 2001 of them are over the limit, and
    // the cut never splits one.
    const std::string emoji = repeat("\U0001F4C8", 2001);
    EXPECT_EQ(clip(emoji), repeat("\U0001F4C8", 1999) + "\u2026");
    EXPECT_EQ(clip(repeat("\U0001F4C8", 2000)), repeat("\U0001F4C8", 2000));
    EXPECT_EQ(clip(""), "");
}

TEST(TelegramRecords, UpdatesAndLabels) {
    auto ups = json::read_text<std::vector<Update>>(
        R"([{"update_id":5,"message":{"message_id":1,"chat":{"id":-42,"type":"private",)"
        R"("username":"ada","first_name":"Ada"},"date":17,"text":"/status"}},)"
        R"({"update_id":6},[7,[[9]]]])");
    ASSERT_TRUE(ups.ok()) << ups.error();
    ASSERT_EQ(ups->size(), 3u);
    const auto& m = *(*ups)[0].message;
    EXPECT_EQ(m.chat.id, -42);
    EXPECT_EQ(m.date, 17);
    EXPECT_EQ(*m.text, "/status");
    EXPECT_EQ(m.chat.label(), "@ada");
    EXPECT_FALSE((*ups)[1].message);
    EXPECT_EQ((*ups)[2].message->chat.id, 9);
    EXPECT_EQ((*ups)[2].message->date, 0);
    EXPECT_FALSE((*ups)[2].message->chat.label());
    Chat named{1, "private", std::nullopt, std::string("Bo")};
    EXPECT_EQ(named.label(), "Bo");
}

TEST(TelegramBase, TrailingSlashesAndBuildRule) {
    EXPECT_EQ(Api("http://127.0.0.1:9/").base(), "http://127.0.0.1:9");
    EXPECT_EQ(Api("http://127.0.0.1:9//").base(), "http://127.0.0.1:9");
    EXPECT_EQ(bot_api_base(std::nullopt), kBotApiBase);
    EXPECT_EQ(bot_api_base(std::string("http://example.com")), kBotApiBase);
    // Test builds let the base name a loopback server.
    EXPECT_EQ(bot_api_base(std::string("http://127.0.0.1:5")), "http://127.0.0.1:5");
}

struct TelegramOwnBot : ::testing::Test {
    fakes::FakeTelegram tg;
    fakes::FakeClock clock;
    SecretString token{std::string_view(kToken)};
    OwnBot bot{tg.base_url() + "/", clock, clock};
    void SetUp() override {
        tg.add_token(kToken);
        tg.add_chat(42, "ada");
    }
};

TEST_F(TelegramOwnBot, CallsTheThreeMethods) {
    auto me = bot.api.call(token, "getMe", Json::object(), 15s);
    ASSERT_TRUE(me.ok()) << me.error();
    EXPECT_EQ(me->find("username")->s, "vorlo_test_bot");
    // The address is base, "/bot", token, "/", method: one slash before "bot".
    EXPECT_EQ(tg.http().requests().back().path, std::string("/bot") + kToken + "/getMe");

    tg.push_update(42, "/status");
    auto ups = bot.api.call(token, "getUpdates", Json{{"offset", 0}, {"timeout", 1}}, 5s);
    ASSERT_TRUE(ups.ok());
    auto read = json::read_doc<std::vector<Update>>(*ups);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(*(*read)[0].message->text, "/status");

    ASSERT_TRUE(tasks::send(bot, token, 42, "hello").ok());
    auto sent = tg.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "hello");
    EXPECT_TRUE(sent[0].disable_web_page_preview);
    EXPECT_EQ(tg.http().requests().back().body,
              R"({"chat_id":42,"text":"hello","disable_web_page_preview":true})");
    EXPECT_EQ(bot.snapshot().last_sent_at, wall_ms(clock));
}

TEST_F(TelegramOwnBot, LongPollWaitsForAnUpdate) {
    std::thread later([&] {
        std::this_thread::sleep_for(200ms);
        tg.push_update(42, "/stop");
    });
    auto ups = bot.api.call(token, "getUpdates", Json{{"offset", 0}, {"timeout", 10}}, 35s);
    later.join();
    ASSERT_TRUE(ups.ok());
    ASSERT_EQ(ups->items.size(), 1u);
    // Confirming it by offset leaves nothing.
    const int64_t next = ups->items[0].find("update_id")->u + 1;
    auto empty = bot.api.call(token, "getUpdates", Json{{"offset", next}, {"timeout", 0}}, 5s);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->items.empty());
}

TEST_F(TelegramOwnBot, FailuresAreCodesWithoutTheToken) {
    auto unknown = tasks::send(bot, token, 99, "x");
    EXPECT_EQ(unknown.error(), "telegramChatUnreachable");
    EXPECT_EQ(bot.snapshot().last_error, "telegramChatUnreachable");

    tg.revoke_token(kToken);
    auto revoked = tasks::send(bot, token, 42, "x");
    EXPECT_EQ(revoked.error(), "telegramTokenRejected");
    EXPECT_EQ(revoked.error().find(kToken), std::string::npos);

    // A token that would change the request path never goes out.
    const size_t before = tg.http().requests().size();
    auto odd =
        bot.api.call(SecretString(std::string_view("1:a/../x")), "getMe", Json::object(), 5s);
    EXPECT_EQ(odd.error(), "telegramTokenRejected");
    EXPECT_EQ(tg.http().requests().size(), before);

    OwnBot dead("http://127.0.0.1:1", clock, clock);
    auto net = tasks::send(dead, token, 42, "x");
    EXPECT_EQ(net.error(), "telegramNetwork");
}

TEST_F(TelegramOwnBot, LongTextsAreClippedNotRefused) {
    // 3000 emoji are 6000 UTF-16 units: the fake refuses more than 4096.
    ASSERT_TRUE(tasks::send(bot, token, 42, repeat("\U0001F680", 3000)).ok());
    EXPECT_EQ(tg.sent().back().text, repeat("\U0001F680", 1999) + "\u2026");
}

TEST_F(TelegramOwnBot, SuccessClearsOnlyASendError) {
    bot.record.last_error = "telegramPollConflict";
    bot.record.last_error_from_poll = true;
    ASSERT_TRUE(tasks::send(bot, token, 42, "a").ok());
    EXPECT_EQ(bot.snapshot().last_error, "telegramPollConflict");
    ASSERT_FALSE(tasks::send(bot, token, 7, "a").ok());
    EXPECT_FALSE(bot.snapshot().last_error_from_poll);
    ASSERT_TRUE(tasks::send(bot, token, 42, "a").ok());
    EXPECT_FALSE(bot.snapshot().last_error);
}

TEST_F(TelegramOwnBot, SendsAreSpacedOnTheClock) {
    const int64_t t0 = clock.now_ms();
    ASSERT_TRUE(tasks::send(bot, token, 42, "one").ok());
    EXPECT_EQ(clock.now_ms(), t0);  // the first goes at once
    ASSERT_TRUE(tasks::send(bot, token, 42, "two").ok());
    EXPECT_EQ(clock.now_ms(), t0 + 1100);
    clock.advance(5000);
    const int64_t t1 = clock.now_ms();
    ASSERT_TRUE(tasks::send(bot, token, 42, "three").ok());
    EXPECT_EQ(clock.now_ms(), t1);

    // Two at the same moment from two threads: served one after another.
    std::thread a([&] { (void)tasks::send(bot, token, 42, "a"); });
    std::thread b([&] { (void)tasks::send(bot, token, 42, "b"); });
    a.join();
    b.join();
    EXPECT_EQ(clock.now_ms(), t1 + 2200);
    EXPECT_EQ(tg.sent().size(), 5u);
}

TEST_F(TelegramOwnBot, RateLimitHoldsTheGate) {
    tg.rate_limit_next(1, 30);
    const int64_t t0 = clock.now_ms();
    auto limited = tasks::send(bot, token, 42, "one");
    EXPECT_EQ(limited.error(), "telegramRateLimited");
    EXPECT_EQ(bot.snapshot().last_error, "telegramRateLimited");
    // The next send waits out retry_after, then succeeds and clears it.
    ASSERT_TRUE(tasks::send(bot, token, 42, "two").ok());
    EXPECT_EQ(clock.now_ms(), t0 + 30'000);
    EXPECT_FALSE(bot.snapshot().last_error);
    EXPECT_EQ(tg.sent().size(), 1u);
}

}  // namespace
}  // namespace vorlo::telegram
