/*
 * Runs whole assistant turns over HTTP against a fake model gateway. A test queues the gateway's
 * replies first, calls run, and then inspects both the turn's result and the requests that the
 * gateway recorded. Replies are used up in the order they were queued, one for each model request,
 * so their number and order script the rounds of a turn. The last test needs no gateway and checks
 * how usage figures are added up.
 */
#include <gtest/gtest.h>

#include <thread>

#include "assistant/openrouter.h"
#include "fakes/fake_model_gateway.h"
#include "fixture.h"

namespace vorlo::assistant::testing {
namespace {

using fakes::FakeToolCall;

// GoogleTest builds a new fixture for each test, so queued replies and recorded requests do not
// carry over. Within one test they do, which lets several runs share a gateway.
class Turn : public ::testing::Test {
  protected:
    Turn() { gateway.accept_key(kKey); }
    // The history passed in is empty, so the messages of the first request are just the system
    // prompt and the user's text.
    Result<openrouter::TurnResult> run(const std::string& user = "how are my bots?") {
        openrouter::OpenRouter chat(gateway.base_url(), client);
        auto key = ApiKey::parse(kKey);
        return openrouter::run_turn(chat, Json::array(), *key, data, "fake/model", "SYSTEM", user);
    }
    fakes::FakeModelGateway gateway;
    // The total timeout is kept short so that a reply delayed by 2500 ms runs into it.
    http::Client client{http::ClientOptions{.total_timeout = std::chrono::milliseconds(1500)}};
    FixedData data;
};

TEST_F(Turn, ToolCallsThenAnAnswer) {
    gateway.reply_tools(
        {{"c1", "list_bots"}, {"c2", "draft_bot", R"({"bot_type":"dca","preset_id":"dca-btc"})"}},
        "", Json{{"prompt_tokens", 10}, {"completion_tokens", 3}, {"cost", 0.5}});
    // The negative completion count is not added: prompt tokens come to 10 + 7 = 17, completion
    // tokens stay at 3 and the cost at 0.5.
    gateway.reply_text("You have no bots.", Json{{"prompt_tokens", 7}, {"completion_tokens", -2}});
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->text, "You have no bots.");
    // The model named in the reply is reported, not the one that was requested.
    EXPECT_EQ(r->model, "fake/model-1");
    EXPECT_EQ(r->usage, (Usage{17, 3, 0.5}));
    EXPECT_EQ(r->tools, (std::vector<ToolUse>{{"list_bots", "ok"}, {"draft_bot", "draft"}}));
    ASSERT_EQ(r->drafts.size(), 1u);
    EXPECT_EQ(r->drafts[0].path, "/bots/dca/new?preset=dca-btc");
    EXPECT_FALSE(r->truncated);

    const auto reqs = gateway.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("Authorization"), std::string("Bearer ") + kKey);
    EXPECT_EQ(reqs[0].header("X-Title"), "vorlo bot");
    EXPECT_EQ(reqs[0].header("X-OpenRouter-Title"), "vorlo bot");
    const auto bodies = gateway.chat_bodies();
    EXPECT_EQ(bodies[0]["max_tokens"], 1500);
    EXPECT_EQ(bodies[0]["tool_choice"], "auto");
    EXPECT_EQ(bodies[0]["tools"], tools::definitions());
    EXPECT_EQ(bodies[0]["messages"][0], Json({{"role", "system"}, {"content", "SYSTEM"}}));
    // The second request repeats the conversation so far: system, user, the assistant's tool
    // calls, then one tool message for each call in call order, five in all.
    const auto& m = bodies[1]["messages"];
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[2]["role"], "assistant");
    EXPECT_TRUE(m[2]["content"].is_null());
    EXPECT_EQ(m[3]["tool_call_id"], "c1");
    EXPECT_EQ(m[4]["role"], "tool");
    EXPECT_NE(m[4]["content"].get<std::string>().find("draft_only"), std::string::npos);
}

// A turn has at most six model requests. The sixth goes out without tools, and if its reply still
// asks for one, the use is recorded but the turn ends truncated with empty text.
TEST_F(Turn, SixRoundsOfToolCallsEndTruncated) {
    for (int i = 0; i < 6; ++i) gateway.reply_tools({{"c" + std::to_string(i), "risk_summary"}});
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->truncated);
    EXPECT_EQ(r->text, "");
    EXPECT_EQ(r->tools.size(), 6u);
    const auto bodies = gateway.chat_bodies();
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_TRUE(bodies[4].contains("tools"));
    EXPECT_FALSE(bodies[5].contains("tools"));
    EXPECT_FALSE(bodies[5].contains("tool_choice"));
}

TEST_F(Turn, TextInTheSixthReplyIsTheAnswer) {
    for (int i = 0; i < 5; ++i) gateway.reply_tools({{"c", "pnl_summary"}});
    gateway.reply_text("done");
    auto r = run();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->text, "done");
    EXPECT_FALSE(r->truncated);
    EXPECT_EQ(r->tools.size(), 5u);
}

