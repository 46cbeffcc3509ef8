#pragma once
// The judge ledger: per bot kind, the signal ids already judged (each once,
// the newest 2,000) and the (signal id, reason) pairs already noted (the
// newest 4,000), so a check that runs every tick notes an event once. Not
// thread-safe by itself; the bot manager holds it behind its own lock.
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "bot/model/enums.h"

namespace vorlo::bot {

inline constexpr size_t kJudgedPerKind = 2'000;
inline constexpr size_t kNotesPerKind = 4'000;

// Refusals that depend on the bot's settings; a change of settings forgets them.
bool is_settings_verdict(std::string_view code);

class JudgeLedger {
  public:
    // True when the id was new for the kind and is now recorded.
    bool judge(model::BotKind kind, const std::string& id,
               std::optional<std::string> verdict = std::nullopt);
    // True when the pair was new for the kind and is now recorded.
    bool note_once(model::BotKind kind, const std::string& id, const std::string& code);
    // Removes the judged entries carrying a settings verdict and every note
    // of their ids; the number of judged entries removed.
    size_t clear_settings_verdicts(model::BotKind kind);

    bool judged(model::BotKind kind, const std::string& id) const;

  private:
    std::map<model::BotKind, std::deque<std::pair<std::string, std::optional<std::string>>>>
        judged_;
    std::map<model::BotKind, std::deque<std::pair<std::string, std::string>>> notes_;
};

}  // namespace vorlo::bot
