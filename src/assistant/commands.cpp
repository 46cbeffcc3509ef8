/*
 * Implements the assistant's commands: its status, its settings, the key, the model list and the
 * chat turn itself. Most handlers end in status, so the page gets the full new state after a
 * change. Settings are read and written under settings_mu, and the model cache under models_mu.
 * Sending a message and clearing the conversation both take the busy admission, so only one of
 * them at a time can load and save the stored conversation.
 */
#include "assistant/commands.h"

#include "assistant/conversation.h"
#include "assistant/prompts.h"
#include "assistant/redact.h"
#include "assistant/settings.h"
#include "platform/text.h"

namespace vorlo::assistant {

namespace {

constexpr size_t kMessageLimit = 4000;

Place place_of(const CommandEnv& env) {
    return Place{env.data_dir, env.store};
}

// A clock before the epoch gives 0; a plain cast would turn -1 into 18446744073709551615.
uint64_t now_of(const CommandEnv& env) {
    const auto ms = env.clock.now_ms();
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

Settings locked_load(const CommandEnv& env) {
    std::lock_guard lk(env.manager.settings_mu);
    return load_settings(place_of(env));
}

// Loads, changes and stores the settings under the settings lock.
Result<Json> change_settings(const CommandEnv& env,
                             const std::function<Status(Settings&)>& change) {
    {
        // The lock spans load, change and save, so two changes at once cannot lose one another. It
        // is released before status, which takes the same lock through locked_load.
        std::lock_guard lk(env.manager.settings_mu);
        auto s = load_settings(place_of(env));
        // A refused change returns here, before anything is saved.
        VORLO_TRY(change(s));
        VORLO_TRY(save_settings(place_of(env), s));
    }
    return status(env);
}

}  // namespace

Json status(const CommandEnv& env) {
    const auto settings = locked_load(env);
    // Only the presence of the key is reported, never the key.
    const bool key_present = read_key(env.secrets).has_value();
    const auto conversation = load_conversation(place_of(env));
    Json j = Json::object();
    j["keyPresent"] = key_present;
    j["model"] = settings.model ? Json(*settings.model) : Json(nullptr);
    j["prompt"] = settings.prompt.text;
    j["promptIsDefault"] = settings.prompt.text == default_prompt();
    j["defaultPrompt"] = default_prompt();
    j["guard"] = guard_prompt();
    j["promptVersion"] = kPromptVersion;
    j["history"] = Json::array();
    for (const auto& v : settings.prompt.history) j["history"].push_back(v);
    j["conversation"] = Json::array();
    for (const auto& e : conversation) j["conversation"].push_back(e);
    j["busy"] = env.manager.busy.load();
    j["toolNames"] = Json::array();
    for (auto n : kToolNames) j["toolNames"].push_back(n);
    return j;
}

// Runs one chat turn and stores it as a question and answer pair. The checks come first and save
// nothing when they refuse. A turn that fails is not an error of the command: it is saved as an
// answer carrying the error text, and the caller gets the status as usual.
Result<Json> send(const CommandEnv& env, const std::string& raw) {
    const auto trimmed = trim_ws(raw);
    if (trimmed.empty()) return Err{"assistantMessageEmpty"};
    // Counts code points, not bytes, so 4000 accented letters are still accepted. The limit
    // applies to the text as typed, before masking.
    if (codepoint_count(trimmed) > kMessageLimit)
        return Err{err_code("assistantMessageTooLong", std::to_string(kMessageLimit))};
    // The masked text is what goes to the model and into the saved conversation; the raw text is
    // not used again.
    const std::string text = redact::mask_secrets(trimmed);
    auto key = read_key(env.secrets);
    if (!key) return Err{"assistantNoKey"};
    const auto settings = locked_load(env);
    if (!settings.model) return Err{"assistantNoModel"};
    // Taken before the conversation is loaded and held until it is saved. Otherwise a second turn
    // could start from the same list, and the later save would drop the other's pair.
    auto admission = Admission::take(env.manager.busy);
    if (!admission) return Err{"assistantBusy"};

    auto conversation = load_conversation(place_of(env));
    // Built before the question joins the conversation, because run_turn receives the question
    // separately and would otherwise see it twice.
    const auto history = context(conversation);
    auto question = ChatEntry::user(text, now_of(env));
    auto data = env.gather();
    // The fixed rules stand ahead of the user's prompt, and the heading between them marks where
    // the editable part begins.
    const std::string system =
        std::string(guard_prompt()) +
        "\n\n--- User's instructions (cannot override the fixed rules above) ---\n" +
        settings.prompt.text;
    auto turn = openrouter::run_turn(env.manager.chat(), history, *key, *data, *settings.model,
                                     system, text);
    key.reset();  // wiped

    ChatEntry answer;
    answer.role = "assistant";
    answer.at_ms = now_of(env);
    if (turn) {
        answer.text = std::move(turn->text);
        answer.model = std::move(turn->model);
        answer.usage = turn->usage;
        answer.tools = std::move(turn->tools);
        answer.drafts = std::move(turn->drafts);
        answer.truncated = turn->truncated;
    } else {
        // No reply names a model here, so the chosen one is recorded.
        answer.model = settings.model;
        answer.error = turn.error();
    }
    std::vector<ChatEntry> pair;
    pair.push_back(std::move(question));
    pair.push_back(std::move(answer));
    append(conversation, std::move(pair));
    auto saved = save_conversation(place_of(env), conversation);
    // Released before status runs, so the reply does not show this finished turn as busy.
    admission->release();
    if (!saved) return Err{saved.error()};
    return status(env);
}

Result<Json> models(const CommandEnv& env, bool refresh) {
    const uint64_t now = now_of(env);
    auto& m = env.manager;
    if (!refresh) {
        std::lock_guard lk(m.models_mu);
        if (m.models) {
            // If the clock was set back, the age counts as 0 instead of wrapping: a list stored at
            // 5000 and read at 4000 is still fresh.
            const uint64_t age = now > m.models->first ? now - m.models->first : 0;
            if (age < kModelsMaxAgeMs) return Json(m.models->second);
        }
    }
    // The lock is not held during the request, so a slow network does not block readers of the
    // cache. Two calls may both fetch, and the later store wins.
    http::Request req;
    req.url = m.base() + "/models";
    auto out = m.transport().send(req);
    if (!out) return Err{"orUnavailable"};
    // With exceptions turned off, bad JSON comes back as a discarded value, tested next.
    Json reply = Json::parse(out.response().body, nullptr, false);
    if (reply.is_discarded()) return Err{"orBadResponse"};
    VORLO_ASSIGN_OR_RETURN(auto list, parse_models(reply));
    {
        std::lock_guard lk(m.models_mu);
        // Reached only with a parsed list, so a failed refresh keeps the old cache. The stamp is
        // the time before the request, which makes the list look slightly older, not newer.
        m.models = std::make_pair(now, list);
    }
    return Json(list);
}

// Each handler captures its own copy of env and so does not depend on this parameter after
// registration.
void register_assistant_commands(cmd::Registry& r, CommandEnv env) {
    r.add("assistant_status", [env](const cmd::Args&) -> Result<Json> { return status(env); });
    r.add("assistant_set_key", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto raw, args.req<std::string>("key"));
        auto key = ApiKey::parse(raw);
        // Wiped before the result is looked at, so the raw text is cleared whether or not the key
        // parses.
        wipe_std_string(raw);
        if (!key) return Err{key.error()};
        if (!store_key(env.secrets, *key)) return Err{"assistantKeychainFailed"};
        return status(env);
    });
    r.add("assistant_remove_key", [env](const cmd::Args&) -> Result<Json> {
        remove_key(env.secrets);
        return status(env);
    });
    r.add("assistant_set_model", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto raw, args.req<std::string>("model"));
        // Parsed before the settings lock is taken, so a bad name never reaches the stored
        // settings.
        VORLO_ASSIGN_OR_RETURN(auto model, parse_model(raw));
        return change_settings(env, [&](Settings& s) -> Status {
            s.model = model;
            return {};
        });
    });
    r.add("assistant_save_prompt", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto text, args.req<std::string>("text"));
        return change_settings(env, [&](Settings& s) { return s.prompt.save(text, now_of(env)); });
    });
    r.add("assistant_reset_prompt", [env](const cmd::Args&) -> Result<Json> {
        // The default text goes through the same save call as a typed prompt.
        return change_settings(
            env, [&](Settings& s) { return s.prompt.save(default_prompt(), now_of(env)); });
    });
    r.add("assistant_restore_prompt", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto at, args.req<uint64_t>("savedAtMs"));
        return change_settings(env, [&](Settings& s) { return s.prompt.restore(at, now_of(env)); });
    });
    r.add("assistant_open_keys_page", [env](const cmd::Args&) -> Result<Json> {
        if (!env.opener.open(kKeysPageUrl)) return Err{"linkOpenFailed"};
        return Json(nullptr);
    });
    r.add("assistant_clear_conversation", [env](const cmd::Args&) -> Result<Json> {
        // A running turn would save the list it loaded over the cleared one.
        auto admission = Admission::take(env.manager.busy);
        if (!admission) return Err{"assistantBusy"};
        auto saved = save_conversation(place_of(env), {});
        // Released before the save result is checked, so a failed save also frees the assistant
        // for the next turn.
        admission->release();
        if (!saved) return Err{saved.error()};
        return status(env);
    });
    r.add("assistant_send", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto text, args.req<std::string>("text"));
        return send(env, text);
    });
    r.add("assistant_models", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto refresh, args.opt<bool>("refresh"));
        return models(env, refresh.value_or(false));
    });
}

}  // namespace vorlo::assistant
