#include "bot/model/take_profit.h"

namespace vorlo::bot::model {

namespace {

using Kind = TakeProfitTarget::Kind;

constexpr std::string_view kExpected = "internally tagged enum TakeProfitTarget";

// The tag must be one of the four texts; only the string form is a tag.
Result<Kind> read_kind(const json::Ctx& c, const json::Value& v) {
    if (!v.is_string()) return c.invalid_type(v, "variant identifier");
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, TakeProfitTarget::kNames));
    return static_cast<Kind>(i);
}

Status read_array(const json::Ctx& c, const json::Value& v, TakeProfitTarget& out) {
    if (v.items.empty()) return c.fail("missing field `kind`", v);
    VORLO_ASSIGN_OR_RETURN(auto kind, read_kind(c, v.items[0]));
    size_t used = 1;
    double pct = 0;
    if (kind == Kind::Custom) {
        if (v.items.size() < 2)
            return c.invalid_length(0, "struct variant TakeProfitTarget::Custom with 1 element", v);
        VORLO_TRY(json::read_value(c, v.items[1], pct));
        used = 2;
    }
    if (v.items.size() > used)
        return c.invalid_length(v.items.size(), "fewer elements in array", v);
    out = TakeProfitTarget{kind, pct};
    return {};
}

}  // namespace

std::string default_tp_target() {
    return "tp1";
}

void to_json(Json& j, const TakeProfitTarget& v) {
    j = Json::object();
    j["kind"] = std::string(TakeProfitTarget::kNames[static_cast<size_t>(v.kind)]);
    if (v.kind == Kind::Custom) j["pct"] = v.pct;
}

// The tag is checked where it stands; the members of the chosen variant are
// read after the whole object, so a missing "pct" is reported last.
Status read_json(const json::Ctx& c, const json::Value& v, TakeProfitTarget& out) {
    if (v.is_array()) return read_array(c, v, out);
    Kind kind = Kind::Tp1;
    json::ObjectReader tag(c, v, "TakeProfitTarget");
    tag.expected(std::string(kExpected));
    tag.custom("kind", true, [&kind](const json::Ctx& cx, const json::Value& x) -> Status {
        VORLO_ASSIGN_OR_RETURN(auto k, read_kind(cx, x));
        kind = k;
        return {};
    });
    VORLO_TRY(tag.finish());
    double pct = 0;
    if (kind == Kind::Custom) {
        json::ObjectReader body(c, v, "TakeProfitTarget");
        body.req("pct", pct);
        VORLO_TRY(body.finish());
    }
    out = TakeProfitTarget{kind, pct};
    return {};
}

}  // namespace vorlo::bot::model
