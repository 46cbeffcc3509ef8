#include "bot/strategy/manager/register.h"

#include "bot/strategy/manager/commands.h"
#include "bot/strategy/manager/presets.h"
#include "bot/strategy/presets.h"

namespace vorlo::bot::strategy::commands {

namespace {

template <class T>
Result<Json> to_result(Result<T> r) {
    if (!r) return Err{r.error()};
    return Json(*r);
}

}  // namespace

void register_strategy_commands(cmd::Registry& r, Env& env) {
    Env* e = &env;
    // What the page reads shows no refused resume whose reason was mended.
    r.add("strategy_list", [e](const cmd::Args&) -> Result<Json> {
        e->manager.drop_lapsed_refusals();
        return Json(views(e->manager, e->now_ms()));
    });
    r.add("strategy_detail", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        e->manager.drop_lapsed_refusals();
        return to_result(strategy_detail(e->manager, id, e->now_ms()));
    });
    r.add("strategy_notes", [e](const cmd::Args&) -> Result<Json> {
        e->manager.drop_lapsed_refusals();
        return Json(e->manager.notes());
    });
    r.add("strategy_validate", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        return Json(strategy_validate(*e, cfg));
    });
    r.add("strategy_preview", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto price, a.opt<double>("lastPrice"));
        VORLO_ASSIGN_OR_RETURN(auto bot_id, a.opt<std::string>("botId"));
        return to_result(strategy_preview(*e, cfg, price, bot_id));
    });
    r.add("strategy_budget_floor", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        return to_result(budget_floor_command(*e, cfg));
    });
    r.add("strategy_risk_get",
          [e](const cmd::Args&) -> Result<Json> { return Json(risk_view(*e)); });
    r.add("strategy_risk_set", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto dd, a.opt<double>("portfolioDdPct"));
        VORLO_ASSIGN_OR_RETURN(auto cap, a.opt<double>("budgetCapPct"));
        VORLO_ASSIGN_OR_RETURN(auto rearm, a.opt<bool>("rearm"));
        return to_result(strategy_risk_set(*e, dd, cap, rearm));
    });
    r.add("strategy_default", [](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<model::StrategyKind>("kind"));
        VORLO_ASSIGN_OR_RETURN(auto exchange_id, a.req<std::string>("exchangeId"));
        VORLO_ASSIGN_OR_RETURN(auto symbol, a.req<std::string>("symbol"));
        return Json(strategy_default(kind == model::StrategyKind::Grid, exchange_id, symbol));
    });
    r.add("strategy_presets",
          [](const cmd::Args&) -> Result<Json> { return Json(preset_views(presets::all())); });
    r.add("strategy_create", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        return to_result(strategy_create(*e, cfg));
    });
    r.add("strategy_update", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto cfg, a.req<model::StrategyConfig>("config"));
        return to_result(strategy_update(*e, id, cfg));
    });
    r.add("strategy_start", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        return to_result(strategy_start(*e, id));
    });
    r.add("strategy_stop", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        return to_result(strategy_stop(*e, id));
    });
    r.add("strategy_archive", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        auto st = strategy_archive(*e, id);
        if (!st) return Err{st.error()};
        return Json(nullptr);
    });
    r.add("strategy_close", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto mode, a.req<std::string>("mode"));
        return to_result(strategy_close(*e, id, mode));
    });
    r.add("strategy_close_all", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto reason, a.opt<std::string>("reason"));
        return Json(strategy_close_all(*e, reason));
    });
    r.add("strategy_pnl", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto limit, a.opt<uint32_t>("limit"));
        return to_result(strategy_pnl(*e, limit));
    });
    r.add("strategy_cycles", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto limit, a.opt<uint32_t>("limit"));
        return to_result(strategy_cycles(*e, id, limit));
    });
    r.add("strategy_orders", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        return to_result(strategy_orders(*e, id));
    });
    r.add("strategy_fills", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto limit, a.opt<uint32_t>("limit"));
        return to_result(strategy_fills(*e, id, limit));
    });
    r.add("strategy_equity", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        VORLO_ASSIGN_OR_RETURN(auto from, a.opt<uint64_t>("fromMs"));
        return to_result(strategy_equity(*e, id, from));
    });
    r.add("strategy_tails",
          [e](const cmd::Args&) -> Result<Json> { return to_result(strategy_tails(*e)); });
    r.add("strategy_stats", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto scope, a.req<std::string>("scope"));
        VORLO_ASSIGN_OR_RETURN(auto id, a.opt<std::string>("id"));
        return to_result(strategy_stats(*e, scope, id));
    });
    r.add("strategy_export_csv",
          [e](const cmd::Args&) -> Result<Json> { return to_result(strategy_export_csv(*e)); });
    r.add("strategy_apply_stop", [e](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("id"));
        return to_result(strategy_apply_stop(*e, id));
    });
}

}  // namespace vorlo::bot::strategy::commands
