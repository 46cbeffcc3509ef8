#pragma once
// The page's Pine runtime command, "pine_compile".
#include "lib/commands.h"

namespace vorlo::pine {

// Adds the "pine_compile" handler to the command registry.
void register_pine_commands(cmd::Registry& registry);

}  // namespace vorlo::pine
