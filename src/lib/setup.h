#pragma once
// Start-up's setup steps, in order, run once on the shell's loop before the
// page is shown.
#include <optional>

namespace vorlo {

class AppState;

// A value ends the process at once with that exit code (a second copy hands
// over to the running one and ends with 0).
std::optional<int> run_setup(AppState& state);

}  // namespace vorlo
