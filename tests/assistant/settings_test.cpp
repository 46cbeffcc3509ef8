#include <gtest/gtest.h>

#include "assistant/prompts.h"
#include "assistant/settings.h"
#include "fixture.h"
#include "platform/keychain.h"

namespace vorlo::assistant::testing {
namespace {

TEST(Prompts, FixedTextsHaveTheirLengths) {
    EXPECT_EQ(guard_prompt().size(), 1770u);
    EXPECT_EQ(std::count(guard_prompt().begin(), guard_prompt().end(), '\n'), 7);
    EXPECT_EQ(default_prompt().size(), 2700u + 2 * service_domain().size());
    EXPECT_EQ(std::count(default_prompt().begin(), default_prompt().end(), '\n'), 18);
    EXPECT_NE(
        default_prompt().find("Backtest runs on " + std::string(service_domain()) + " candle"),
        std::string::npos);
    const auto earlier = earlier_default_prompts();
    ASSERT_EQ(earlier.size(), 3u);
    EXPECT_EQ(earlier[0].size(), 1325u);
    EXPECT_EQ(earlier[1].size(), 1324u);
    EXPECT_EQ(earlier[2].size(), 1380u);
    EXPECT_FALSE(guard_prompt().ends_with("\n"));
    EXPECT_FALSE(default_prompt().ends_with("\n"));
}

TEST(Prompts, DefaultPromptOfThisBuild) {
    // The build's service is ovald.app unless configured otherwise.
    if (service_domain() == "ovald.app") {
        EXPECT_EQ(default_prompt().size(), 2718u);
    }
}

TEST(PromptState, SaveTrimsAndKeepsTenVersions) {
    PromptState p;
    ASSERT_TRUE(p.save("  hello \n", 1).ok());
    EXPECT_EQ(p.text, "hello");
    ASSERT_TRUE(p.save("hello", 2).ok());
    ASSERT_EQ(p.history.size(), 2u);
    EXPECT_EQ(p.history[0], (PromptVersion{2, "hello"}));
    for (uint64_t t = 3; t <= 11; ++t) ASSERT_TRUE(p.save("v" + std::to_string(t), t).ok());
    ASSERT_EQ(p.history.size(), 10u);
    EXPECT_EQ(p.history.front().saved_at_ms, 11u);
    EXPECT_EQ(p.history.back().saved_at_ms, 2u);

    EXPECT_EQ(p.save(" \n\t", 12).error(), "assistantPromptEmpty");
    EXPECT_TRUE(p.save(repeat("ş", 8000), 12).ok());
    EXPECT_EQ(p.save(repeat("ş", 8001), 13).error(), "assistantPromptTooLong|8000");
}

TEST(PromptState, RestoreAddsANewestVersion) {
    PromptState p;
    ASSERT_TRUE(p.save("one", 10).ok());
    ASSERT_TRUE(p.save("two", 20).ok());
    ASSERT_TRUE(p.restore(10, 30).ok());
    EXPECT_EQ(p.text, "one");
    ASSERT_EQ(p.history.size(), 3u);
    EXPECT_EQ(p.history[0], (PromptVersion{30, "one"}));
    EXPECT_EQ(p.history[2], (PromptVersion{10, "one"}));
    const auto before = p;
    EXPECT_EQ(p.restore(99, 40).error(), "assistantPromptUnknownVersion");
    EXPECT_EQ(p, before);
}

TEST(ApiKeyParse, FormatRules) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"sk-or-v1-abcdefghijk", true},      {"  sk-or-v1-abcdefghijk\n", true},
        {"sk-or-v1-abcdefghij", false},  // 19 bytes
        {"sk-or-v1-abc.efghijk", false},     {"sk-xx-v1-abcdefghijk", false},
        {"sk-or-" + repeat("a", 250), true}, {"sk-or-" + repeat("a", 251), false},
    };
    for (const auto& c : cases) {
        auto k = ApiKey::parse(c.text);
        EXPECT_EQ(k.ok(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(k.error(), "assistantKeyFormat");
        }
    }
}

using SettingsCommands = AssistantFixture;

TEST_F(SettingsCommands, DefaultsWithoutStoredSettings) {
    auto st = call_ok("assistant_status");
    const std::vector<std::string> keys = {
        "keyPresent",    "model", "prompt",        "promptIsDefault",
        "defaultPrompt", "guard", "promptVersion", "history",
        "conversation",  "busy",  "toolNames"};
    std::vector<std::string> got;
    for (auto it = st.begin(); it != st.end(); ++it) got.push_back(it.key());
    EXPECT_EQ(got, keys);
    EXPECT_EQ(st["keyPresent"], false);
    EXPECT_TRUE(st["model"].is_null());
    EXPECT_EQ(st["prompt"], default_prompt());
    EXPECT_EQ(st["promptIsDefault"], true);
    EXPECT_EQ(st["guard"], guard_prompt());
    EXPECT_EQ(st["promptVersion"], "assistant-v3");
    EXPECT_EQ(st["history"], Json::array());
    EXPECT_EQ(st["toolNames"], Json::parse(R"(["list_bots","open_positions","pnl_summary",
        "risk_summary","before_you_trade","draft_bot"])"));
}

