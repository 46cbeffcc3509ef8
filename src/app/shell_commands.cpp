/*
 * Registers two page commands on the shared registry: one resolves the service endpoints afresh at
 * each call, the other returns the build's version string.
 */
#include "app/shell_commands.h"

#include "platform/build_info.h"

namespace vorlo::app {

void register_shell_commands(cmd::Registry& registry, const DataDir& data_dir,
                             ShellCommandDeps deps) {
    // Holds data_dir by reference and deps by copy, so data_dir must live as long as the registry.
    registry.add("get_endpoints", [&data_dir, deps](const cmd::Args&) -> Result<Json> {
        const auto& dir = data_dir.path();
        // Without a data directory the desk id lives in the working directory.
        const std::filesystem::path where = dir.ok() ? *dir : std::filesystem::path(".");
        Random& random = deps.random ? *deps.random : system_random();
        return endpoints::to_json(endpoints::endpoints(where, deps.settings, random));
    });
    registry.add("app_version",
                 [](const cmd::Args&) -> Result<Json> { return Json(build::kVersion); });
}

}  // namespace vorlo::app
