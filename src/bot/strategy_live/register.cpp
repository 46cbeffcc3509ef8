#include "bot/strategy_live/register.h"

#include "bot/strategy/model/config.h"
#include "bot/strategy_live/golive.h"
#include "bot/strategy_live/report.h"
#include "bot/strategy_live/status.h"
#include "bot/strategy_live/views.h"

namespace vorlo::bot::strategy_live {

void register_live_commands(cmd::Registry& r, const LiveEnv& env) {
    const LiveEnv* e = &env;
    r.add("strategy_set_live", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto enabled, a.req<bool>("enabled"));
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        VORLO_ASSIGN_OR_RETURN(auto venue, a.opt<std::string>("venue"));
        VORLO_ASSIGN_OR_RETURN(auto at_risk, a.opt<double>("atRiskUsdt"));
        return strategy_set_live(*e, id, enabled, confirmation, venue, at_risk);
    });
    r.add("strategy_create_live", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<strategy::model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        VORLO_ASSIGN_OR_RETURN(auto venue, a.opt<std::string>("venue"));
        VORLO_ASSIGN_OR_RETURN(auto at_risk, a.opt<double>("atRiskUsdt"));
        auto v = strategy_create_live(*e, cfg, confirmation, venue, at_risk);
        if (!v) return Err{v.error()};
        return Json(*v);
    });
    r.add("strategy_arm_live", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        VORLO_ASSIGN_OR_RETURN(auto at_risk, a.opt<double>("atRiskUsdt"));
        return strategy_arm_live(*e, id, confirmation, at_risk);
    });
    r.add("strategy_live_status", [e](const cmd::Args&) -> Result<Json> { return views_json(*e); });
    r.add("strategy_live_terms", [](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<strategy::model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto venue, a.opt<std::string>("venue"));
        Json j;
        to_json(j, live_terms_of(cfg, venue_or_default(venue)));
        return j;
    });
    r.add("strategy_end_pilot", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        return strategy_end_pilot(*e, id);
    });
    r.add("strategy_live_report", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        auto r = strategy_live_report(*e, id);
        if (!r) return Err{r.error()};
        Json j;
        to_json(j, *r);
        return j;
    });
}

}  // namespace vorlo::bot::strategy_live
