#pragma once
// The data health gate every path that lets a bot trade asks first: is the
// local data that protects the user readable? Trading is blocked while the
// risk settings could not be read, the data directory does not resolve or
// the database does not open. Nothing is kept: every call asks again, so the
// block lifts as soon as the cause is gone.
#include <functional>
#include <optional>
#include <string>

#include "platform/data_dir.h"
#include "store/store.h"

namespace vorlo::app::data_health {

inline constexpr const char* kRiskConfigUnreadable = "riskConfigUnreadable";
inline constexpr const char* kAppDataDirUnavailable = "appDataDirUnavailable";
// The note of a start that began anew from stored state it could not read;
// its detail names the copy the damaged state was kept as.
inline constexpr const char* kStoredStateReset = "storedStateReset";

// Whether the risk settings file could not be read when it was loaded.
using RiskUnreadable = std::function<bool()>;

// None when trading may go on, else the blocking code. The database is
// opened on every call, even when the risk settings already block.
std::optional<std::string> trading_blocked(const RiskUnreadable& risk_unreadable,
                                           store::StoreManager& store, const DataDir& data_dir);

// The gate with what it asks bound in; callable from any task.
class Gate {
  public:
    Gate(RiskUnreadable risk_unreadable, store::StoreManager& store, const DataDir& data_dir)
        : risk_unreadable_(std::move(risk_unreadable)), store_(store), data_dir_(data_dir) {}
    std::optional<std::string> trading_blocked() const {
        return data_health::trading_blocked(risk_unreadable_, store_, data_dir_);
    }

  private:
    RiskUnreadable risk_unreadable_;
    store::StoreManager& store_;
    const DataDir& data_dir_;
};

}  // namespace vorlo::app::data_health
