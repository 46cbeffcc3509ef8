#pragma once
// The bot settings file: the saved signal-bot configurations of the retired
// kinds and every strategy bot's configuration, as one pretty JSON document
// that another installation can import.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/strategy/model/config.h"
#include "platform/result.h"

namespace vorlo::app::settings_transfer {

inline constexpr std::string_view kFormat = "ovald-fenu-bot-settings";
inline constexpr uint32_t kFormatVersion = 1;
inline constexpr size_t kMaxImportBytes = 1'000'000;

struct SettingsExport {
    std::string app_version;
    uint64_t exported_at_ms = 0;
    std::vector<bot::model::BotConfig> signal_bots;
    std::vector<bot::strategy::model::StrategyConfig> strategy_bots;
};

// The configurations are written as given except "live", always false.
SettingsExport build_export(std::vector<bot::model::BotConfig> signal_bots,
                            std::vector<bot::strategy::model::StrategyConfig> strategy_bots,
                            std::string app_version, uint64_t now_ms);
std::string export_json(const SettingsExport& e);

// One element of an array: its configuration, or "importEntryUnreadable".
template <class T>
using Entry = std::variant<T, std::string>;

struct ImportFile {
    std::vector<Entry<bot::model::BotConfig>> signal_bots;
    std::vector<Entry<bot::strategy::model::StrategyConfig>> strategy_bots;
};

// A file-level code ("importTooLarge", "importUnreadable",
// "importNotSettings", "importNewerFormat|N") or the entries in file order.
Result<ImportFile> parse_import(std::string_view text);

}  // namespace vorlo::app::settings_transfer
