/*
 * Builds the preset list from literals, afresh on each call, with nothing cached or shared between
 * calls. The small helpers fill the DCA or grid parameters, and make() joins them with the common
 * template, a universe and the study looked up by id. all() then puts the ready presets in front,
 * and kinds() is derived from all(), so the two agree in content and order. A preset's id is also
 * its config's preset_id and the key of its study, so renaming one means renaming it in study()
 * too.
 */
#include "bot/strategy/presets.h"

#include <algorithm>
#include <optional>

namespace vorlo::bot::strategy::presets {
namespace {

using model::Side;

// Sets only the exclusions, which are stablecoin pairs and two index contracts. The rest keeps the
// defaults of Universe, such as a top_n of 5 from rank 1.
Universe standard_universe() {
    Universe u;
    u.exclude = {"USDCUSDT", "BTCDOMUSDT", "FDUSDUSDT", "TUSDUSDT",
                 "BUSDUSDT", "USDPUSDT",   "DEFIUSDT"};
    return u;
}

// The last four arguments are all doubles, so a swapped pair still compiles. dca(8, 2.5, 1.3, 1.4,
// 2.0) means max_so 8, so_step_pct 2.5, step_scale 1.3, volume_scale 1.4 and tp_pct 2.0. Fields
// not set here follow the defaults of DcaParams, and a change there reaches every DCA preset.
model::DcaParams dca(uint8_t max_so, double so_step_pct, double step_scale, double volume_scale,
                     double tp_pct) {
    model::DcaParams p;
    p.base_weight = 1.0;
    p.safety_weight = 1.0;
    p.max_so = max_so;
    p.so_step_pct = so_step_pct;
    p.step_scale = step_scale;
    p.volume_scale = volume_scale;
    p.tp_pct = tp_pct;
    p.stop_margin_pct = 20.0;
    return p;
}

// The duration is in minutes: 10080 is 7 days, 20160 is 14 days and 43200 is 30 days.
model::GridParams grid(double lower_pct, double upper_pct, uint16_t n_grids, bool trailing_up,
                       uint32_t max_duration_min) {
    model::GridParams g;
    g.range = model::GridRange::relative(lower_pct, upper_pct);
    g.n_grids = n_grids;
    g.spacing = model::Spacing::Geom;
    g.trailing_up = trailing_up;
    g.max_duration_min = max_duration_min;
    g.stop_margin_pct = 20.0;
    return g;
}

Preset make(const std::string& id, const std::string& name, Side side, model::StrategyParams params,
            std::string verdict, std::vector<std::string> fail_reasons, std::string situation,
            std::string capital_model = "botPerSymbolMonth",
            std::optional<std::string> note = std::nullopt,
            const Universe& universe = standard_universe()) {
    Preset p;
    p.id = id;
    p.verdict = std::move(verdict);
    p.fail_reasons = std::move(fail_reasons);
    p.situation = std::move(situation);
    p.note = std::move(note);
    // template_config takes the name before the id, the reverse of make(); both are strings, so
    // the compiler would not notice a mix-up.
    p.config = template_config(name, id, side, std::move(params));
    p.capital_model = std::move(capital_model);
    // The preset holds its universe and study as JSON, so these two assignments convert through
    // to_json. An id unknown to study() gives an empty study and no error.
    p.universe = universe;
    p.history = study(id);
    return p;
}

}  // namespace

void to_json(Json& j, const Universe& v) {
    j = Json::object();
    j["rule"] = v.rule;
    j["rankFrom"] = v.rank_from;
    j["topN"] = v.top_n;
    j["volumeWindowDays"] = v.volume_window_days;
    j["reselect"] = v.reselect;
    j["exclude"] = v.exclude;
}

model::StrategyConfig template_config(const std::string& name, const std::string& id,
                                      model::Side side, model::StrategyParams params) {
    // The symbol is left unset for whoever uses the template. Values written out here do not
    // follow later changes to the model's defaults.
    model::StrategyConfig c;
    c.schema_version = 1;
    c.name = name;
    c.exchange_id = "binance";
    c.market = model::MarketKind::Futures;
    c.side = side;
    c.budget = 1000.0;
    c.leverage = 1;
    c.start = model::StartCondition::immediately();
    c.restart = model::RestartPolicy{};
    // A bot restarts after a stop without a wait, but not after a liquidation.
    c.restart.cooldown_min = 0;
    c.restart.after_stop = true;
    c.restart.after_liquidation = false;
    c.max_drawdown_pct.reset();
    c.pause_on_btc_break = false;
    c.pause_in_btc_downtrend = false;
    c.portfolio_breaker = false;
    c.params = std::move(params);
    c.preset_id = id;
    return c;
}

// all() takes its classic entry from here, so the list and the default DCA configuration cannot
// drift apart. It goes through make() and template_config like the other presets.
Preset dca_long_classic() {
    return make("dca_long_classic", "DCA Long Classic", Side::Long, dca(8, 2.5, 1.3, 1.4, 2.0),
                "presetReady", {}, "bullMajors");
}

std::vector<Preset> all() {
    const std::vector<std::string> split = {"negativeSplit"};
    const std::vector<std::string> split_ci_months = {"negativeSplit", "ciIncludesZero",
                                                      "monthsNotAllPositive"};
    const std::vector<std::string> split_ci_months_liq = {"negativeSplit", "ciIncludesZero",
                                                          "monthsNotAllPositive", "liquidations"};
    Universe btc = standard_universe();
    btc.rule = "btcOnly";
    btc.top_n = 1;
    // Starts at rank 6, just below the five largest of the standard universe.
    Universe alts = standard_universe();
    alts.rank_from = 6;
    alts.top_n = 15;

    std::vector<Preset> out;
    out.push_back(dca_long_classic());
    // Each failed preset below names at least one reason; the ready ones and the one under review
    // have an empty list.
    out.push_back(make("dca_long_safe", "DCA Long Wide", Side::Long, dca(10, 2.5, 1.2, 1.3, 1.5),
                       "presetReady", {}, "uncertainMajors"));
    out.push_back(make("dca_long_quick", "DCA Long Quick", Side::Long, dca(5, 1.5, 1.2, 1.5, 1.0),
                       "failed", split, "quickMajors"));
    out.push_back(make("dca_long_btc", "DCA Long BTC", Side::Long, dca(6, 2.0, 1.3, 1.4, 1.5),
                       "failed", split, "btcOnly", "botPerSymbolMonth", std::nullopt, btc));
    out.push_back(make("dca_long_alts", "DCA Long Alts", Side::Long, dca(8, 3.0, 1.3, 1.4, 3.0),
                       "failed", split_ci_months, "volatileAlts", "botPerSymbolMonth", std::nullopt,
                       alts));
    out.push_back(make("dca_long_stop", "DCA Long Stop", Side::Long, dca(6, 2.5, 1.3, 1.4, 2.0),
                       "failed", {"negativeSplit", "monthsNotAllPositive"}, "limitedLoss"));
    out.push_back(make("dca_short_classic", "DCA Short Classic", Side::Short,
                       dca(6, 2.5, 1.3, 1.4, 2.0), "failed", split_ci_months_liq, "bearMajors"));
    out.push_back(make("dca_short_safe", "DCA Short Wide", Side::Short, dca(8, 3.5, 1.4, 1.3, 1.5),
                       "failed", split_ci_months_liq, "bearMajorsSafe"));
    out.push_back(make("grid_neutral", "Grid Neutral", Side::Neutral,
                       grid(10.0, 10.0, 20, false, 20160), "failed", split_ci_months, "rangeWide"));
    out.push_back(make("grid_neutral_tight", "Grid Neutral Tight", Side::Neutral,
                       grid(5.0, 5.0, 20, false, 10080), "failed", split_ci_months, "rangeTight"));
    out.push_back(make("grid_long_trail", "Grid Long Trailing", Side::Long,
                       grid(15.0, 10.0, 15, true, 43200), "failed", split_ci_months,
                       "slowUptrend"));
    out.push_back(make("grid_short", "Grid Short", Side::Short, grid(10.0, 10.0, 20, false, 20160),
                       "failed", split_ci_months, "slowDowntrend"));
    // The only entry with its own capital model and a note.
    out.push_back(make("dca_long_steady", "DCA Long Steady", Side::Long, dca(8, 2.0, 1.3, 1.6, 1.5),
                       "underReview", {}, "risingMajors", "botPerSymbolMonthEnd",
                       "dca_long_steady"));
    // False sorts before true, so ready presets come first. Every other verdict counts the same,
    // which leaves the one under review behind the failed ones, where it was built. The sort must
    // be stable, or the building order within each group would be lost.
    std::stable_sort(out.begin(), out.end(), [](const Preset& a, const Preset& b) {
        return (a.verdict != "presetReady") < (b.verdict != "presetReady");
    });
    return out;
}

// Builds every preset to read two fields of each. Whatever is not Dca is reported as "grid", so a
// third kind would need its own case here.
std::vector<std::pair<std::string, std::string>> kinds() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : all())
        out.emplace_back(p.id, p.config.kind() == model::StrategyKind::Dca ? "dca" : "grid");
    return out;
}

}  // namespace vorlo::bot::strategy::presets
