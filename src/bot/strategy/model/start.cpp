/*
 * Writes and reads the start condition and the restart policy. A start condition is read tag
 * first: the immediate variant needs nothing more, while a price cross goes on to a reader for its
 * two members. The policy is read in one pass, with its price band handled by a separate function
 * because it is a bare pair.
 */
#include "bot/strategy/model/start.h"

#include "bot/strategy/model/read_util.h"

namespace vorlo::bot::strategy::model {

namespace {

constexpr std::string_view kStartExpected = "internally tagged enum StartCondition";
constexpr std::string_view kCrossWhat = "struct variant StartCondition::PriceCross";

Status read_cross(const json::Ctx& c, const json::Value& v, StartCondition& out) {
    // Starts from a price cross so that the type is already set; both placeholder values are
    // replaced, since the members are required.
    StartCondition s = StartCondition::price_cross(0, CrossDir::Up);
    json::ObjectReader rd(c, v, "StartCondition::PriceCross");
    rd.req("price", s.price).req("direction", s.direction).array_form(0);
    VORLO_TRY(array_length(c, v, kCrossWhat, 2));
    VORLO_TRY(rd.finish());
    out = s;
    return {};
}

// [lower, upper]: exactly two numbers.
Status read_band(const json::Ctx& c, const json::Value& v,
                 std::optional<std::pair<double, double>>& out) {
    // Null clears the band, matching the null that the writer emits for an absent one.
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_array()) return c.invalid_type(v, "a tuple of size 2");
    if (v.items.size() < 2) return c.invalid_length(v.items.size(), "a tuple of size 2", v);
    if (v.items.size() > 2) return c.invalid_length(v.items.size(), "fewer elements in array", v);
    // Filled completely before `out` is touched, so a bad second number cannot leave half a band.
    std::pair<double, double> band;
    VORLO_TRY(json::read_value(c, v.items[0], band.first));
    VORLO_TRY(json::read_value(c, v.items[1], band.second));
    out = band;
    return {};
}

}  // namespace

void to_json(Json& j, const StartCondition& v) {
    j = Json::object();
    j["type"] = std::string(StartCondition::kNames[static_cast<size_t>(v.type)]);
    // An immediate start is written as its type alone, without the unused price and direction.
    if (v.is_price_cross()) {
        j["price"] = v.price;
        j["direction"] = v.direction;
    }
}

void to_json(Json& j, const RestartPolicy& v) {
    j = Json::object();
    j["cooldownMin"] = v.cooldown_min;
    j["maxCycles"] = opt_json(v.max_cycles);
    j["afterStop"] = v.after_stop;
    j["afterLiquidation"] = v.after_liquidation;
    j["priceBand"] =
        v.price_band ? Json::array({v.price_band->first, v.price_band->second}) : Json(nullptr);
    j["endAtMs"] = opt_json(v.end_at_ms);
}

Status read_json(const json::Ctx& c, const json::Value& v, StartCondition& out) {
    if (v.is_array()) {
        if (v.items.empty()) return c.fail("missing field `type`", v);
        VORLO_ASSIGN_OR_RETURN(size_t t, read_tag_value(c, v.items[0], StartCondition::kNames));
        if (t == 0) {
            // ["immediately"] is the complete array form; ["immediately", 5] fails with length 2.
            if (v.items.size() > 1)
                return c.invalid_length(v.items.size(), "fewer elements in array", v);
            out = StartCondition::immediately();
            return {};
        }
        return read_cross(c, array_rest(v), out);
    }
    VORLO_ASSIGN_OR_RETURN(size_t t,
                           read_tag(c, v, "type", StartCondition::kNames, kStartExpected));
    // The object form is looser than the array form: a "price" beside an immediate type is
    // ignored.
    if (t == 0) {
        out = StartCondition::immediately();
        return {};
    }
    return read_cross(c, v, out);
}

// Every member has a default; the array form may stop after any value.
Status read_json(const json::Ctx& c, const json::Value& v, RestartPolicy& out) {
    RestartPolicy p;
    json::ObjectReader rd(c, v, "RestartPolicy");
    rd.def("cooldownMin", p.cooldown_min)
        .opt("maxCycles", p.max_cycles)
        .def("afterStop", p.after_stop)
        .def("afterLiquidation", p.after_liquidation)
        .custom("priceBand", false,
                [&p](const json::Ctx& cx, const json::Value& x) {
                    return read_band(cx, x, p.price_band);
                })
        .opt("endAtMs", p.end_at_ms)
        .array_form(0);
    VORLO_TRY(rd.finish());
    out = p;
    return {};
}

}  // namespace vorlo::bot::strategy::model
