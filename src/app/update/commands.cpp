/*
 * Builds the feed updater lazily and exposes checking and installing as page commands. Each
 * handler keeps its own copy of Env and passes errors back to the page.
 */
#include "app/update/commands.h"

namespace vorlo::app::update {

UpdaterSource::UpdaterSource(std::function<FeedOptions()> options, http::Transport* transport)
    : options_(std::move(options)), http_(transport ? *transport : own_http_) {}

Result<Updater*> UpdaterSource::get() {
    std::lock_guard g(mu_);
    // The lock keeps two first callers from building two updaters. A failed make stores nothing,
    // so the next call asks options_ again.
    if (!updater_) {
        auto made = FeedUpdater::make(options_(), http_);
        if (!made) return Err{made.error()};
        updater_ = std::move(*made);
    }
    return static_cast<Updater*>(updater_.get());
}

void register_update_commands(cmd::Registry& registry, Env env) {
    registry.add("app_check_update", [env](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto c, check(env));
        return Json(c);
    });
    registry.add("app_install_update", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto word, args.req<std::string>("confirmation"));
        VORLO_TRY(install(env, word));
        return Json(nullptr);
    });
}

}  // namespace vorlo::app::update
