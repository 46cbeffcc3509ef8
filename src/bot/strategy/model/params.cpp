/*
 * Turns the DCA, grid and band records into JSON and reads them back from either a named object or
 * a plain array of values. Writing goes through two member helpers, so a record written alone and
 * one written inside the tagged strategy object share the same members. Reading a tagged record
 * takes two steps: the tag picks the variant, then the variant's own reader gets the same object,
 * or the array without its first value. Readers fill a local copy and assign the result last, so a
 * failed read leaves the caller's record as it was.
 */
#include "bot/strategy/model/params.h"

#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::model {

namespace {

constexpr std::string_view kParamsExpected = "internally tagged enum StrategyParams";
constexpr std::string_view kRangeExpected = "internally tagged enum GridRange";
// The position in this list is the variant number that the strategy reader below tests, with 0
// leading to the DCA record.
constexpr std::array<std::string_view, 2> kKindNames = Names<StrategyKind>::v;

// Adds to an object the caller has already created and does not reset it; that lets "kind" stand
// beside these members in one flat object.
void dca_members(Json& j, const DcaParams& v) {
    j["baseOrder"] = opt_json(v.base_order);
    j["safetyOrder"] = opt_json(v.safety_order);
    j["baseWeight"] = opt_json(v.base_weight);
    j["safetyWeight"] = opt_json(v.safety_weight);
    j["maxSo"] = v.max_so;
    j["soStepPct"] = v.so_step_pct;
    j["stepScale"] = v.step_scale;
    j["volumeScale"] = v.volume_scale;
    j["tpPct"] = v.tp_pct;
    j["trailingPct"] = opt_json(v.trailing_pct);
    j["slPct"] = opt_json(v.sl_pct);
    j["maxDurationMin"] = opt_json(v.max_duration_min);
    // Absent means no member at all here, while the other optionals are written as null.
    if (v.stop_margin_pct) j["stopMarginPct"] = *v.stop_margin_pct;
}

void grid_members(Json& j, const GridParams& v) {
    j["range"] = v.range;
    j["nGrids"] = v.n_grids;
    j["spacing"] = v.spacing;
    j["stopOutPct"] = opt_json(v.stop_out_pct);
    j["trailingUp"] = v.trailing_up;
    j["trailUpLimit"] = opt_json(v.trail_up_limit);
    j["takeProfitPct"] = opt_json(v.take_profit_pct);
    j["maxDurationMin"] = opt_json(v.max_duration_min);
    if (v.stop_margin_pct) j["stopMarginPct"] = *v.stop_margin_pct;
}

// The two bounds of one band variant, from the tagged object or the values
// after the tag.
Status read_bounds(const json::Ctx& c, const json::Value& v, GridRange::Type type, GridRange& out) {
    bool abs = type == GridRange::Type::Absolute;
    // The variant is fixed before reading, since the tag has already been consumed or is skipped;
    // only the bounds come from the input.
    GridRange r{type, 0, 0};
    json::ObjectReader rd(c, v, abs ? "GridRange::Absolute" : "GridRange::Relative");
    rd.req(abs ? "lower" : "lowerPct", r.lower).req(abs ? "upper" : "upperPct", r.upper);
    rd.array_form(0);
    // Both bounds are required, so nothing is listed as missable. The count starts after the tag:
    // ["absolute", 90] arrives here as [90] and fails with length 1.
    VORLO_TRY(array_length(
        c, v, abs ? "struct variant GridRange::Absolute" : "struct variant GridRange::Relative",
        2));
    VORLO_TRY(rd.finish());
    out = r;
    return {};
}

}  // namespace

void to_json(Json& j, const DcaParams& v) {
    j = Json::object();
    dca_members(j, v);
}

void to_json(Json& j, const GridRange& v) {
    j = Json::object();
    // The enum value indexes the name list, so the two must keep the same order.
    j["type"] = std::string(GridRange::kNames[static_cast<size_t>(v.type)]);
    bool abs = v.type == GridRange::Type::Absolute;
    j[abs ? "lower" : "lowerPct"] = v.lower;
    j[abs ? "upper" : "upperPct"] = v.upper;
}

void to_json(Json& j, const GridParams& v) {
    j = Json::object();
    grid_members(j, v);
}

