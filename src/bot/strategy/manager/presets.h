#pragma once
// The built-in presets as the page and the assistant see them: the preset's
// stored fields plus the minimum budget, the stop plan and, for the classic
// DCA long ladder, its wide-universe study.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bot/strategy/model/config.h"
#include "bot/strategy/presets.h"
#include "bot/strategy/stop_rule.h"
#include "platform/json.h"

namespace vorlo::bot::strategy::commands {

// One built-in preset's stored fields.
using PresetSource = presets::Preset;

struct WideUniverse {
    uint32_t top_n = 0;                 // "topN"
    double train_mean_pct = 0;          // "trainMeanPct"
    double valid_mean_pct = 0;          // "validMeanPct"
    double test_mean_pct = 0;           // "testMeanPct"
    double worst_bot_drawdown_pct = 0;  // "worstBotDrawdownPct"
};
void to_json(Json& j, const WideUniverse& v);

struct PresetView {
    PresetSource preset;
    std::optional<double> min_budget;              // "minBudget"
    std::optional<WideUniverse> wide_universe;     // "wideUniverse"
    std::optional<stop_rule::StopPlan> stop_plan;  // "stopPlan"
    std::string history_stop_rule = "previous";    // "historyStopRule"
};
void to_json(Json& j, const PresetView& v);

PresetView preset_view(PresetSource preset);
// One view per preset, in the presets' order.
std::vector<PresetView> preset_views(std::vector<PresetSource> presets);
// (id, historyStopRule) of each view, for the assistant's tool.
std::vector<std::pair<std::string, std::string>> assistant_pairs(
    const std::vector<PresetView>& views);

}  // namespace vorlo::bot::strategy::commands
