#include "pine/commands.h"

#include <string>

#include "pine/pine.h"

namespace vorlo::pine {

void register_pine_commands(cmd::Registry& registry, Runtime& runtime) {
    registry.add("pine_compile", [&runtime](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto source, args.req<std::string>("source"));
        return pine_compile_command(runtime, source);
    });
}

}  // namespace vorlo::pine
