#include "app/shell_commands.h"

#include "app/paths.h"
#include "lib/version.h"

namespace vorlo::app {

void register_shell_commands(cmd::Registry& registry, ShellCommandDeps deps) {
    registry.add("get_endpoints", [deps](const cmd::Args&) -> Result<Json> {
        auto dir = deps.data_dir ? deps.data_dir() : app_data_dir(deps.settings.env);
        // Without a data directory the desk id lives in the working directory.
        const std::filesystem::path where = dir.ok() ? *dir : std::filesystem::path(".");
        Random& random = deps.random ? *deps.random : system_random();
        return endpoints::to_json(endpoints::endpoints(where, deps.settings, random));
    });
    registry.add("app_version", [](const cmd::Args&) -> Result<Json> { return Json(kVersion); });
}

}  // namespace vorlo::app
