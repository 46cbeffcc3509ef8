#include "pine/commands.h"

#include <string>

#include "pine/pine.h"

namespace vorlo::pine {

void register_pine_commands(cmd::Registry& registry) {
    registry.add("pine_compile", [](const cmd::Args& args) -> Result<Json> {
        auto source = args.req<std::string>("source");
        if (!source) return Err{source.error()};
        return pine_compile_command(*source);
    });
}

}  // namespace vorlo::pine
