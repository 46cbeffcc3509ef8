#pragma once
// One chat turn with the model gateway: the request loop that lets the model
// call its tools for up to six requests, the gateway's error codes and the
// turn's token and cost totals. Nothing here logs a body or a header.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/records.h"
#include "assistant/settings.h"
#include "assistant/tools.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::assistant::openrouter {

inline constexpr std::chrono::milliseconds kTimeout{90'000};
inline constexpr int kMaxRequests = 6;
inline constexpr int kMaxTokens = 1500;

class Chat {
  public:
    virtual ~Chat() = default;
    virtual Result<Json> complete(const ApiKey& key, const Json& body) = 0;
};

class OpenRouter final : public Chat {
  public:
    OpenRouter(std::string base, http::Transport& client)
        : base_(std::move(base)), client_(client) {}
    Result<Json> complete(const ApiKey& key, const Json& body) override;

  private:
    std::string base_;
    http::Transport& client_;
};

struct TurnResult {
    Usage usage;
    std::string text;
    std::string model;
    std::vector<ToolUse> tools;
    std::vector<BotDraft> drafts;
    bool truncated = false;
};

Result<TurnResult> run_turn(Chat& chat, const Json& history, const ApiKey& key,
                            tools::ToolData& data, const std::string& model,
                            const std::string& system, const std::string& user);

std::string status_code(uint16_t status);
void add_usage(Usage& usage, const Json& reply);

// The process's one gateway client (90 s per request), made on first use.
http::Client& client();

}  // namespace vorlo::assistant::openrouter