TEST_F(SettingsCommands, UnreadableStoredValuesGiveDefaults) {
    for (const char* stored : {"{}", "not json", R"({"model":"a","model":"b"})"}) {
        set_meta("assistant.settings", stored);
        auto s = load_settings(place());
        EXPECT_FALSE(s.model) << stored;
        EXPECT_EQ(s.prompt.text, default_prompt());
        EXPECT_EQ(meta("assistant.settings"), stored);  // left in place until the next save
    }
}

TEST_F(SettingsCommands, EarlierDefaultIsMigratedOnLoad) {
    std::string old(earlier_default_prompts()[2]);
    std::string crlf;
    for (char c : old) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    crlf += "\r\n";
    Settings stored;
    stored.prompt.text = crlf;
    stored.prompt.history = {PromptVersion{5, "mine"}};
    set_meta("assistant.settings", Json(stored).dump());
    auto s = load_settings(place());
    EXPECT_EQ(s.prompt.text, default_prompt());
    ASSERT_EQ(s.prompt.history.size(), 1u);
    auto again = json::read_text<Settings>(*meta("assistant.settings"));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->prompt.text, default_prompt());
}

TEST_F(SettingsCommands, StoredFormIsCompactAndOrdered) {
    clock.set_now(1234);
    call_ok("assistant_set_model", {{"model", " openai/gpt-4o "}});
    call_ok("assistant_save_prompt", {{"text", " hello "}});
    EXPECT_EQ(
        *meta("assistant.settings"),
        R"({"model":"openai/gpt-4o","prompt":{"text":"hello","history":[{"savedAtMs":1234,"text":"hello"}]}})");
    auto st = call_ok("assistant_status");
    EXPECT_EQ(st["model"], "openai/gpt-4o");
    EXPECT_EQ(st["promptIsDefault"], false);

    clock.advance(1);
    call_ok("assistant_reset_prompt");
    st = call_ok("assistant_status");
    EXPECT_EQ(st["promptIsDefault"], true);
    EXPECT_EQ(st["history"][0]["text"], default_prompt());
    st = call_ok("assistant_restore_prompt", {{"savedAtMs", 1234}});
    EXPECT_EQ(st["prompt"], "hello");
    EXPECT_EQ(st["history"].size(), 3u);
}

TEST_F(SettingsCommands, Refusals) {
    EXPECT_EQ(call_err("assistant_set_model", {{"model", "has space"}}), "assistantModelInvalid");
    EXPECT_EQ(call_err("assistant_set_model", {{"model", repeat("m", 201)}}),
              "assistantModelInvalid");
    EXPECT_EQ(call_err("assistant_set_model", {{"model", "  "}}), "assistantModelInvalid");
    call_ok("assistant_set_model", {{"model", repeat("m", 200)}});
    EXPECT_EQ(call_err("assistant_save_prompt", {{"text", "\n"}}), "assistantPromptEmpty");
    EXPECT_EQ(call_err("assistant_restore_prompt", {{"savedAtMs", 7}}),
              "assistantPromptUnknownVersion");
    EXPECT_EQ(call_err("assistant_set_key", {{"key", "sk-or-short"}}), "assistantKeyFormat");
    EXPECT_FALSE(secrets.contains(keychain::service(), keychain::kOpenrouterApiKey));
}

TEST_F(SettingsCommands, KeyLivesInTheKeychainOnly) {
    auto st = call_ok("assistant_set_key", {{"key", std::string(" ") + kKey + " "}});
    EXPECT_EQ(st["keyPresent"], true);
    EXPECT_EQ(st.dump().find(kKey), std::string::npos);
    EXPECT_EQ(*secrets.get(keychain::service(), keychain::kOpenrouterApiKey), kKey);
    EXPECT_FALSE(meta("assistant.settings").has_value());

    // A stored text that is no key counts as none.
    ASSERT_TRUE(secrets.set(keychain::service(), keychain::kOpenrouterApiKey, "garbage"));
    EXPECT_EQ(call_ok("assistant_status")["keyPresent"], false);

    call_ok("assistant_set_key", {{"key", kKey}});
    EXPECT_EQ(call_ok("assistant_remove_key")["keyPresent"], false);
    EXPECT_EQ(call_ok("assistant_remove_key")["keyPresent"], false);

    secrets.set_fail_writes(true);
    EXPECT_EQ(call_err("assistant_set_key", {{"key", kKey}}), "assistantKeychainFailed");
}

TEST_F(SettingsCommands, KeysPageOpensInTheBrowser) {
    EXPECT_TRUE(call_ok("assistant_open_keys_page").is_null());
    ASSERT_EQ(opener.opened().size(), 1u);
    EXPECT_TRUE(opener.opened()[0].starts_with("https://"));
    opener.fail_with("no browser");
    EXPECT_EQ(call_err("assistant_open_keys_page"), "linkOpenFailed");
}

TEST_F(SettingsCommands, NoDataDirectory) {
    DataDir none{Err{"appDataDirUnavailable"}};
    Place p{none, store};
    EXPECT_EQ(save_settings(p, Settings{}).error(), "appDataDirUnavailable");
    EXPECT_EQ(load_settings(p), Settings{});
}

}  // namespace
}  // namespace vorlo::assistant::testing
