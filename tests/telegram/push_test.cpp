#include "telegram/push.h"

#include <gtest/gtest.h>

#include <future>

#include "fakes/fake_clock.h"
#include "fakes/fake_telegram.h"

namespace vorlo::telegram {
namespace {

constexpr const char* kToken = "123456:ABC-def_ghi";

TEST(TelegramPush, RouteFromSettings) {
    const SecretString token{std::string_view(kToken)};
    using K = Route::Kind;
    struct Case {
        const char* name;
        PushView view;
        Category cat;
        K want;
    } cases[] = {
        {"disabled", {false, Mode::Own, &token, 42, true, false, {}}, Category::BotError, K::None},
        {"unset mode, token",
         {true, std::nullopt, &token, 42, false, false, {}},
         Category::BotError,
         K::Own},
        {"unset mode, no token",
         {true, std::nullopt, nullptr, 42, true, false, {}},
         Category::BotError,
         K::Official},
        {"own, no chat",
         {true, Mode::Own, &token, std::nullopt, true, false, {}},
         Category::BotError,
         K::None},
        {"official, blocked",
         {true, Mode::Official, nullptr, {}, true, true, {}},
         Category::BotError,
         K::None},
        {"official, not linked",
         {true, Mode::Official, nullptr, {}, false, false, {}},
         Category::BotError,
         K::None},
        {"switched off",
         {true, Mode::Own, &token, 42, false, false, {true, false, true, true}},
         Category::BotError,
         K::None},
        {"other switch on",
         {true, Mode::Own, &token, 42, false, false, {true, false, true, true}},
         Category::KillSwitch,
         K::Own},
        {"official off",
         {true, Mode::Official, nullptr, {}, true, false, {true, true, true, false}},
         Category::DealClosed,
         K::None},
    };
    for (const auto& c : cases) {
        Route r = choose_route(c.view, c.cat);
        EXPECT_EQ(r.kind, c.want) << c.name;
        if (r.kind == K::Own) {
            EXPECT_EQ(r.token.view(), kToken);
            EXPECT_EQ(r.chat_id, 42);
        }
    }
}

TEST(TelegramPush, Header) {
    EXPECT_EQ(line_message("stop gone", true), "vorlo bot \u00b7 LIVE\nstop gone");
    EXPECT_EQ(line_message("", false), "vorlo bot \u00b7 Paper\n");
}

TEST(TelegramPush, ReturnsAtOnceAndOneSenderDelivers) {
    fakes::FakeTelegram tg;
    tg.add_token(kToken);
    tg.add_chat(42);
    fakes::FakeClock clock;
    OwnBot bot(tg.base_url(), clock, clock);
    std::vector<std::string> official;
    std::mutex off_mu;
    const SecretString token{std::string_view(kToken)};
    PushView own{true, Mode::Own, &token, 42, false, false, {}};
    PushView off{true, Mode::Official, nullptr, {}, true, false, {}};
    // Bot errors go to the own bot here, kill-switch lines to the official one.
    PushSender sender(
        bot, [&](Category c) { return choose_route(c == Category::BotError ? own : off, c); },
        [&](std::vector<std::string> m) {
            std::lock_guard lk(off_mu);
            for (auto& s : m) official.push_back(std::move(s));
        });
    // Slow API: the push still returns before the answer comes (the answer
    // is held until both pushes have returned).
    std::promise<void> answer;
    tg.http().enqueue("POST", std::string("/bot") + kToken + "/sendMessage",
                      fakes::ScriptedResponse{.status = 200,
                                              .body = R"({"ok":true,"result":{"message_id":1}})",
                                              .held = answer.get_future().share()});
    send_line_for(sender, Category::BotError, "first", true);
    send_line_for(sender, Category::BotError, "second", false);
    answer.set_value();
    send_line_for(sender, Category::KillSwitch, "risk alert", false);
    sender.drain();
    // The first answer came from the scripted slow reply, the second from the fake.
    auto sent = tg.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "vorlo bot \u00b7 Paper\nsecond");
    EXPECT_EQ(tg.http().requests().size(), 2u);
    std::lock_guard lk(off_mu);
    EXPECT_EQ(official, std::vector<std::string>{"vorlo bot \u00b7 Paper\nrisk alert"});
}

TEST(TelegramPush, RejectedTokenIsSilentForTheCaller) {
    fakes::FakeTelegram tg;
    fakes::FakeClock clock;
    OwnBot bot(tg.base_url(), clock, clock);
    const SecretString token{std::string_view(kToken)};
    PushView own{true, Mode::Own, &token, 42, false, false, {}};
    PushSender sender(
        bot, [&](Category c) { return choose_route(own, c); }, nullptr);
    send_line_for(sender, Category::StopLoss, "x", true);
    sender.drain();
    EXPECT_EQ(bot.snapshot().last_error, "telegramTokenRejected");
}

}  // namespace
}  // namespace vorlo::telegram
