#pragma once
// Registers every feature's page commands on the state's registry.
namespace vorlo {

class AppState;

void register_commands(AppState& state);

}  // namespace vorlo
