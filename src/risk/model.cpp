/*
 * Turns a risk level and the user's settings into the limits in force, and converts these types to
 * and from JSON. A fixed table gives each level its limits; the user's daily loss override can
 * lower that limit but not raise it. The config text is what is kept on disk, while the state,
 * worked out from a config on demand, is what the page sees. The functions hold no shared state.
 */
#include "risk/model.h"

#include <algorithm>
#include <cmath>

namespace vorlo::risk::model {

namespace {

// The per-level table; maxCapitalPct and dailyLossLimitPct are one column.
struct Row {
    uint8_t leverage;
    uint8_t positions;
    double capital_and_daily_pct;
    double fr_pct;
    double depth_pct;
};
// Indexed by the numeric value of RiskLevel, so the rows must stay in the enum's order, and a new
// level needs its row here.
constexpr std::array<Row, 5> kRows{{
    {2, 3, 2.0, 0.05, 5.0},
    {3, 5, 4.0, 0.05, 5.0},
    {5, 8, 6.0, 0.1, 10.0},
    {10, 12, 10.0, 0.1, 10.0},
    {20, 20, 15.0, 0.15, 20.0},
}};

// Whether an override has effect: none, zero, a negative number, NaN and infinity all count as not
// set.
bool counts(std::optional<double> o) {
    return o && std::isfinite(*o) && *o > 0;
}

}  // namespace

// Indexes the names without a check, so `v` must be one of the declared levels.
std::string_view text(RiskLevel v) {
    return kRiskLevelNames[static_cast<size_t>(v)];
}

void to_json(Json& j, const RiskLevel& v) {
    j = std::string(text(v));
}

Status read_json(const json::Ctx& c, const json::Value& v, RiskLevel& out) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, kRiskLevelNames));
    // The index found in kRiskLevelNames is cast straight to the enum, so names and enumerators
    // must keep the same order.
    out = static_cast<RiskLevel>(i);
    return {};
}

RiskLimits limits_for(RiskLevel level) {
    const Row& r = kRows[static_cast<size_t>(level)];
    return RiskLimits{.level = level,
                      .max_leverage = r.leverage,
                      .max_concurrent_positions = r.positions,
                      .max_capital_pct = r.capital_and_daily_pct,
                      .daily_loss_limit_pct = r.capital_and_daily_pct,
                      .fr_threshold_pct = r.fr_pct,
                      .max_depth_share_pct = r.depth_pct};
}

void to_json(Json& j, const RiskLimits& v) {
    j = Json::object();
    j["level"] = v.level;
    j["maxLeverage"] = v.max_leverage;
    j["maxConcurrentPositions"] = v.max_concurrent_positions;
    j["maxCapitalPct"] = v.max_capital_pct;
    j["dailyLossLimitPct"] = v.daily_loss_limit_pct;
    j["frThresholdPct"] = v.fr_threshold_pct;
    j["maxDepthSharePct"] = v.max_depth_share_pct;
}

// With the third row's limit of 6.0, an override of 4 gives 4, while 9 gives 6 and 0 also gives 6.
double effective_daily_loss_pct(RiskLevel level, std::optional<double> override_pct) {
    const double l = limits_for(level).daily_loss_limit_pct;
    return counts(override_pct) ? std::min(*override_pct, l) : l;
}

void to_json(Json& j, const ViewThresholds& v) {
    j = Json::object();
    j["sameDirectionPct"] = v.same_direction_pct;
    j["singleCoinPct"] = v.single_coin_pct;
    j["stress20Pct"] = v.stress20_pct;
}

Status read_json(const json::Ctx& c, const json::Value& v, ViewThresholds& out) {
    // Read into a local first, so a failed read leaves `out` as it was.
    ViewThresholds t;
    json::ObjectReader r(c, v, "ViewThresholds");
    r.def("sameDirectionPct", t.same_direction_pct)
        .def("singleCoinPct", t.single_coin_pct)
        .def("stress20Pct", t.stress20_pct);
    VORLO_TRY(r.finish());
    out = t;
    return {};
}

