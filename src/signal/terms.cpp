/*
 * Converts the side and the management plan of a signal to and from text and JSON. Writing and
 * reading a Direction share kDirectionNames, whose order must match the enumerators.
 */
#include "signal/terms.h"

namespace vorlo::signal {

namespace {

Json opt_number(const std::optional<double>& v) {
    // An absent number becomes an explicit null, so the key is still written.
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

std::string_view text(Direction v) {
    return kDirectionNames[static_cast<size_t>(v)];
}

std::optional<Direction> parse_direction(std::string_view text) {
    // Matching is exact, so "Long" or " long" yields nullopt.
    if (text == "long") return Direction::Long;
    if (text == "short") return Direction::Short;
    return std::nullopt;
}

void to_json(Json& j, const Direction& v) {
    j = std::string(text(v));
}

Status read_json(const json::Ctx& c, const json::Value& v, Direction& out) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, kDirectionNames));
    // The cast relies on the reader returning a position within kDirectionNames.
    out = static_cast<Direction>(i);
    return {};
}

void to_json(Json& j, const ManagementPlan& v) {
    j = Json::object();
    j["breakeven_at_r"] = opt_number(v.breakeven_at_r);
    j["partial_at_r"] = opt_number(v.partial_at_r);
    j["partial_fraction"] = opt_number(v.partial_fraction);
}

Status read_json(const json::Ctx& c, const json::Value& v, ManagementPlan& out) {
    json::ObjectReader rd(c, v, "ManagementPlan");
    rd.opt("breakeven_at_r", out.breakeven_at_r)
        .opt("partial_at_r", out.partial_at_r)
        .opt("partial_fraction", out.partial_fraction)
        .array_form(0);
    return rd.finish();
}

}  // namespace vorlo::signal
