/*
 * Puts the risk view manager behind three named commands and a periodic refresh, all working on
 * the one manager passed in.
 */
#include "riskview/commands.h"

namespace vorlo::riskview::commands {

Json riskview_get(RiskViewManager& m, std::optional<bool> refresh) {
    return Json(m.get(refresh.value_or(false)));
}

Json riskview_whatif(RiskViewManager& m, const whatif::Candidate& candidate) {
    return Json(m.whatif(candidate));
}

Json riskview_replay(RiskViewManager& m) {
    return Json(m.replay());
}

// The handlers keep a reference to `m`, so it must outlive the registry. A bad argument returns
// its error before the manager is called.
void register_riskview_commands(cmd::Registry& r, RiskViewManager& m) {
    r.add("riskview_get", [&m](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto refresh, a.opt<bool>("refresh"));
        return riskview_get(m, refresh);
    });
    r.add("riskview_whatif", [&m](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto candidate, a.req<whatif::Candidate>("candidate"));
        return riskview_whatif(m, candidate);
    });
    r.add("riskview_replay", [&m](const cmd::Args&) -> Result<Json> { return riskview_replay(m); });
}

Runtime::Thread spawn(Runtime& runtime, RiskViewManager& m) {
    // The thread holds `m` by reference too. The refresh result is dropped and the stop token is
    // not passed on.
    return runtime.every("riskview", kFirstRefresh, kRefreshPause,
                         [&m](std::stop_token) { (void)m.refresh(); });
}

}  // namespace vorlo::riskview::commands
