/*
 * Checks the risk settings, the data directory and the database, and returns the code of the first
 * cause that blocks trading.
 */
#include "app/services/data_health.h"

namespace vorlo::app::data_health {

std::optional<std::string> trading_blocked(const RiskUnreadable& risk_unreadable,
                                           store::StoreManager& store, const DataDir& data_dir) {
    // An unset function counts as readable settings.
    const bool risk_blocks = risk_unreadable && risk_unreadable();
    std::optional<std::string> candidate;
    if (const auto& dir = data_dir.path(); !dir) {
        candidate = kAppDataDirUnavailable;
    } else if (auto opened = store.open(*dir); !opened) {
        candidate = opened.error();
    }
    // Takes precedence over a directory or database error found above.
    if (risk_blocks) return std::string(kRiskConfigUnreadable);
    return candidate;
}

}  // namespace vorlo::app::data_health
