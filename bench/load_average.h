#pragma once
// The machine's one-minute load average, for a benchmark's row: a shared
// machine's figures only compare at the load they were taken under.
#include <fstream>

namespace vorlo::bench {

inline double load_average_1m() {
    std::ifstream in("/proc/loadavg");
    double one = -1;
    in >> one;
    return one;
}

}  // namespace vorlo::bench
