#pragma once
// What the fault harness and the process it kills agree on.
namespace vorlo::bot::engine::fault {

// Every symbol's mark, and the notional of each entry (0.5 of a unit).
inline constexpr double kMark = 100;
inline constexpr double kNotional = 50;

}  // namespace vorlo::bot::engine::fault