void to_json(Json& j, const StrategyParams& v) {
    j = Json::object();
    j["kind"] = v.kind();
    // The variant holds one alternative, so just one of these two pointers is non-null and one set
    // of members is written.
    if (auto* d = v.dca()) dca_members(j, *d);
    if (auto* g = v.grid()) grid_members(j, *g);
}

// Array form: the thirteen values in order; only "stopMarginPct", which the
// writer leaves out when absent, may be left off.
Status read_json(const json::Ctx& c, const json::Value& v, DcaParams& out) {
    DcaParams p;
    json::ObjectReader rd(c, v, "DcaParams");
    // The order of this chain is also the order of the array form: "baseOrder" is index 0 and
    // "stopMarginPct" index 12. Inserting a member shifts the later indices and the numbers in the
    // length check.
    rd.opt("baseOrder", p.base_order)
        .opt("safetyOrder", p.safety_order)
        .opt("baseWeight", p.base_weight)
        .opt("safetyWeight", p.safety_weight)
        .req("maxSo", p.max_so)
        .req("soStepPct", p.so_step_pct)
        .req("stepScale", p.step_scale)
        .req("volumeScale", p.volume_scale)
        .req("tpPct", p.tp_pct)
        .opt("trailingPct", p.trailing_pct)
        .opt("slPct", p.sl_pct)
        .opt("maxDurationMin", p.max_duration_min)
        .opt("stopMarginPct", p.stop_margin_pct)
        .array_form(0);
    // Twelve values pass because only index 12 is missing; eleven fail with "invalid length 11",
    // even though that member is optional in the object form.
    VORLO_TRY(array_length(c, v, "struct DcaParams", 13, {12}));
    VORLO_TRY(rd.finish());
    out = p;
    return {};
}

// Array form: "trailingUp" and "stopMarginPct" may be left off at the end.
Status read_json(const json::Ctx& c, const json::Value& v, GridParams& out) {
    GridParams p;
    json::ObjectReader rd(c, v, "GridParams");
    rd.req("range", p.range)
        .req("nGrids", p.n_grids)
        .req("spacing", p.spacing)
        .opt("stopOutPct", p.stop_out_pct)
        .def("trailingUp", p.trailing_up)
        .opt("trailUpLimit", p.trail_up_limit)
        .opt("takeProfitPct", p.take_profit_pct)
        .opt("maxDurationMin", p.max_duration_min)
        .opt("stopMarginPct", p.stop_margin_pct)
        .array_form(0);
    // Eight values pass, as index 8 may be missing. With four values index 4 is forgiven but index
    // 5 is not, so the error reports length 5.
    VORLO_TRY(array_length(c, v, "struct GridParams", 9, {4, 8}));
    VORLO_TRY(rd.finish());
    out = p;
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, GridRange& out) {
    if (v.is_array()) {
        if (v.items.empty()) return c.fail("missing field `type`", v);
        VORLO_ASSIGN_OR_RETURN(size_t t, read_tag_value(c, v.items[0], GridRange::kNames));
        // For ["relative", 5, 10] the tag gives 1 and the rest, [5, 10], becomes lower 5 and upper
        // 10.
        return read_bounds(c, array_rest(v), static_cast<GridRange::Type>(t), out);
    }
    VORLO_ASSIGN_OR_RETURN(size_t t, read_tag(c, v, "type", GridRange::kNames, kRangeExpected));
    return read_bounds(c, v, static_cast<GridRange::Type>(t), out);
}

Status read_json(const json::Ctx& c, const json::Value& v, StrategyParams& out) {
    const json::Value* body = &v;
    // Declared outside the branch because `body` may point to it until the variant has been read.
    json::Value rest;
    size_t kind = 0;
    if (v.is_array()) {
        if (v.items.empty()) return c.fail("missing field `kind`", v);
        VORLO_ASSIGN_OR_RETURN(kind, read_tag_value(c, v.items[0], kKindNames));
        rest = array_rest(v);
        body = &rest;
    } else {
        // The object is passed on whole, so `body` keeps pointing at `v` and the tag may stand
        // anywhere among the members.
        VORLO_ASSIGN_OR_RETURN(kind, read_tag(c, v, "kind", kKindNames, kParamsExpected));
    }
    if (kind == 0) {
        DcaParams d;
        VORLO_TRY(read_json(c, *body, d));
        out = StrategyParams(d);
    } else {
        GridParams g;
        VORLO_TRY(read_json(c, *body, g));
        out = StrategyParams(g);
    }
    return {};
}

}  // namespace vorlo::bot::strategy::model