// Covers calls with missing parts. The first has no id and a name of 70 characters, which is cut
// to 64 in the record; the second has no arguments, which draft_bot refuses. Neither stops the
// turn.
TEST_F(Turn, OddToolCalls) {
    const std::string long_name(70, 'x');
    gateway.reply_raw(200, Json{{"choices",
                                 {{{"message",
                                    {{"role", "assistant"},
                                     {"content", nullptr},
                                     {"tool_calls",
                                      {{{"type", "function"}, {"function", {{"name", long_name}}}},
                                       {{"id", "d"}, {"function", {{"name", "draft_bot"}}}}}}}}}}}}
                               .dump());
    // Null content with an empty tool_calls list ends the turn with empty text.
    gateway.reply_raw(200, R"({"choices":[{"message":{"content":null,"tool_calls":[]}}]})");
    auto r = run();
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->text, "");
    EXPECT_EQ(r->model, "fake/model");  // no reply named one
    EXPECT_EQ(r->usage, Usage{});
    ASSERT_EQ(r->tools.size(), 2u);
    EXPECT_EQ(r->tools[0], (ToolUse{std::string(64, 'x'), "unknownTool"}));
    EXPECT_EQ(r->tools[1], (ToolUse{"draft_bot", "draftArgumentsInvalid"}));
    const auto m = gateway.chat_bodies()[1]["messages"];
    // The missing id is sent back as an empty string; index 3 is the first tool message, after
    // system, user and assistant.
    EXPECT_EQ(m[3]["tool_call_id"], "");
}

// The body must be JSON before the status counts: a 401 with HTML gives orBadResponse. An error
// object in a 200 reply is mapped by its code, as a status would be. That code is reduced to 16
// bits, so 65937 - 65536 = 401 gives orKeyRejected, while a code that is zero, missing or a string
// gives orBadResponse.
TEST_F(Turn, ErrorCodes) {
    struct Case {
        int status;
        std::string body;
        std::string code;
    } cases[] = {
        {401, R"({"error":{"code":401,"message":"bad key"}})", "orKeyRejected"},
        {401, "<html>nope</html>", "orBadResponse"},
        {500, R"({"error":{"code":500}})", "orHttp|500"},
        {402, R"({"error":{"code":402}})", "orNoCredits"},
        {403, R"({})", "orForbidden"},
        {504, R"({})", "orTimeout"},
        {429, R"({})", "orRateLimited"},
        {200, R"({"error":{"code":429}})", "orRateLimited"},
        {200, R"({"error":{"code":"busy"}})", "orBadResponse"},
        {200, R"({"error":{}})", "orBadResponse"},
        {200, R"({"error":{"code":0}})", "orBadResponse"},
        {200, R"({"error":{"code":65937}})", "orKeyRejected"},
        {200, R"({"choices":[]})", "orBadResponse"},
        {200, "not json", "orBadResponse"},
    };
    for (const auto& c : cases) {
        gateway.reply_raw(c.status, c.body);
        auto r = run();
        ASSERT_FALSE(r.ok()) << c.body;
        EXPECT_EQ(r.error(), c.code) << c.status << " " << c.body;
    }
}

TEST_F(Turn, WrongKeyAndSlowOrMissingGateway) {
    // This replaces the accepted key, so the key that run sends is now refused.
    gateway.accept_key("sk-or-v1-someoneelse000000");
    EXPECT_EQ(run().error(), "orKeyRejected");
    gateway.accept_key(kKey);
    // The delay exceeds the client's total timeout. That gives orUnavailable, as a failed
    // connection does, whereas a 504 reply gives orTimeout.
    gateway.reply_raw(200, R"({"choices":[{"message":{"content":"late"}}]})",
                      std::chrono::milliseconds(2500));
    EXPECT_EQ(run().error(), "orUnavailable");
    openrouter::OpenRouter nowhere("http://127.0.0.1:1", client);
    EXPECT_EQ(nowhere.complete(*ApiKey::parse(kKey), Json::object()).error(), "orUnavailable");
}

TEST(Usage, AddsWhatTheReplyReports) {
    Usage u;
    openrouter::add_usage(u, Json{{"model", "x"}});
    EXPECT_EQ(u, Usage{});
    openrouter::add_usage(u, Json{{"usage", {{"prompt_tokens", 5}, {"cost", 0}}}});
    EXPECT_EQ(u, (Usage{5, 0, 0.0}));
    // The fractional token count is skipped and prompt tokens stay at 5, but a negative cost is
    // added, unlike a negative token count.
    openrouter::add_usage(
        u, Json{{"usage", {{"prompt_tokens", 2.5}, {"completion_tokens", 4}, {"cost", -0.25}}}});
    EXPECT_EQ(u, (Usage{5, 4, -0.25}));
}

}  // namespace
}  // namespace vorlo::assistant::testing
