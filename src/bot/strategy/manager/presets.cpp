#include "bot/strategy/manager/presets.h"

#include "bot/strategy/manager/validation.h"

namespace vorlo::bot::strategy::commands {

void to_json(Json& j, const WideUniverse& v) {
    j = Json::object();
    j["topN"] = v.top_n;
    j["trainMeanPct"] = v.train_mean_pct;
    j["validMeanPct"] = v.valid_mean_pct;
    j["testMeanPct"] = v.test_mean_pct;
    j["worstBotDrawdownPct"] = v.worst_bot_drawdown_pct;
}

void to_json(Json& j, const PresetView& v) {
    const auto& p = v.preset;
    j = Json::object();
    j["id"] = p.id;
    j["verdict"] = p.verdict;
    j["failReasons"] = p.fail_reasons;
    j["situation"] = p.situation;
    j["note"] = p.note ? Json(*p.note) : Json(nullptr);
    j["config"] = p.config;
    j["capitalModel"] = p.capital_model;
    j["universe"] = p.universe;
    j["history"] = p.history;
    j["minBudget"] = v.min_budget ? Json(*v.min_budget) : Json(nullptr);
    j["wideUniverse"] = v.wide_universe ? Json(*v.wide_universe) : Json(nullptr);
    j["stopPlan"] = v.stop_plan ? Json(*v.stop_plan) : Json(nullptr);
    j["historyStopRule"] = v.history_stop_rule;
}

PresetView preset_view(PresetSource preset) {
    PresetView v;
    v.min_budget = validate::min_budget_at(preset.config, 5.0);
    if (preset.id == "dca_long_classic")
        v.wide_universe = WideUniverse{30, -0.44, -0.79, 0.62, -97.7};
    v.stop_plan = stop_rule::plan(preset.config);
    v.preset = std::move(preset);
    return v;
}

std::vector<PresetView> preset_views(std::vector<PresetSource> presets) {
    std::vector<PresetView> out;
    out.reserve(presets.size());
    for (auto& p : presets) out.push_back(preset_view(std::move(p)));
    return out;
}

std::vector<std::pair<std::string, std::string>> assistant_pairs(
    const std::vector<PresetView>& views) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& v : views) out.emplace_back(v.preset.id, v.history_stop_rule);
    return out;
}

}  // namespace vorlo::bot::strategy::commands
