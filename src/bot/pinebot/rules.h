#pragma once
// The Pine bot's pure rules: which fired triggers count, what a bar's
// actions do to the bot's position on the symbol, and the stop and target
// distances of an entry.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bot/model/enums.h"
#include "bot/model/pine_settings.h"
#include "pine/pine.h"
#include "platform/result.h"
#include "signal/terms.h"

namespace vorlo::bot::pinebot::rules {

using model::PineAction;
using model::PineSettings;
using signal::Direction;

struct Fired {
    std::vector<std::pair<std::string, PineAction>> list;  // buy, sell and close only
    bool buy = false;
    bool sell = false;
    bool close = false;
    bool any() const { return buy || sell || close; }
};

// The bars did not end with the wanted bar; the script was not run.
struct BarMissing {};

using RunOutcome = std::variant<pine::RunSuccess, pine::PineErrorInfo, BarMissing>;

// Each fired id in order, looked up exactly in the settings' trigger map;
// unknown ids and "ignore" are passed over, repeats are kept.
Fired fired(const std::vector<std::string>& fired_ids, const PineSettings& settings);

struct Decision {
    bool close_first = false;
    std::optional<Direction> open;  // also the result's side
    std::optional<std::string> note;
    bool operator==(const Decision&) const = default;
};

// What a bar's flags do given the side of the bot's open position on the
// symbol (none: no position).
Decision decide(const Fired& f, std::optional<Direction> existing);

using NumericInputs = std::vector<std::pair<std::string, double>>;

// (stop percent, target percent), or "pineInputNotFound|{}",
// "pineInputLevelInvalid|{}", "pineStopRequired", "pineTargetRequired".
Result<std::pair<double, double>> exits(const PineSettings& settings, const NumericInputs& inputs);

}  // namespace vorlo::bot::pinebot::rules
