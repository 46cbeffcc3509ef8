#pragma once
// The fixed texts that steer the model: the guard prompt no user prompt can
// override, the default user prompt, and the earlier defaults that a prompt
// the user never changed is recognised by.
#include <array>
#include <span>
#include <string>
#include <string_view>

namespace vorlo::assistant {

inline constexpr std::string_view kPromptVersion = "assistant-v3";
inline constexpr size_t kPromptLimit = 8000;  // characters, after trimming
inline constexpr size_t kHistoryLimit = 10;
inline constexpr std::array<std::string_view, 6> kToolNames = {
    "list_bots", "open_positions", "pnl_summary", "risk_summary", "before_you_trade", "draft_bot"};
// The gateway's key prefix; its first two letters also mark pasted keys.
inline constexpr std::string_view kKeyPrefix = "sk-or-";
inline constexpr std::string_view kKeysPageUrl = "https://openrouter.ai/settings/keys";
inline constexpr std::string_view kGatewayBase = "https://openrouter.ai/api/v1";

// The product web service's host name, from the build's service base.
std::string_view service_domain();
std::string_view guard_prompt();
const std::string& default_prompt();
std::span<const std::string_view> earlier_default_prompts();

}  // namespace vorlo::assistant
