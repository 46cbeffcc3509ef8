#pragma once
// What the fault harness and the process it kills agree on.
namespace vorlo::bot::engine::fault {

inline constexpr const char* kApiKey =
    "fH3kq9ZpWm2rT8vXy4bN6cD1eG5jL7sA0uQwErTyUiOpAsDfGhJkLzXcVbNmQwEr";
inline constexpr const char* kApiSecret =
    "Zx8Cv7Bn6Mm5Ll4Kk3Jj2Hh1Gg0Ff9Dd8Ss7Aa6Qq5Ww4Ee3Rr2Tt1Yy0Uu9Ii8Oo";
// Every symbol's mark, and the notional of each entry (0.5 of a unit).
inline constexpr double kMark = 100;
inline constexpr double kNotional = 50;

}  // namespace vorlo::bot::engine::fault
