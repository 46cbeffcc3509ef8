#pragma once
// The model gateway's chat-completions API on a FakeHttpServer: POST
// "/chat/completions" answers from a script of replies (text, tool calls,
// gateway errors, HTTP errors, slow answers), refusing a wrong bearer key
// with 401; GET "/models" lists models. Every request is recorded so tests
// can check what left the app.
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_http.h"
#include "platform/json.h"

namespace vorlo::fakes {

struct FakeToolCall {
    std::string id;
    std::string name;
    std::string arguments = "{}";
};

class FakeModelGateway {
  public:
    FakeModelGateway();
    ~FakeModelGateway();
    FakeModelGateway(const FakeModelGateway&) = delete;
    FakeModelGateway& operator=(const FakeModelGateway&) = delete;

    // The API base, as the app's gateway base ("/chat/completions" under it).
    std::string base_url() const { return http_.base_url() + "/api/v1"; }
    FakeHttpServer& http() { return http_; }

    // Only this bearer key is accepted; others get 401 with a JSON error.
    void accept_key(std::string key);
    // The next replies, in order; when the script runs out, a plain text.
    void reply_text(std::string text, Json usage = nullptr);
    void reply_tools(std::vector<FakeToolCall> calls, std::string content = {},
                     Json usage = nullptr);
    // Any body with any status (error replies, odd shapes).
    void reply_raw(int status, std::string body,
                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // As reply_raw, answered once `held` is ready.
    void reply_raw_when(int status, std::string body, std::shared_future<void> held);
    void set_models(Json list);

    // Parsed bodies of every chat request received, in order.
    std::vector<Json> chat_bodies() const;
    // Every request as received (bodies and headers).
    std::vector<RecordedRequest> requests() const { return http_.requests(); }
    size_t model_list_calls() const;

  private:
    ScriptedResponse chat(const RecordedRequest& req);

    FakeHttpServer http_;
    mutable std::mutex mu_;
    std::string key_;
    std::deque<ScriptedResponse> script_;
    Json models_ = Json::array();
    int served_ = 0;
};

}  // namespace vorlo::fakes
