#pragma once
// Page commands answered by the shell core itself: get_endpoints and
// app_version. The tray commands register with the desktop shell.
#include <filesystem>

#include "app/endpoints.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/result.h"

namespace vorlo::app {

struct ShellCommandDeps {
    endpoints::Settings settings;  // empty: the process environment
    Random* random = nullptr;      // null: system_random()
};

void register_shell_commands(cmd::Registry& registry, const DataDir& data_dir,
                             ShellCommandDeps deps = {});

}  // namespace vorlo::app
