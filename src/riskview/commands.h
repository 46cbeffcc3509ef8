#pragma once
// The page's risk view commands and the periodic refresher.
#include "platform/command/registry.h"
#include "platform/runtime.h"
#include "riskview/manager.h"

namespace vorlo::riskview::commands {

inline constexpr std::chrono::seconds kFirstRefresh{30};
inline constexpr std::chrono::seconds kRefreshPause{300};

Json riskview_get(RiskViewManager& m, std::optional<bool> refresh);
Json riskview_whatif(RiskViewManager& m, const whatif::Candidate& candidate);
Json riskview_replay(RiskViewManager& m);

void register_riskview_commands(cmd::Registry& registry, RiskViewManager& m);

// First refresh 30 s after start, then 300 s after the end of each one.
Runtime::Thread spawn(Runtime& runtime, RiskViewManager& m);

}  // namespace vorlo::riskview::commands
