/*
 * Turns the ids of fired triggers into a trading decision and its exit levels, keeping no state.
 * fired() maps the ids to the actions in the settings, decide() weighs them against the held
 * position, and exits() works out stop and target in percent, or an error code when one cannot be
 * had.
 */
#include "bot/pinebot/rules.h"

#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::pinebot::rules {

Fired fired(const std::vector<std::string>& fired_ids, const PineSettings& settings) {
    Fired f;
    for (const auto& id : fired_ids) {
        auto it = settings.triggers.find(id);
        if (it == settings.triggers.end()) continue;
        switch (it->second) {
            case PineAction::Buy:
                f.buy = true;
                break;
            case PineAction::Sell:
                f.sell = true;
                break;
            case PineAction::Close:
                f.close = true;
                break;
            case PineAction::Ignore:
                // Goes on to the next id, not just out of the switch, so an ignored trigger does
                // not reach the list.
                continue;
        }
        f.list.emplace_back(id, it->second);
    }
    return f;
}

Decision decide(const Fired& f, std::optional<Direction> existing) {
    // Buy and sell on one bar cancel out: nothing is opened, but a close fired along with them
    // still closes a held position.
    if (f.buy && f.sell) {
        return Decision{.close_first = existing.has_value() && f.close,
                        .open = std::nullopt,
                        .note = "pineConflict"};
    }
    if (f.buy || f.sell) {
        const Direction want = f.buy ? Direction::Long : Direction::Short;
        if (!existing) return Decision{.open = want};
        // A held long with only buy fired stays as it is; with close fired too, it is closed and a
        // new long opened.
        if (*existing == want && !f.close) return Decision{.note = "pineAlreadyOpen"};
        // A reversal, or a close fired with an entry on the held side: the
        // position is replaced.
        return Decision{.close_first = true, .open = want};
    }
    if (f.close) {
        if (!existing) return Decision{.note = "pineNothingToClose"};
        return Decision{.close_first = true};
    }
    return {};
}

namespace {

// The level an input names, none when no input is named.
Result<std::optional<double>> input_level(const std::optional<std::string>& name,
                                          const NumericInputs& inputs, double max) {
    if (!name) return std::optional<double>{};
    std::string wanted = trim_ws_copy(*name);
    if (wanted.empty()) return std::optional<double>{};
    // The first input with this title decides, even if a later one of the same name would be in
    // range.
    for (const auto& [title, value] : inputs) {
        if (title != wanted) continue;
        if (std::isfinite(value) && value >= 0.1 && value <= max) return std::optional{value};
        return Err{err_code("pineInputLevelInvalid", wanted)};
    }
    return Err{err_code("pineInputNotFound", wanted)};
}

}  // namespace

Result<std::pair<double, double>> exits(const PineSettings& settings, const NumericInputs& inputs) {
    // A named input that is missing or outside 0.1 to 50 ends here with its error, even when a
    // fixed stop is set.
    VORLO_ASSIGN_OR_RETURN(auto stop_in, input_level(settings.stop_input, inputs, 50));
    VORLO_ASSIGN_OR_RETURN(auto target_in, input_level(settings.target_input, inputs, 1000));
    double stop = 0;
    // With both set the tighter stop counts: fixed 3 and input 2 give 2, fixed 3 and input 5 give
    // 3.
    if (settings.stop_pct && stop_in) {
        // The fixed stop wins when the two cannot be compared.
        stop = *stop_in < *settings.stop_pct ? *stop_in : *settings.stop_pct;
    } else if (settings.stop_pct) {
        stop = *settings.stop_pct;
    } else if (stop_in) {
        stop = *stop_in;
    } else {
        return Err{"pineStopRequired"};
    }
    double target = 0;
    // Unlike the stop, the two targets are not compared: the input goes before the fixed one.
    if (target_in) {
        target = *target_in;
    } else if (settings.take_profit_pct) {
        target = *settings.take_profit_pct;
    } else {
        return Err{"pineTargetRequired"};
    }
    return std::pair{stop, target};
}

}  // namespace vorlo::bot::pinebot::rules
