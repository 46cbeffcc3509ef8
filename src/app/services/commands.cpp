/*
 * Binds page command names to the service functions behind them. Each handler reads its arguments,
 * if it has some, calls one service and turns the outcome into JSON or passes the error on. The
 * handlers keep no state of their own: what persists between calls lives in the objects that the
 * environment refers to.
 */
#include "app/services/commands.h"

#include "app/services/backup.h"
#include "app/services/terms.h"
#include "platform/build_info.h"

namespace vorlo::app::services {

namespace {

// For services that return a value: the error passes through unchanged, and a value is converted
// through the to_json found for its type.
template <class T>
Result<Json> as_json(Result<T> r) {
    if (!r) return Err{r.error()};
    return Json(*r);
}

// For actions with nothing to report: success reaches the page as null.
Result<Json> as_null(Status st) {
    if (!st) return Err{st.error()};
    return Json(nullptr);
}

}  // namespace

// Each handler captures its own copy of `env`, but the reference members in that copy still point
// at the caller's objects.
void register_app_service_commands(cmd::Registry& registry, ServiceEnv env) {
    registry.add("app_info", [env](const cmd::Args&) -> Result<Json> {
        // An unset webview function and one that returns none look the same to app_info.
        return Json(about::app_info(env.data_dir,
                                    env.webview_version ? env.webview_version() : std::nullopt));
    });
    registry.add("open_help_link", [env](const cmd::Args& args) -> Result<Json> {
        // A missing or unusable "link" returns here, before the opener is touched.
        VORLO_ASSIGN_OR_RETURN(auto link, args.req<about::HelpLink>("link"));
        return as_null(about::open_help_link(env.opener, link, endpoints::api_base(env.settings)));
    });
    registry.add("open_data_dir", [env](const cmd::Args&) -> Result<Json> {
        return as_null(about::open_data_dir(env.opener, env.data_dir));
    });
    registry.add("terms_status", [env](const cmd::Args&) -> Result<Json> {
        return as_json(terms::terms_status(env.store, env.data_dir, build::kVersion));
    });
    registry.add("terms_accept", [env](const cmd::Args&) -> Result<Json> {
        return as_json(terms::terms_accept(env.store, env.data_dir, env.clock, build::kVersion));
    });
    registry.add("backup_now", [env](const cmd::Args&) -> Result<Json> {
        return as_json(backup::take_now(
            backup::Deps{.data_dir = env.data_dir, .store = env.store, .clock = env.clock},
            backup::Reason::manual()));
    });
    registry.add("backup_list", [env](const cmd::Args&) -> Result<Json> {
        // Only the directory lookup can fail this command; the listing itself returns a plain
        // vector.
        VORLO_ASSIGN_OR_RETURN(auto dir, backup::data_dir(env.data_dir));
        return Json(backup::list(dir / backup::kFolder));
    });
    registry.add("backup_open_dir", [env](const cmd::Args&) -> Result<Json> {
        return as_null(backup::open_dir(env.opener, env.data_dir));
    });
    registry.add("get_health_snapshot", [env](const cmd::Args&) -> Result<Json> {
        return Json(health::snapshot(health::SnapshotEnv{.clock = env.clock,
                                                         .data_dir = env.data_dir,
                                                         .vault = env.vault,
                                                         .server = env.server_probe,
                                                         .sources = env.sources}));
    });
    registry.add("cockpit_exchange", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, args.req<std::string>("exchangeId"));
        return Json(cockpit::cockpit_exchange(env.sources, id));
    });
    registry.add("cockpit_server", [env](const cmd::Args&) -> Result<Json> {
        // The base is resolved on each call, so a changed setting counts from the next check on.
        return as_json(cockpit::cockpit_server(
            cockpit::ServerCheckEnv{.clock = env.clock,
                                    .sources = env.sources,
                                    .api_base = endpoints::api_base(env.settings),
                                    .timeout = env.server_check_timeout}));
    });
}

}  // namespace vorlo::app::services
