#include "bot/engine/take_profit.h"

#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::engine {

namespace {
bool usable(double x) {
    return x > 0 && std::isfinite(x);
}
}  // namespace

TpResolution TpResolution::signal_tp1(const signal::Signal& s) {
    return TpResolution{"tp1", std::nullopt, s.take_profits.empty() ? 0 : s.take_profits.front()};
}

Result<TpResolution, EntryRefusal> resolve_tp(const signal::Signal& s,
                                              const model::TakeProfitTarget& target, double fill) {
    const bool lng = s.direction == signal::Direction::Long;
    TpResolution r;
    std::string beyond_detail;
    if (target.is_custom()) {
        const double pct = target.pct;
        const std::string pct_text = num_text(pct);
        if (!std::isfinite(pct) || pct < 0.1 || pct > 1000)
            return refuse("tpCustomInvalid", pct_text);
        const double price = lng ? fill * (1 + pct / 100) : fill * (1 - pct / 100);
        if (!usable(price)) return refuse("tpCustomInvalid", pct_text);
        r.label = "custom:" + pct_text;
        r.price = price;
        beyond_detail = "+" + pct_text + "%";
    } else {
        const size_t k = static_cast<size_t>(target.kind);  // Tp1..Tp3 = 0..2
        std::optional<size_t> found;
        for (size_t i = k; i >= 1; --i) {
            if (i < s.take_profits.size() && usable(s.take_profits[i])) {
                found = i;
                break;
            }
        }
        if (!found) {
            if (s.take_profits.empty() || !usable(s.take_profits[0]))
                return refuse("incoherentGeometry");
            found = 0;
        }
        r.label = "tp" + std::to_string(*found + 1);
        if (*found != k) r.fallback_from = "tp" + std::to_string(k + 1);
        r.price = s.take_profits[*found];
        beyond_detail = ascii_upper(r.label);
    }
    if (!usable(fill) || !(lng ? r.price > fill : r.price < fill))
        return refuse("tpNotBeyondFill", beyond_detail);
    return r;
}

}  // namespace vorlo::bot::engine
