#pragma once
// The assistant's managed state: one turn at a time for the whole
// application, the settings lock, the model-list cache and the gateway.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "assistant/openrouter.h"
#include "assistant/prompts.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::assistant {

inline constexpr uint64_t kModelsMaxAgeMs = 3'600'000;

struct ModelInfo {
    std::string id;
    std::string name;
    std::optional<uint64_t> context_length;
    std::optional<double> prompt_per_mtok;
    std::optional<double> completion_per_mtok;
};
void to_json(Json& j, const ModelInfo& m);

// The gateway's model list: the models that can call tools, sorted by name.
Result<std::vector<ModelInfo>> parse_models(const Json& reply);

class AssistantManager {
  public:
    // `transport` is for tests; none: the process's gateway client.
    explicit AssistantManager(std::string gateway_base = std::string(kGatewayBase),
                              http::Transport* transport = nullptr);

    const std::string& base() const { return base_; }
    http::Transport& transport();
    openrouter::Chat& chat();

    std::atomic<bool> busy{false};
    // Settings are loaded, changed and stored under it, so no change is lost.
    std::mutex settings_mu;
    std::mutex models_mu;
    std::optional<std::pair<uint64_t, std::vector<ModelInfo>>> models;

  private:
    std::string base_;
    http::Transport* transport_;
    std::once_flag chat_once_;
    std::unique_ptr<openrouter::OpenRouter> chat_;
};

// Holds the busy flag from a successful admission until it goes.
class Admission {
  public:
    static std::optional<Admission> take(std::atomic<bool>& busy) {
        if (busy.exchange(true)) return std::nullopt;
        return Admission(busy);
    }
    Admission(Admission&& o) noexcept : busy_(std::exchange(o.busy_, nullptr)) {}
    Admission& operator=(Admission&&) = delete;
    ~Admission() { release(); }
    void release() {
        if (busy_) busy_->store(false);
        busy_ = nullptr;
    }

  private:
    explicit Admission(std::atomic<bool>& b) : busy_(&b) {}
    std::atomic<bool>* busy_;
};

}  // namespace vorlo::assistant
