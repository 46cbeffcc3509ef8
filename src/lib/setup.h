#pragma once
// Start-up's setup steps, in order, run once on the shell's loop before the
// page is shown.
#include <optional>

namespace vorlo {

class AppState;

// A value ends the process at once with that exit code (a second copy hands
// over to the running one and ends with 0).
std::optional<int> run_setup(AppState& state);

// Loads what a first live entry would wait for: Binance's server clock and
// its market rules, and, with the vault unlocked, the markets of each
// venue that may trade live and whose key it holds. Blocks on the
// exchanges: start-up and unlock run it on the worker pool
// (start_market_preload). A failure changes nothing.
void preload_markets(AppState& state);
// preload_markets as a task of the worker pool; returns at once.
void start_market_preload(AppState& state);

}  // namespace vorlo
