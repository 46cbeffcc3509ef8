#pragma once
// The one stored conversation: entries oldest first, masked, at most 200,
// and the history that goes with the next turn.
#include <string_view>
#include <vector>

#include "assistant/records.h"
#include "assistant/settings.h"

namespace vorlo::assistant {

inline constexpr std::string_view kConversationKey = "assistant.conversation";
inline constexpr size_t kConversationCap = 200;
inline constexpr size_t kContextLimit = 20;

std::vector<ChatEntry> load_conversation(const Place& place);
Status save_conversation(const Place& place, const std::vector<ChatEntry>& entries);
void append(std::vector<ChatEntry>& list, std::vector<ChatEntry> entries);
bool mask_conversation(std::vector<ChatEntry>& entries);
// The chat messages of the history: the last usable entries.
Json context(const std::vector<ChatEntry>& entries);

}  // namespace vorlo::assistant
