// The notes queue: at most 50 notes, a bot's repeat of its last key dropped
// (except "cycleClosed") until the key is cleared.
#include <algorithm>

#include "bot/strategy/manager/registry.h"

namespace vorlo::bot::strategy {

void StrategyManager::note(const std::string& bot_id, const std::string& symbol,
                           const std::string& key, std::optional<std::string> detail,
                           uint64_t at_ms) {
    std::lock_guard lock(mu_);
    if (!bot_id.empty()) {
        auto it = in_.last_note.find(bot_id);
        if (key != "cycleClosed" && it != in_.last_note.end() && it->second == key) return;
        in_.last_note.insert_or_assign(bot_id, key);
    }
    if (in_.notes.size() >= kNoteCapacity) in_.notes.pop_front();
    in_.notes.push_back(model::StrategyNote{.at_ms = at_ms,
                                            .bot_id = bot_id,
                                            .symbol = symbol,
                                            .key = key,
                                            .detail = std::move(detail)});
}

std::vector<model::StrategyNote> StrategyManager::notes() const {
    std::lock_guard lock(mu_);
    return {in_.notes.begin(), in_.notes.end()};
}

void StrategyManager::retract_note(const std::string& bot_id,
                                   const std::vector<std::string>& keys) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(in_.notes.rbegin(), in_.notes.rend(),
                           [&](const model::StrategyNote& n) { return n.bot_id == bot_id; });
    if (it == in_.notes.rend()) return;
    if (std::find(keys.begin(), keys.end(), it->key) == keys.end()) return;
    in_.notes.erase(std::next(it).base());
    in_.last_note.erase(bot_id);
}

void StrategyManager::drop_lapsed_refusals() {
    if (!resume_check_) return;
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mu_);
        ids.assign(in_.resume_refused.begin(), in_.resume_refused.end());
    }
    for (const auto& id : ids) {
        // The check reads other managers: outside the mutex.
        auto held = resume_refused_bot(id);
        if (!held) continue;
        auto now = resume_check_(*held);
        std::lock_guard lock(mu_);
        if (!in_.resume_refused.contains(id)) continue;
        if (now) {
            // Still refused, perhaps for another reason than at start: the
            // note and the pause name the one that holds now.
            in_.paused.insert_or_assign(id, now->substr(0, now->find('|')));
            for (auto& n : in_.notes)
                if (n.bot_id == id && n.key == "resumeRefused") n.detail = *now;
            continue;
        }
        in_.resume_refused.erase(id);
        in_.paused.erase(id);
        std::erase_if(in_.notes, [&](const model::StrategyNote& n) {
            return n.bot_id == id && n.key == "resumeRefused";
        });
        if (auto it = in_.last_note.find(id);
            it != in_.last_note.end() && it->second == "resumeRefused")
            in_.last_note.erase(it);
    }
}

void StrategyManager::clear_last_note(const std::string& bot_id) {
    std::lock_guard lock(mu_);
    in_.last_note.erase(bot_id);
}

}  // namespace vorlo::bot::strategy
