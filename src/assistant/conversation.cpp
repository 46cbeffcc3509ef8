/*
 * Stores the conversation as one JSON text under a single key, so a save replaces the whole list.
 * Both loading and saving pass entries through the secret masking, which also cleans text stored
 * before a masking rule existed. The history for the model is picked separately: failed exchanges
 * stay in the record but are left out of the request.
 */
#include "assistant/conversation.h"

#include "assistant/redact.h"

namespace vorlo::assistant {

// A missing directory, an absent key, a failed read and unreadable JSON all give an empty list;
// the caller cannot tell them apart.
std::vector<ChatEntry> load_conversation(const Place& place) {
    auto d = dir(place.data_dir);
    if (!d) return {};
    auto v = place.store.get_meta(*d, std::string(kConversationKey));
    if (!v || !*v) return {};
    auto read = json::read_text<std::vector<ChatEntry>>(**v);
    if (!read) return {};
    auto entries = std::move(*read);
    // The write-back is best effort: the returned entries are masked even if it fails.
    if (mask_conversation(entries)) (void)save_conversation(place, entries);
    return entries;
}

Status save_conversation(const Place& place, const std::vector<ChatEntry>& entries) {
    auto copy = entries;
    mask_conversation(copy);
    std::string text;
    // dump() throws on text that is not valid UTF-8; the stored value then stays as it was.
    try {
        Json arr = Json::array();
        for (const auto& e : copy) arr.push_back(e);
        text = arr.dump();
    } catch (const std::exception&) {
        return Err{"storeWriteFailed"};
    }
    VORLO_ASSIGN_OR_RETURN(auto d, dir(place.data_dir));
    return place.store.set_meta(d, std::string(kConversationKey), text);
}

void append(std::vector<ChatEntry>& list, std::vector<ChatEntry> entries) {
    for (auto& e : entries) list.push_back(std::move(e));
    // The oldest entries go first: with 203 entries, the first 3 are erased.
    if (list.size() > kConversationCap)
        list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - kConversationCap));
}

bool mask_conversation(std::vector<ChatEntry>& entries) {
    bool changed = false;
    for (auto& e : entries) {
        auto masked = redact::mask_secrets(e.text);
        if (masked != e.text) {
            e.text = std::move(masked);
            changed = true;
        }
    }
    return changed;
}

Json context(const std::vector<ChatEntry>& entries) {
    std::vector<const ChatEntry*> usable;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        if (e.error || e.text.empty()) continue;
        // A question directly followed by an error entry got no answer, so it is skipped along
        // with the error.
        if (e.role == "user" && i + 1 < entries.size() && entries[i + 1].error) continue;
        usable.push_back(&e);
    }
    // With 23 usable entries, from is 3 and the last 20 are sent.
    const size_t from = usable.size() > kContextLimit ? usable.size() - kContextLimit : 0;
    Json out = Json::array();
    for (size_t i = from; i < usable.size(); ++i) {
        Json m = Json::object();
        m["role"] = usable[i]->role;
        m["content"] = usable[i]->text;
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace vorlo::assistant