// Answers the code of the first value out of range, or none when all three pass. Both ends are
// allowed: 50 and 100 pass for the first, 49.9 doesn't.
std::optional<std::string> check_thresholds(const ViewThresholds& t) {
    auto in = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!in(t.same_direction_pct, 50, 100)) return "viewThresholdSameDirection";
    if (!in(t.single_coin_pct, 10, 100)) return "viewThresholdSingleCoin";
    if (!in(t.stress20_pct, 1, 100)) return "viewThresholdStress";
    return std::nullopt;
}

void to_json(Json& j, const RiskConfig& v) {
    j = Json::object();
    j["level"] = v.level;
    j["balance"] = v.balance;
    j["closeOnStop"] = v.close_on_stop;
    // No override is written as null, so the key is present either way.
    j["dailyLossOverridePct"] =
        v.daily_loss_override_pct ? Json(*v.daily_loss_override_pct) : Json();
    j["viewThresholds"] = v.view_thresholds;
}

Status read_json(const json::Ctx& c, const json::Value& v, RiskConfig& out) {
    RiskConfig cfg;
    json::ObjectReader r(c, v, "RiskConfig");
    // `level` is the one required key. A config without it fails to read, and the manager then
    // treats the whole file as unreadable.
    r.req("level", cfg.level)
        .def("balance", cfg.balance)
        .def("closeOnStop", cfg.close_on_stop)
        .opt("dailyLossOverridePct", cfg.daily_loss_override_pct)
        .def("viewThresholds", cfg.view_thresholds);
    VORLO_TRY(r.finish());
    out = cfg;
    return {};
}

std::string write_config_text(const RiskConfig& c) {
    return Json(c).dump(2);
}

// A balance that is too low is raised here, whereas the manager's setter refuses it: one low
// number in the file shouldn't cost the user the other settings.
Result<RiskConfig> read_config_text(std::string_view text) {
    VORLO_ASSIGN_OR_RETURN(auto cfg, json::read_text<RiskConfig>(text));
    // NaN compares false, so it is raised too.
    if (!(cfg.balance >= kMinBalance)) cfg.balance = kMinBalance;
    return cfg;
}

void to_json(Json& j, const RiskState& v) {
    j = Json::object();
    j["limits"] = v.limits;
    j["balance"] = v.balance;
    j["closeOnStop"] = v.close_on_stop;
    j["maxCapitalQuote"] = v.max_capital_quote;
    j["dailyLossOverridePct"] =
        v.daily_loss_override_pct ? Json(*v.daily_loss_override_pct) : Json();
    j["effectiveDailyLossPct"] = v.effective_daily_loss_pct;
    j["dailyLossOverrideCapped"] = v.daily_loss_override_capped;
    j["viewThresholds"] = v.view_thresholds;
    // Tests for presence, not for content: an empty note, meaning that no copy was made, is still
    // sent. Without a note the key is left out.
    if (v.config_unreadable) j["configUnreadable"] = *v.config_unreadable;
}

// Keeps the user's override next to the limit that results from it, so the page can show both.
RiskState state_of(const RiskConfig& c, std::optional<std::string> unreadable) {
    RiskState s;
    s.limits = limits_for(c.level);
    const double l = s.limits.daily_loss_limit_pct;
    s.balance = c.balance;
    s.close_on_stop = c.close_on_stop;
    // On the second row, whose percentage is 4.0, a balance of 1000 gives 1000 * 4 / 100 = 40. `l`
    // serves here because capital and daily loss share one column; if the table ever splits them,
    // this line must take the capital limit.
    s.max_capital_quote = c.balance * l / 100.0;
    s.daily_loss_override_pct = c.daily_loss_override_pct;
    s.effective_daily_loss_pct = effective_daily_loss_pct(c.level, c.daily_loss_override_pct);
    // True only when the level's limit really cut the override: with a limit of 4, an override of
    // 5 is capped, while exactly 4 isn't. The counts test comes first because it also guards the
    // dereference and keeps infinity from being reported as capped.
    s.daily_loss_override_capped =
        counts(c.daily_loss_override_pct) && *c.daily_loss_override_pct > l;
    s.view_thresholds = c.view_thresholds;
    s.config_unreadable = std::move(unreadable);
    return s;
}

}  // namespace vorlo::risk::model
