#pragma once
// What a strategy bot trades with: a DCA ladder or a price grid. Plain
// values: a JSON form, an equality, no other logic; value ranges are the
// configuration check's business.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

struct DcaParams {
    std::optional<double> base_order;          // "baseOrder": amount form
    std::optional<double> safety_order;        // "safetyOrder"
    std::optional<double> base_weight;         // "baseWeight": weight form
    std::optional<double> safety_weight;       // "safetyWeight"
    uint8_t max_so = 0;                        // "maxSo"
    double so_step_pct = 0;                    // "soStepPct"
    double step_scale = 1;                     // "stepScale"
    double volume_scale = 1;                   // "volumeScale"
    double tp_pct = 0;                         // "tpPct"
    std::optional<double> trailing_pct;        // "trailingPct": not above 0 = absent
    std::optional<double> sl_pct;              // "slPct": not above 0 = absent
    std::optional<uint32_t> max_duration_min;  // "maxDurationMin"
    std::optional<double> stop_margin_pct;     // "stopMarginPct": left out when absent

    // Reals compare as doubles: 0.0 equals -0.0, NaN equals nothing.
    bool operator==(const DcaParams&) const = default;
};

// The band of a grid, tagged by "type".
struct GridRange {
    enum class Type : uint8_t { Absolute, Relative };
    static constexpr std::array<std::string_view, 2> kNames{"absolute", "relative"};

    Type type = Type::Relative;
    double lower = 0;  // Absolute: "lower" (a price); Relative: "lowerPct"
    double upper = 0;  // Absolute: "upper"; Relative: "upperPct"

    static GridRange absolute(double lower, double upper) { return {Type::Absolute, lower, upper}; }
    static GridRange relative(double lower_pct, double upper_pct) {
        return {Type::Relative, lower_pct, upper_pct};
    }
    bool operator==(const GridRange&) const = default;
};

struct GridParams {
    GridRange range;                           // "range"
    uint16_t n_grids = 0;                      // "nGrids": intervals; n + 1 levels
    Spacing spacing = Spacing::Arith;          // "spacing"
    std::optional<double> stop_out_pct;        // "stopOutPct"
    bool trailing_up = false;                  // "trailingUp"
    std::optional<double> trail_up_limit;      // "trailUpLimit"
    std::optional<double> take_profit_pct;     // "takeProfitPct"
    std::optional<uint32_t> max_duration_min;  // "maxDurationMin"
    std::optional<double> stop_margin_pct;     // "stopMarginPct": left out when absent

    bool operator==(const GridParams&) const = default;
};

// Tagged by "kind" inside the object: "dca" or "grid".
struct StrategyParams {
    std::variant<DcaParams, GridParams> v;

    StrategyParams() = default;
    StrategyParams(DcaParams p) : v(std::move(p)) {}
    StrategyParams(GridParams p) : v(std::move(p)) {}

    StrategyKind kind() const { return v.index() == 0 ? StrategyKind::Dca : StrategyKind::Grid; }
    const DcaParams* dca() const { return std::get_if<DcaParams>(&v); }
    const GridParams* grid() const { return std::get_if<GridParams>(&v); }
    DcaParams* dca() { return std::get_if<DcaParams>(&v); }
    GridParams* grid() { return std::get_if<GridParams>(&v); }
    // Only the same variant with equal fields is equal.
    bool operator==(const StrategyParams&) const = default;
};

void to_json(Json& j, const DcaParams& v);
void to_json(Json& j, const GridRange& v);
void to_json(Json& j, const GridParams& v);
void to_json(Json& j, const StrategyParams& v);

// The variant records are read from the members of the tagged object (the
// tag itself is skipped as unknown) or from the values after the tag.
Status read_json(const json::Ctx& c, const json::Value& v, DcaParams& out);
Status read_json(const json::Ctx& c, const json::Value& v, GridParams& out);
Status read_json(const json::Ctx& c, const json::Value& v, GridRange& out);
Status read_json(const json::Ctx& c, const json::Value& v, StrategyParams& out);

}  // namespace vorlo::bot::strategy::model
