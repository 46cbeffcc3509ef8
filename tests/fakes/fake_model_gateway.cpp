#include "fakes/fake_model_gateway.h"

namespace vorlo::fakes {

namespace {

ScriptedResponse json_response(int status, const Json& j) {
    ScriptedResponse r;
    r.status = status;
    r.body = j.dump();
    return r;
}

Json completion(Json message, const char* finish, Json usage, int n) {
    Json choice = Json::object();
    choice["index"] = 0;
    choice["message"] = std::move(message);
    choice["finish_reason"] = finish;
    Json j = Json::object();
    j["id"] = "gen-" + std::to_string(n);
    j["object"] = "chat.completion";
    j["model"] = "fake/model-1";
    j["choices"] = Json::array({std::move(choice)});
    if (usage.is_null())
        usage = Json{{"prompt_tokens", 100}, {"completion_tokens", 20}, {"cost", 0.001}};
    j["usage"] = std::move(usage);
    return j;
}

}  // namespace

FakeModelGateway::FakeModelGateway() {
    http_.on("POST", "/api/v1/chat/completions",
             [this](const RecordedRequest& req) { return chat(req); });
    http_.on("GET", "/api/v1/models", [this](const RecordedRequest&) {
        std::lock_guard lk(mu_);
        return json_response(200, Json{{"data", models_}});
    });
}

FakeModelGateway::~FakeModelGateway() {
    http_.stop();
}

void FakeModelGateway::accept_key(std::string key) {
    std::lock_guard lk(mu_);
    key_ = std::move(key);
}

void FakeModelGateway::reply_text(std::string text, Json usage) {
    Json msg = Json::object();
    msg["role"] = "assistant";
    msg["content"] = std::move(text);
    std::lock_guard lk(mu_);
    script_.push_back(json_response(200, completion(std::move(msg), "stop", std::move(usage),
                                                    static_cast<int>(script_.size()))));
}

void FakeModelGateway::reply_tools(std::vector<FakeToolCall> calls, std::string content,
                                   Json usage) {
    Json arr = Json::array();
    for (auto& c : calls) {
        Json call = Json::object();
        call["id"] = c.id;
        call["type"] = "function";
        call["function"] = Json{{"name", c.name}, {"arguments", c.arguments}};
        arr.push_back(std::move(call));
    }
    Json msg = Json::object();
    msg["role"] = "assistant";
    msg["content"] = content.empty() ? Json(nullptr) : Json(content);
    msg["tool_calls"] = std::move(arr);
    std::lock_guard lk(mu_);
    script_.push_back(json_response(200, completion(std::move(msg), "tool_calls", std::move(usage),
                                                    static_cast<int>(script_.size()))));
}

void FakeModelGateway::reply_raw(int status, std::string body, std::chrono::milliseconds delay) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.delay = delay;
    if (!r.body.empty() && r.body[0] == '<') r.content_type = "text/html";
    std::lock_guard lk(mu_);
    script_.push_back(std::move(r));
}

void FakeModelGateway::reply_raw_when(int status, std::string body, std::shared_future<void> held) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    r.held = std::move(held);
    std::lock_guard lk(mu_);
    script_.push_back(std::move(r));
}

void FakeModelGateway::set_models(Json list) {
    std::lock_guard lk(mu_);
    models_ = std::move(list);
}

std::vector<Json> FakeModelGateway::chat_bodies() const {
    std::vector<Json> out;
    for (const auto& r : http_.requests("POST", "/api/v1/chat/completions"))
        out.push_back(Json::parse(r.body, nullptr, false));
    return out;
}

size_t FakeModelGateway::model_list_calls() const {
    return http_.count("GET", "/api/v1/models");
}

ScriptedResponse FakeModelGateway::chat(const RecordedRequest& req) {
    std::lock_guard lk(mu_);
    if (!key_.empty() && req.header("Authorization") != "Bearer " + key_)
        return json_response(
            401, Json{{"error", {{"code", 401}, {"message", "No auth credentials found"}}}});
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.contains("model") || !body.contains("messages"))
        return json_response(400, Json{{"error", {{"code", 400}, {"message", "bad request"}}}});
    if (!script_.empty()) {
        auto r = std::move(script_.front());
        script_.pop_front();
        return r;
    }
    Json msg = Json::object();
    msg["role"] = "assistant";
    msg["content"] = "ok";
    return json_response(200, completion(std::move(msg), "stop", nullptr, ++served_));
}

}  // namespace vorlo::fakes
