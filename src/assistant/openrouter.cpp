/*
 * Runs one turn as a loop of requests: each reply either holds the final text or asks for tools,
 * whose results are added to the messages for the next request. The gateway keeps no state for the
 * loop, so every request carries the full message list again. HTTP failures and errors inside a
 * successful reply are turned into the same short codes. Usage, tool records and drafts build up
 * over the loop and are returned only if no request fails.
 */
#include "assistant/openrouter.h"

#include <mutex>

#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::assistant::openrouter {

namespace {

constexpr std::string_view kTitle = "vorlo bot";

Json message(std::string_view role, std::string_view content) {
    Json m = Json::object();
    m["role"] = role;
    m["content"] = content;
    return m;
}

// Accepts both integer forms of a JSON number; a negative value, a fraction such as 12.5 or a
// string gives nothing.
std::optional<uint64_t> non_negative(const Json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    if (v.is_number_integer() && v.get<int64_t>() >= 0)
        return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

// The result points into root, so it is valid only while root lives unchanged. A missing path
// gives null instead of an exception.
const Json* pointer(const Json& root, std::string_view p) {
    try {
        auto ptr = Json::json_pointer(std::string(p));
        if (!root.contains(ptr)) return nullptr;
        return &root.at(ptr);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace

Result<Json> OpenRouter::complete(const ApiKey& key, const Json& body) {
    http::Request req;
    req.method = "POST";
    req.url = base_ + "/chat/completions";
    // The key goes only over TLS (or to a loopback test server).
    if (!http::credential_safe_url(req.url)) return Err{"orUnavailable"};
    std::string bearer = "Bearer ";
    bearer.append(key.text());
    // Authorization must stay the first header: the wipe after sending clears headers.front().
    req.headers.emplace_back("Authorization", std::move(bearer));
    req.headers.emplace_back("X-Title", std::string(kTitle));
    req.headers.emplace_back("X-OpenRouter-Title", std::string(kTitle));
    req.headers.emplace_back("Content-Type", "application/json");
    // Invalid UTF-8 is replaced in the output; the default handler would throw.
    req.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto out = client_.send(req);
    // Both wipes come before the result is looked at, so a failed send clears these strings too.
    wipe_std_string(req.headers.front().second);
    wipe_std_string(req.body);
    if (!out) return Err{"orUnavailable"};
    const auto& resp = out.response();
    // The body is parsed before the status is checked, so a 502 with an HTML page gives
    // orBadResponse, while a 502 with a JSON body gives the orHttp code.
    Json reply = Json::parse(resp.body, nullptr, false);
    if (reply.is_discarded()) return Err{"orBadResponse"};
    if (resp.status < 200 || resp.status > 299)
        return Err{status_code(static_cast<uint16_t>(resp.status))};
    return reply;
}

std::string status_code(uint16_t status) {
    switch (status) {
        case 401:
            return "orKeyRejected";
        case 402:
            return "orNoCredits";
        case 403:
            return "orForbidden";
        case 408:
        case 504:
            return "orTimeout";
        case 429:
            return "orRateLimited";
        default:
            // Other statuses keep their number in the code, so the caller can still show which one
            // came back.
            return err_code("orHttp", std::to_string(status));
    }
}

// Adds to the totals, so it is called once per reply. Two replies with 1200 and 1500 prompt tokens
// give 2700. A missing or malformed count adds nothing.
void add_usage(Usage& usage, const Json& reply) {
    if (!reply.is_object() || !reply.contains("usage")) return;
    const auto& u = reply["usage"];
    if (!u.is_object()) return;
    if (auto it = u.find("prompt_tokens"); it != u.end())
        usage.prompt_tokens += non_negative(*it).value_or(0);
    if (auto it = u.find("completion_tokens"); it != u.end())
        usage.completion_tokens += non_negative(*it).value_or(0);
    // The cost stays unset until a reply reports one, which keeps an unknown cost apart from a
    // cost of zero.
    if (auto it = u.find("cost"); it != u.end() && it->is_number())
        usage.cost_usd = usage.cost_usd.value_or(0.0) + it->get<double>();
}

// `history` must not already contain `user`, which is added last; otherwise the model would see
// the question twice. The first failed request ends the turn with its error, and the text, tool
// records and drafts gathered so far are dropped.
Result<TurnResult> run_turn(Chat& chat, const Json& history, const ApiKey& key,
                            tools::ToolData& data, const std::string& model,
                            const std::string& system, const std::string& user) {
    Json messages = Json::array();
    messages.push_back(message("system", system));
    for (const auto& m : history) messages.push_back(m);
    messages.push_back(message("user", user));

    TurnResult out;
    out.model = model;
    for (int request = 1; request <= kMaxRequests; ++request) {
        Json body = Json::object();
        body["model"] = model;
        body["messages"] = messages;
        body["max_tokens"] = kMaxTokens;
        // Tools are offered in requests 1 to 5. The sixth goes without them, which pushes the
        // model to answer from the results it has.
        if (request < kMaxRequests) {
            body["tools"] = tools::definitions();
            body["tool_choice"] = "auto";
        }
        VORLO_ASSIGN_OR_RETURN(auto reply, chat.complete(key, body));
        add_usage(out.usage, reply);
        // The gateway may name another model than the one asked for; the last one named is
        // reported.
        if (reply.is_object() && reply.contains("model") && reply["model"].is_string())
            out.model = reply["model"].get<std::string>();
        if (reply.is_object() && reply.contains("error")) {
            const Json* code = pointer(reply, "/error/code");
            if (code) {
                // The code is reduced to 16 bits for status_code(): 429 gives orRateLimited, and
                // 65965 also becomes 429. A remainder of 0 is no status and falls through to
                // orBadResponse.
                if (auto n = non_negative(*code); n && *n % 65536 != 0)
                    return Err{status_code(static_cast<uint16_t>(*n % 65536))};
            }
            return Err{"orBadResponse"};
        }
        const Json* msg = pointer(reply, "/choices/0/message");
        if (!msg) return Err{"orBadResponse"};
        const Json* calls = nullptr;
        std::optional<std::string> content;
        if (msg->is_object()) {
            // calls points into reply, which lives until the end of this pass of the loop.
            if (auto it = msg->find("tool_calls"); it != msg->end() && it->is_array()) calls = &*it;
            if (auto it = msg->find("content");
                it != msg->end() && it->is_string() && !it->get<std::string>().empty())
                content = it->get<std::string>();
        }
        // No tool calls means the turn is done, even when the text is empty.
        if (!calls || calls->empty()) {
            out.text = content.value_or("");
            return out;
        }
        Json assistant = Json::object();
        assistant["role"] = "assistant";
        assistant["content"] = content ? Json(*content) : Json(nullptr);
        // The calls are sent back unchanged, ahead of their results, so that each tool message's
        // id refers to a call the model can see.
        assistant["tool_calls"] = *calls;
        messages.push_back(std::move(assistant));
        for (const auto& call : *calls) {
            std::string id;
            std::string name;
            // Missing or non-string arguments become an empty object, so a tool without parameters
            // still runs.
            std::string arguments = "{}";
            if (call.is_object() && call.contains("id") && call["id"].is_string())
                id = call["id"].get<std::string>();
            if (const Json* n = pointer(call, "/function/name"); n && n->is_string())
                name = n->get<std::string>();
            if (const Json* a = pointer(call, "/function/arguments"); a && a->is_string())
                arguments = a->get<std::string>();
            auto outcome = tools::dispatch(name, arguments, data);
            // Only the record is cut to 64 code points; dispatch() gets the full name.
            out.tools.push_back(ToolUse{std::string(first_codepoints(name, 64)), outcome.label()});
            if (const auto* d = outcome.draft()) out.drafts.push_back(*d);
            Json tool_msg = Json::object();
            tool_msg["role"] = "tool";
            tool_msg["tool_call_id"] = id;
            tool_msg["content"] = outcome.content();
            // Each call gets a tool message, even a malformed one, so no call is left without a
            // result.
            messages.push_back(std::move(tool_msg));
        }
        // Reached only if the model asks for tools in the last request as well. The turn then
        // succeeds with empty text, but keeps its tool records and drafts.
        if (request == kMaxRequests) out.truncated = true;
    }
    return out;
}

http::Client& client() {
    // A static local is initialised once even when threads race for it. The timeout counts per
    // request, so six slow requests can take up to 540 s in all.
    static http::Client c(http::ClientOptions{.total_timeout = kTimeout});
    return c;
}

}  // namespace vorlo::assistant::openrouter
