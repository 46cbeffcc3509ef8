#pragma once
// The page's trade commands: the recent-trades list, the two statistics views
// and the two CSV exports.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/result.h"
#include "store/store.h"

namespace vorlo::store::commands {

inline constexpr uint32_t kDefaultListLimit = 50;
inline constexpr const char* kTradesCsvName = "trades-export.csv";
inline constexpr const char* kSkipsCsvName = "skipped-signals-export.csv";

// Array of trade records, newest close first; `limit` absent means 50.
Result<Json> trades_list(const DataDir& data_dir, StoreManager& store,
                         std::optional<uint32_t> limit);
// One PnlStats object of the shown view; `live` absent means every trade.
Result<Json> trades_stats(const DataDir& data_dir, StoreManager& store, std::optional<bool> live);
// Array of BotStats objects of the shown view.
Result<Json> trades_stats_by_bot(const DataDir& data_dir, StoreManager& store,
                                 std::optional<bool> live);
// Write the CSV file into the data directory and return its path as text;
// "csvWriteFailed" when the file cannot be written.
Result<Json> trades_export_csv(const DataDir& data_dir, StoreManager& store);
Result<Json> skips_export_csv(const DataDir& data_dir, StoreManager& store);

// Adds the five commands to the page's command table; `store` must outlive
// the registry.
void register_store_commands(cmd::Registry& registry, StoreManager& store, const DataDir& data_dir);

}  // namespace vorlo::store::commands
