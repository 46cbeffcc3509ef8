#pragma once
// The assistant's stored records: the token and cost totals of a turn, the
// tool calls it made, the bot drafts it produced and one conversation entry.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::assistant {

struct Usage {
    uint64_t prompt_tokens = 0;
    uint64_t completion_tokens = 0;
    std::optional<double> cost_usd;
    bool operator==(const Usage&) const = default;
};

struct ToolUse {
    std::string name;
    std::string outcome;  // "ok", "draft" or the refusal's code
    bool operator==(const ToolUse&) const = default;
};

// A bot configuration the page's new-bot form opens pre-filled.
struct BotDraft {
    std::string bot_type;  // "dca" or "grid"
    std::optional<std::string> preset_id;
    std::optional<std::string> symbol;
    std::optional<std::string> note;
    std::string path;
    bool operator==(const BotDraft&) const = default;
};

struct ChatEntry {
    std::string role;  // "user" or "assistant"
    std::string text;
    uint64_t at_ms = 0;
    std::optional<std::string> model;
    std::optional<Usage> usage;
    std::vector<ToolUse> tools;
    std::vector<BotDraft> drafts;
    std::optional<std::string> error;
    bool truncated = false;

    static ChatEntry user(std::string text, uint64_t at_ms);
    bool operator==(const ChatEntry&) const = default;
};

void to_json(Json& j, const Usage& u);
void to_json(Json& j, const ToolUse& t);
void to_json(Json& j, const BotDraft& d);
void to_json(Json& j, const ChatEntry& e);
Status read_json(const json::Ctx& c, const json::Value& v, Usage& out);
Status read_json(const json::Ctx& c, const json::Value& v, ToolUse& out);
Status read_json(const json::Ctx& c, const json::Value& v, BotDraft& out);
Status read_json(const json::Ctx& c, const json::Value& v, ChatEntry& out);

}  // namespace vorlo::assistant
