/*
 * Remembers, per bot kind, which signals were judged and which reasons were noted, so repeated
 * checks do not act twice. judge() and note_once() answer true only on the first sight of an entry
 * and push out the oldest when the queue is full. clear_settings_verdicts() undoes part of both
 * queues, so signals refused because of settings can be judged again.
 */
#include "bot/manager/judged.h"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace vorlo::bot {

namespace {

constexpr std::array<std::string_view, 11> kSettingsVerdicts{"tooOld",
                                                             "comboFiltered",
                                                             "symbolFiltered",
                                                             "engineFiltered",
                                                             "belowConfidence",
                                                             "tpCustomInvalid",
                                                             "tpNotBeyondFill",
                                                             "spotOnlyExchange",
                                                             "directionFiltered",
                                                             "sizingInvalidStop",
                                                             "liveStopBeyondLiquidation"};

}  // namespace

bool is_settings_verdict(std::string_view code) {
    return std::find(kSettingsVerdicts.begin(), kSettingsVerdicts.end(), code) !=
           kSettingsVerdicts.end();
}

// A repeated id keeps its first verdict; the new one is discarded. An id that was pushed out
// counts as new: once 2,000 are held, the next new id drops the oldest, which could then be judged
// again.
bool JudgeLedger::judge(model::BotKind kind, const std::string& id,
                        std::optional<std::string> verdict) {
    auto& q = judged_[kind];
    for (const auto& e : q)
        if (e.first == id) return false;
    while (q.size() >= kJudgedPerKind) q.pop_front();
    q.emplace_back(id, std::move(verdict));
    return true;
}

bool JudgeLedger::note_once(model::BotKind kind, const std::string& id, const std::string& code) {
    // The pair is the key, so one signal can be noted once for each different reason.
    auto& q = notes_[kind];
    for (const auto& e : q)
        if (e.first == id && e.second == code) return false;
    while (q.size() >= kNotesPerKind) q.pop_front();
    q.emplace_back(id, code);
    return true;
}

size_t JudgeLedger::clear_settings_verdicts(model::BotKind kind) {
    auto it = judged_.find(kind);
    if (it == judged_.end()) return 0;
    std::set<std::string> removed;
    auto& q = it->second;
    const size_t before = q.size();
    std::erase_if(q, [&](const auto& e) {
        // Entries without a verdict stay judged. The id is copied before the entry goes, because
        // its notes are looked up afterwards.
        if (e.second && is_settings_verdict(*e.second)) {
            removed.insert(e.first);
            return true;
        }
        return false;
    });
    if (!removed.empty()) {
        if (auto n = notes_.find(kind); n != notes_.end())
            std::erase_if(n->second, [&](const auto& e) { return removed.count(e.first) > 0; });
    }
    return before - q.size();
}

bool JudgeLedger::judged(model::BotKind kind, const std::string& id) const {
    auto it = judged_.find(kind);
    if (it == judged_.end()) return false;
    for (const auto& e : it->second)
        if (e.first == id) return true;
    return false;
}

}  // namespace vorlo::bot
