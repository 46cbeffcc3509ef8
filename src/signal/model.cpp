/*
 * Derives plain facts from a signal without changing it: the ratio of reward to risk, the leading
 * confluence name and whether a pump pattern is present.
 */
#include "signal/model.h"

#include <cmath>

#include "platform/text.h"

namespace vorlo::signal {

double reward_risk(double entry, double stop_loss, double tp) {
    const double d = entry - stop_loss;
    // Entry 100, stop 95 and target 115 give 15 / 5 = 3.
    if (d == 0 || !std::isfinite(d)) return 0;
    return std::fabs((tp - entry) / d);
}

std::string engine_of(const Signal& s) {
    for (const auto& c : s.confluence) {
        if (c.score > 0 || c.weight > 0) return c.name;
    }
    return "none";
}

bool shows_pump_pattern(const Signal& s) {
    bool pump = false, structure = false, zone = false;
    for (const auto& c : s.confluence) {
        // The negated test also skips a NaN score.
        if (!(c.score > 0)) continue;
        const std::string n = ascii_lower(c.name);
        if (n == "pump" || n == "pump_dump" || n == "pumpdump") pump = true;
        if (n == "choch" || n == "msb") structure = true;
        if (n == "fvg" || n == "ob") zone = true;
    }
    return pump && structure && zone;
}

}  // namespace vorlo::signal
