#include "assistant/conversation.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace vorlo::assistant::testing {
namespace {

ChatEntry answer(std::string text, uint64_t at, std::optional<std::string> error = std::nullopt) {
    ChatEntry e;
    e.role = "assistant";
    e.text = std::move(text);
    e.at_ms = at;
    e.model = "m";
    e.error = std::move(error);
    return e;
}

std::vector<ChatEntry> numbered(size_t n) {
    std::vector<ChatEntry> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(i % 2 ? answer("a" + std::to_string(i), i)
                            : ChatEntry::user("q" + std::to_string(i), i));
    return out;
}

using Conversation = AssistantFixture;

TEST_F(Conversation, EmptyStoreGivesNothing) {
    EXPECT_TRUE(load_conversation(place()).empty());
    EXPECT_EQ(context({}), Json::array());
}

TEST_F(Conversation, EntryFormRoundTripsAndSurvivesARestart) {
    auto a = answer("hi", 2);
    a.usage = Usage{10, 5, 0.25};
    a.tools = {ToolUse{"list_bots", "ok"}};
    a.drafts = {BotDraft{"grid", std::nullopt, std::string("ETHUSDT"), std::nullopt,
                         "/bots/grid/new?symbol=ETHUSDT"}};
    a.truncated = true;
    std::vector<ChatEntry> list = {ChatEntry::user("q", 1), a};
    ASSERT_TRUE(save_conversation(place(), list).ok());
    EXPECT_EQ(
        *meta("assistant.conversation"),
        R"([{"role":"user","text":"q","atMs":1,"model":null,"usage":null,"tools":[],"drafts":[],"error":null,"truncated":false},)"
        R"({"role":"assistant","text":"hi","atMs":2,"model":"m","usage":{"promptTokens":10,"completionTokens":5,"costUsd":0.25},)"
        R"("tools":[{"name":"list_bots","outcome":"ok"}],"drafts":[{"botType":"grid","presetId":null,"symbol":"ETHUSDT","note":null,"path":"/bots/grid/new?symbol=ETHUSDT"}],"error":null,"truncated":true}])");
    // A new store over the same directory: what a restart sees.
    store::StoreManager reopened{clock};
    Place again{data_dir, reopened};
    EXPECT_EQ(load_conversation(again), list);
}

TEST_F(Conversation, ReadingRules) {
    set_meta("assistant.conversation", R"([{"role":"user","text":"q","atMs":3,"extra":1}])");
    auto list = load_conversation(place());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], ChatEntry::user("q", 3));
    for (const char* bad : {R"([{"role":"user","text":"q"}])", R"({"role":"user"})",
                            R"([{"role":"user","text":"q","atMs":3,"tools":null}])",
                            R"([{"role":"user","text":"q","atMs":3,"truncated":null}])",
                            R"([{"role":"user","text":"q","text":"r","atMs":3}])", "nope"}) {
        set_meta("assistant.conversation", bad);
        EXPECT_TRUE(load_conversation(place()).empty()) << bad;
    }
}

TEST_F(Conversation, StoredSecretsAreMaskedOnLoadAndWrittenBack) {
    set_meta("assistant.conversation",
             R"([{"role":"user","text":"my password: hunter22","atMs":3}])");
    auto list = load_conversation(place());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, "my password: [hidden key]");
    EXPECT_EQ(meta("assistant.conversation")->find("hunter22"), std::string::npos);
}

TEST_F(Conversation, AppendKeepsTheLast200) {
    for (size_t stored : {199u, 200u}) {
        auto list = numbered(stored);
        append(list, {ChatEntry::user("new q", 900), answer("new a", 901)});
        ASSERT_EQ(list.size(), 200u);
        EXPECT_EQ(list.back().text, "new a");
        EXPECT_EQ(list.front().at_ms, stored == 199 ? 1u : 2u);
    }
}

TEST_F(Conversation, HistoryLeavesOutFailedTurns) {
    std::vector<ChatEntry> list = {ChatEntry::user("q1", 1), answer("a1", 2),
                                   ChatEntry::user("q2", 3), answer("", 4, "orKeyRejected")};
    EXPECT_EQ(
        context(list),
        Json::parse(R"([{"role":"user","content":"q1"},{"role":"assistant","content":"a1"}])"));
    list = {ChatEntry::user("q1", 1), answer("", 2)};
    EXPECT_EQ(context(list), Json::parse(R"([{"role":"user","content":"q1"}])"));
    auto h = context(numbered(30));
    ASSERT_EQ(h.size(), 20u);
    EXPECT_EQ(h[0]["content"], "q10");
}

TEST_F(Conversation, ClearRefusedWhileATurnRuns) {
    ASSERT_TRUE(save_conversation(place(), numbered(2)).ok());
    manager->busy = true;
    EXPECT_EQ(call_err("assistant_clear_conversation"), "assistantBusy");
    EXPECT_EQ(load_conversation(place()).size(), 2u);
    manager->busy = false;
    auto st = call_ok("assistant_clear_conversation");
    EXPECT_EQ(st["conversation"], Json::array());
    EXPECT_EQ(st["busy"], false);
    EXPECT_EQ(*meta("assistant.conversation"), "[]");
}

}  // namespace
}  // namespace vorlo::assistant::testing
