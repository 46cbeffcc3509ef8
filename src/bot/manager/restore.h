#pragma once
// Restore at start-up: what the store holds of the signal bots, read once.
// `plan` reads the store (and applies the one-time trade-mode mapping);
// BotManager::restore applies its result. Nothing unreadable is guessed: an
// unreadable value stays where it is and is reported, and a live position
// row that cannot be loaded safely stays out of the book and keeps its bot
// from resuming.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"
#include "store/store.h"

namespace vorlo::bot::restore {

inline constexpr const char* kTradeModeMappedKey = "trade_mode_mapped";
inline constexpr uint64_t kJudgedPeriodMs = 604'800'000;

struct Note {
    std::string symbol;
    std::string code;
    std::optional<std::string> detail;
    bool operator==(const Note&) const = default;
};

struct Plan {
    std::vector<model::BotConfig> configs;  // kind order, `live` cleared
    std::vector<model::OpenPosition> positions;
    std::vector<std::string> unreadable_live;  // "<kind> <signal id>"
    std::set<model::BotKind> blocked;
    std::vector<Note> notes;
};

Plan plan(store::StoreManager& store, const std::filesystem::path& dir);

}  // namespace vorlo::bot::restore
