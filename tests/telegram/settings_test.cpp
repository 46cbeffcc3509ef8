#include "telegram/settings.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "telegram/manager.h"

namespace vorlo::telegram {
namespace {

TEST(TelegramSettings, DefaultTextAndRoundTrip) {
    EXPECT_EQ(settings_text(Settings{}),
              R"({"mode":null,"enabled":false,"commandsEnabled":false,"chatId":null,)"
              R"("chatLabel":null,"botUsername":null,"categories":{"killSwitch":true,)"
              R"("botError":true,"stopLoss":true,"dealClosed":true},"cursors":{"tradeId":0,)"
              R"("cycleClosedAt":0,"skipAtMs":0,"foreignAtMs":0},"updateOffset":0,)"
              R"("officialLinked":false,"officialChatLabel":null,"officialLinkedAt":null})");
    Settings s;
    s.mode = Mode::Own;
    s.enabled = true;
    s.chat_id = -100123;
    s.chat_label = "@ada";
    s.categories.stop_loss = false;
    s.cursors = Cursors{7, 8, 9, 10, 11, {"b1:1"}, {"b1:1"}};
    s.update_offset = 55;
    s.official_linked_at = 1'700'000'000'000;
    auto back = parse_settings(settings_text(s));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_NE(settings_text(s).find(R"("liveFloor":11,"liveSent":["b1:1"],"livePending":["b1:1"])"),
              std::string::npos);
}

TEST(TelegramSettings, ReadingRules) {
    auto empty = parse_settings("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Settings{});
    auto cats = parse_settings(R"({"categories":{"botError":false},"extra":1})");
    ASSERT_TRUE(cats);
    EXPECT_EQ(cats->categories, (Categories{true, false, true, true}));
    for (const char* bad : {R"({"enabled":true,"enabled":false})", R"({"enabled":"yes"})",
                            R"({"mode":"mine"})", "{", R"({"chatId":1.5})"})
        EXPECT_FALSE(parse_settings(bad)) << bad;
}

TEST(TelegramSettings, TokenForm) {
    const std::string secret30(30, 'a');
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"123:" + secret30, true},
        {"  123:" + secret30 + "\n", true},
        {"12345678901234567890:" + std::string(64, 'Z'), true},
        {"123:" + std::string(29, 'a'), false},
        {"123:" + std::string(65, 'a'), false},
        {"123456789012345678901:" + secret30, false},
        {"12a:" + secret30, false},
        {"123:" + secret30 + ":x", false},
        {":" + secret30, false},
        {"123:" + std::string(29, 'a') + "\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        auto t = parse_bot_token(c.text);
        EXPECT_EQ(t.ok(), c.ok) << c.text;
        if (t) {
            EXPECT_EQ(t->view(), trim_ws(c.text));
        } else {
            EXPECT_EQ(t.error(), "telegramTokenFormat");
        }
    }
}

TEST(TelegramStatusView, KeysAndExpiries) {
    Inner in;
    const uint64_t now = 1'000'000;
    EXPECT_EQ(in.view(now).dump(),
              R"({"mode":"official","official":{"bot":"QuorvaneOvald_bot","available":null,)"
              R"("signedIn":null,"linked":false,"chatLabel":null,"linkedAt":null,"linking":null,)"
              R"("blocked":false,"paused":false,"unavailable":false,"queued":0,)"
              R"("checkError":null},"tokenSet":false,"botUsername":null,"linked":false,)"
              R"("chatLabel":null,"linking":null,"prefs":{"enabled":false,"commandsEnabled":false,)"
              R"("categories":{"killSwitch":true,"botError":true,"stopLoss":true,)"
              R"("dealClosed":true}},"lastError":null,"lastSentAt":null})");
    in.token = SecretString(std::string_view("1:" + std::string(30, 'a')));
    in.linking = Linking{"ABCDEFGH", now};
    in.official_linking = LinkReply{"C1", "bot", "https://t.me/bot", now + 1};
    in.unreadable_note = "";
    Json v = in.view(now);
    EXPECT_EQ(v["mode"], "own");
    EXPECT_TRUE(v["linking"].is_null());  // expires this very millisecond
    EXPECT_EQ(v["official"]["linking"].dump(),
              R"({"code":"C1","expiresAtMs":1000001,"bot":"bot"})");
    EXPECT_EQ(v["settingsUnreadable"], "");
    in.linking->expiry_ms = now + 1;
    EXPECT_EQ(in.view(now)["linking"].dump(), R"({"code":"ABCDEFGH","expiresAtMs":1000001})");
    in.settings.official_linked = true;
    EXPECT_TRUE(in.view(now)["official"]["linking"].is_null());
}

TEST(TelegramInner, LinkChanges) {
    Inner in;
    in.settings.mode = Mode::Official;
    in.settings.chat_id = 5;
    in.settings.commands_enabled = true;
    in.settings.update_offset = 9;
    in.watch.seeded = true;
    in.clear_link();
    EXPECT_FALSE(in.settings.chat_id);
    EXPECT_FALSE(in.settings.commands_enabled);
    EXPECT_EQ(in.settings.update_offset, 0);
    EXPECT_FALSE(in.watch.seeded);
    EXPECT_EQ(in.epoch, 1u);
    EXPECT_TRUE(in.official_linked("@ada", 5));
    EXPECT_TRUE(in.settings.enabled);
    EXPECT_EQ(in.epoch, 2u);
    in.settings.enabled = false;
    EXPECT_FALSE(in.official_linked("@bob", 6));  // already linked: label and time only
    EXPECT_FALSE(in.settings.enabled);
    EXPECT_EQ(in.settings.official_chat_label, "@bob");
    in.blocked = true;
    in.settings.enabled = true;
    in.clear_official();
    EXPECT_FALSE(in.settings.official_linked);
    EXPECT_FALSE(in.settings.enabled);
    EXPECT_FALSE(in.blocked);
}

}  // namespace
}  // namespace vorlo::telegram
