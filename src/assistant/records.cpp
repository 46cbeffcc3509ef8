/*
 * Builds and serialises the assistant's records. Each struct has a to_json that writes camelCase
 * keys and a read_json that asks for the same keys, so a renamed key has to change in both. A
 * ChatEntry contains the other three records, and writing one runs their converters too. The
 * readers chain their fields without a check in between; only the status from finish() reaches the
 * caller.
 */
#include "assistant/records.h"

namespace vorlo::assistant {

namespace {

// Keeps the key in the output with a null when there is no value, so an unknown cost reads as null
// and not as 0.
template <class T>
Json or_null(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// Sets only role, text and time; model, usage and error stay unset, the lists empty and truncated
// false.
ChatEntry ChatEntry::user(std::string text, uint64_t at_ms) {
    ChatEntry e;
    e.role = "user";
    e.text = std::move(text);
    e.at_ms = at_ms;
    return e;
}

void to_json(Json& j, const Usage& u) {
    j = Json::object();
    j["promptTokens"] = u.prompt_tokens;
    j["completionTokens"] = u.completion_tokens;
    j["costUsd"] = or_null(u.cost_usd);
}

void to_json(Json& j, const ToolUse& t) {
    j = Json::object();
    j["name"] = t.name;
    j["outcome"] = t.outcome;
}

void to_json(Json& j, const BotDraft& d) {
    j = Json::object();
    j["botType"] = d.bot_type;
    j["presetId"] = or_null(d.preset_id);
    j["symbol"] = or_null(d.symbol);
    j["note"] = or_null(d.note);
    j["path"] = d.path;
}

void to_json(Json& j, const ChatEntry& e) {
    j = Json::object();
    j["role"] = e.role;
    j["text"] = e.text;
    j["atMs"] = e.at_ms;
    j["model"] = or_null(e.model);
    j["usage"] = e.usage ? Json(*e.usage) : Json(nullptr);
    // Created before the loop so that an entry without tool calls still gets an empty array; with
    // the loop alone the key would be missing. The same holds for drafts.
    j["tools"] = Json::array();
    for (const auto& t : e.tools) j["tools"].push_back(t);
    j["drafts"] = Json::array();
    for (const auto& d : e.drafts) j["drafts"].push_back(d);
    j["error"] = or_null(e.error);
    j["truncated"] = e.truncated;
}

Status read_json(const json::Ctx& c, const json::Value& v, Usage& out) {
    json::ObjectReader r(c, v, "Usage");
    r.req("promptTokens", out.prompt_tokens)
        .req("completionTokens", out.completion_tokens)
        .opt("costUsd", out.cost_usd);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, ToolUse& out) {
    json::ObjectReader r(c, v, "ToolUse");
    r.req("name", out.name).req("outcome", out.outcome);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, BotDraft& out) {
    json::ObjectReader r(c, v, "BotDraft");
    r.req("botType", out.bot_type)
        .opt("presetId", out.preset_id)
        .opt("symbol", out.symbol)
        .opt("note", out.note)
        .req("path", out.path);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, ChatEntry& out) {
    json::ObjectReader r(c, v, "ChatEntry");
    r.req("role", out.role)
        .req("text", out.text)
        .req("atMs", out.at_ms)
        .opt("model", out.model)
        .opt("usage", out.usage)
        .def("tools", out.tools)
        .def("drafts", out.drafts)
        .opt("error", out.error)
        .def("truncated", out.truncated);
    return r.finish();
}

}  // namespace vorlo::assistant
