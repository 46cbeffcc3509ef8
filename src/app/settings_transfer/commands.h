#pragma once
// The page's settings transfer: settings_export_file writes the bot settings
// file into "exports" of the data directory, settings_export_open_dir shows
// that folder, settings_import creates stopped paper strategy bots and hands
// the signal configurations to the bot manager. An import never switches
// live trading on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_transfer/format.h"
#include "bot/strategy/manager/env.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/opener.h"
#include "store/store.h"

namespace vorlo::app::settings_transfer {

inline constexpr std::string_view kExportsFolder = "exports";

struct TransferEnv {
    const DataDir& data_dir;
    store::StoreManager& store;
    Opener& opener;
    // The bot manager's configure step with the import flag set.
    std::function<Status(bot::model::BotConfig)> apply_config;
    bot::strategy::commands::Env& strategy;
    std::string_view app_version;
    const Clock& clock;
};

struct ImportRow {
    std::optional<std::string> kind, name, symbol;
    bool ok = false;
    std::optional<std::string> code, id;
};
void to_json(Json& j, const ImportRow& r);

struct ImportReport {
    std::vector<ImportRow> signal_bots;
    std::vector<ImportRow> strategy_bots;
};
void to_json(Json& j, const ImportReport& r);

// Eight digits, "-", four digits.
bool stamp_valid(std::string_view stamp);

// The written file's path.
Result<std::string> export_file(const TransferEnv& env, std::string_view stamp);
Status export_open_dir(const TransferEnv& env);
Result<ImportReport> import_settings(const TransferEnv& env, std::string_view text);

// Everything in `env` must outlive the registry.
void register_transfer_commands(cmd::Registry& registry, TransferEnv env);

}  // namespace vorlo::app::settings_transfer
