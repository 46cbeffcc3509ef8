#pragma once
// The page's Pine runtime command, "pine_compile".
#include "platform/command/registry.h"
#include "platform/runtime.h"

namespace vorlo::pine {

// Adds the "pine_compile" handler to the command registry; the engines run
// on threads of `runtime`, which must outlive the registry.
void register_pine_commands(cmd::Registry& registry, Runtime& runtime);

}  // namespace vorlo::pine
