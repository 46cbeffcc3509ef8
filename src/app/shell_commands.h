#pragma once
// Page commands answered by the shell core itself: get_endpoints and
// app_version. The tray commands register with the desktop shell.
#include <filesystem>
#include <functional>

#include "app/endpoints.h"
#include "lib/commands.h"
#include "platform/clock.h"
#include "platform/result.h"

namespace vorlo::app {

struct ShellCommandDeps {
    endpoints::Settings settings;                             // empty: the process environment
    std::function<Result<std::filesystem::path>()> data_dir;  // empty: app_data_dir()
    Random* random = nullptr;                                 // null: system_random()
};

void register_shell_commands(cmd::Registry& registry, ShellCommandDeps deps = {});

}  // namespace vorlo::app
