#pragma once
// The thirteen built-in strategy presets: a configuration template without
// a symbol, its verdict, the market situation it is meant for, and the
// universe and capital model it was studied under. Fixed data; nothing here
// depends on time, settings or the store.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/manager/presets.h"
#include "bot/strategy/model/config.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::presets {

using Preset = commands::PresetSource;

// The symbols a preset was studied on.
struct Universe {
    std::string rule = "topUsdtPerpsByQuoteVolume";  // or "btcOnly"
    uint32_t rank_from = 1;                          // "rankFrom", 1 = the largest
    uint32_t top_n = 5;                              // "topN"
    uint32_t volume_window_days = 90;                // "volumeWindowDays"
    std::string reselect = "monthly";                // "reselect"
    std::vector<std::string> exclude;                // "exclude"
};
void to_json(Json& j, const Universe& v);

// The template every preset but the classic one starts from.
model::StrategyConfig template_config(const std::string& name, const std::string& id,
                                      model::Side side, model::StrategyParams params);
// The classic DCA long ladder, also the default DCA configuration.
Preset dca_long_classic();
// All presets, ready ones first, each group in building order.
std::vector<Preset> all();
// (id, "dca" or "grid") of each preset, in the order of all().
std::vector<std::pair<std::string, std::string>> kinds();

}  // namespace vorlo::bot::strategy::presets
