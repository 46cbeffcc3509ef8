#pragma once
// The page's six risk settings commands; each answers with the RiskState.
#include <filesystem>
#include <functional>

#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/result.h"
#include "risk/manager.h"

namespace vorlo::risk::commands {

// The data directory the settings are saved in, or "appDataDirUnavailable".
Result<std::filesystem::path> data_dir(const DataDir& dir);

Json risk_get(const RiskManager& m);
Result<Json> risk_set_level(const DataDir& dir, RiskManager& m, model::RiskLevel level);
Result<Json> risk_set_balance(const DataDir& dir, RiskManager& m, double balance);
Result<Json> risk_set_close_on_stop(const DataDir& dir, RiskManager& m, bool close);
Result<Json> risk_set_daily_loss(const DataDir& dir, RiskManager& m, std::optional<double> pct);
Result<Json> risk_set_view_thresholds(const DataDir& dir, RiskManager& m,
                                      const model::ViewThresholds& t);

// The manager is made by the setup, after the commands are registered;
// `manager` gives it once it exists.
using ManagerRef = std::function<RiskManager*()>;
void register_risk_commands(cmd::Registry& registry, ManagerRef manager, const DataDir& dir);

}  // namespace vorlo::risk::commands
