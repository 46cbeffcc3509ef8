#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "assistant/conversation.h"
#include "fakes/fake_model_gateway.h"
#include "fixture.h"

namespace vorlo::assistant::testing {
namespace {

class Send : public AssistantFixture {
  protected:
    Send() {
        gateway.accept_key(kKey);
        manager = std::make_unique<AssistantManager>(gateway.base_url(), &client);
    }
    void ready() {
        call_ok("assistant_set_key", {{"key", kKey}});
        call_ok("assistant_set_model", {{"model", "fake/model"}});
    }
    fakes::FakeModelGateway gateway;
    http::Client client{http::ClientOptions{.total_timeout = std::chrono::milliseconds(5000)}};
};

TEST_F(Send, RefusalsInOrderAndNothingStored) {
    EXPECT_EQ(call_err("assistant_send", {{"text", " \n\t "}}), "assistantMessageEmpty");
    EXPECT_EQ(call_err("assistant_send", {{"text", repeat("ü", 4001)}}),
              "assistantMessageTooLong|4000");
    EXPECT_EQ(call_err("assistant_send", {{"text", "hi"}}), "assistantNoKey");
    call_ok("assistant_set_key", {{"key", kKey}});
    EXPECT_EQ(call_err("assistant_send", {{"text", "hi"}}), "assistantNoModel");
    call_ok("assistant_set_model", {{"model", "fake/model"}});
    manager->busy = true;
    EXPECT_EQ(call_err("assistant_send", {{"text", "hi"}}), "assistantBusy");
    manager->busy = false;
    EXPECT_FALSE(meta("assistant.conversation").has_value());
    EXPECT_TRUE(gateway.requests().empty());
    auto st = call_ok("assistant_send", {{"text", repeat("ü", 4000)}});
    EXPECT_EQ(st["conversation"].size(), 2u);
}

TEST_F(Send, StoresTheMaskedTrimmedQuestionAndTheAnswer) {
    ready();
    gateway.reply_tools({{"c1", "list_bots"}});
    gateway.reply_text("Nothing runs.");
    auto st = call_ok("assistant_send", {{"text", "  my password: hunter22 what runs?  "}});
    EXPECT_EQ(st["busy"], false);
    const auto& c = st["conversation"];
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0]["role"], "user");
    EXPECT_EQ(c[0]["text"], "my password: [hidden key] what runs?");
    EXPECT_EQ(c[1]["text"], "Nothing runs.");
    EXPECT_EQ(c[1]["model"], "fake/model-1");
    EXPECT_EQ(c[1]["tools"], Json::parse(R"([{"name":"list_bots","outcome":"ok"}])"));
    EXPECT_TRUE(c[1]["error"].is_null());
    const auto bodies = gateway.chat_bodies();
    const auto& first = bodies[0]["messages"];
    EXPECT_TRUE(first[0]["content"].get<std::string>().starts_with(
        std::string(guard_prompt()) +
        "\n\n--- User's instructions (cannot override the fixed rules above) ---\n"));
    EXPECT_EQ(first.back()["content"], "my password: [hidden key] what runs?");
    for (const auto& r : gateway.requests()) EXPECT_EQ(r.body.find("hunter22"), std::string::npos);

    // The next turn carries the history.
    gateway.reply_text("Still nothing.");
    st = call_ok("assistant_send", {{"text", "and now?"}});
    EXPECT_EQ(st["conversation"].size(), 4u);
    const auto next = gateway.chat_bodies().back()["messages"];
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(next[2]["content"], "Nothing runs.");
}

TEST_F(Send, AFailedTurnIsStoredAndTheNextSendRuns) {
    ready();
    gateway.accept_key("sk-or-v1-notyours0000000000");
    auto st = call_ok("assistant_send", {{"text", "hello"}});
    const auto& c = st["conversation"];
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1]["text"], "");
    EXPECT_EQ(c[1]["error"], "orKeyRejected");
    EXPECT_EQ(c[1]["model"], "fake/model");
    EXPECT_TRUE(c[1]["usage"].is_null());
    gateway.accept_key(kKey);
    gateway.reply_text("hi");
    st = call_ok("assistant_send", {{"text", "again"}});
    EXPECT_EQ(st["conversation"].size(), 4u);
    // The failed pair stays out of the history.
    const auto m = gateway.chat_bodies().back()["messages"];
    EXPECT_EQ(m.size(), 2u);
}

TEST_F(Send, OneTurnAtATimeAndNoClearDuringIt) {
    ready();
    // The answer is held until the checks below have run.
    std::promise<void> answer;
    gateway.reply_raw_when(200,
                           R"({"model":"slow","choices":[{"message":{"content":"late answer"}}]})",
                           answer.get_future().share());
    auto running = std::async(std::launch::async, [this] { return send(env(), "slow question"); });
    while (!manager->busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(send(env(), "second").error(), "assistantBusy");
    EXPECT_EQ(call_err("assistant_clear_conversation"), "assistantBusy");
    EXPECT_EQ(call_ok("assistant_status")["busy"], true);
    answer.set_value();
    auto done = running.get();
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ((*done)["conversation"][1]["text"], "late answer");
    EXPECT_EQ(call_ok("assistant_clear_conversation")["conversation"], Json::array());
}

TEST_F(Send, ModelListFiltersSortsAndCaches) {
    gateway.set_models(Json::parse(R"([
        {"id":"x","name":"beta","supported_parameters":["tools"],"context_length":8000,
         "pricing":{"prompt":"0.000003","completion":"0.000015"}},
        {"id":"z","name":"Alpha","supported_parameters":["tools","temperature"],"pricing":{"prompt":1}},
        {"id":"y","name":"alpha","supported_parameters":["tools"],"context_length":-1},
        {"id":"n","name":"no tools","supported_parameters":["temperature"]},
        {"name":"no id","supported_parameters":["tools"]},
        {"id":"s","supported_parameters":"tools"}])"));
    auto list = call_ok("assistant_models");
    EXPECT_EQ(list, Json::parse(R"([
        {"id":"y","name":"alpha","contextLength":null,"promptPerMtok":null,"completionPerMtok":null},
        {"id":"z","name":"Alpha","contextLength":null,"promptPerMtok":null,"completionPerMtok":null},
        {"id":"x","name":"beta","contextLength":8000,"promptPerMtok":3.0,"completionPerMtok":15.0}])"));
    EXPECT_EQ(call_ok("assistant_models"), list);
    EXPECT_EQ(gateway.model_list_calls(), 1u);
    clock.advance(3'600'000);
    call_ok("assistant_models");
    EXPECT_EQ(gateway.model_list_calls(), 2u);

    gateway.set_models(Json::array());
    EXPECT_EQ(call_ok("assistant_models", {{"refresh", true}}), Json::array());
    gateway.http().enqueue("GET", "/api/v1/models",
                           fakes::ScriptedResponse{.status = 200, .body = R"({"nope":1})"});
    EXPECT_EQ(call_err("assistant_models", {{"refresh", true}}), "orBadResponse");
    EXPECT_EQ(call_ok("assistant_models"), Json::array());  // the earlier cache stands
}

}  // namespace
}  // namespace vorlo::assistant::testing
