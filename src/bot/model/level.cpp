#include "bot/model/level.h"

#include "platform/text.h"

namespace vorlo::bot::model {

namespace {

using Kind = Level::Kind;

Result<Kind> read_kind(const json::Ctx& c, const json::Value& v) {
    if (!v.is_string()) return c.invalid_type(v, "variant identifier");
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, Level::kNames));
    return static_cast<Kind>(i);
}

bool ascii_alnum(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

}  // namespace

double Level::target_price(signal::Direction side, double reference) const {
    if (kind == Kind::Price) return value;
    return side == signal::Direction::Long ? reference * (1 + value / 100)
                                           : reference * (1 - value / 100);
}

double Level::stop_price(signal::Direction side, double reference) const {
    if (kind == Kind::Price) return value;
    return side == signal::Direction::Long ? reference * (1 - value / 100)
                                           : reference * (1 + value / 100);
}

void to_json(Json& j, const Level& v) {
    j = Json::object();
    j["kind"] = std::string(Level::kNames[static_cast<size_t>(v.kind)]);
    j["value"] = v.value;
}

Status read_json(const json::Ctx& c, const json::Value& v, Level& out) {
    Level l;
    json::ObjectReader rd(c, v, "Level");
    rd.expected("adjacently tagged enum Level");
    rd.custom("kind", true,
              [&l](const json::Ctx& cx, const json::Value& x) -> Status {
                  VORLO_ASSIGN_OR_RETURN(auto k, read_kind(cx, x));
                  l.kind = k;
                  return {};
              })
        .req("value", l.value)
        .array_form(2);
    VORLO_TRY(rd.finish());
    out = l;
    return {};
}

Result<std::string> normalize_symbol(std::string_view text) {
    std::string s = ascii_upper(trim_ws(text));
    bool ok = s.size() > 4 && s.ends_with("USDT");
    for (char ch : s) ok = ok && ascii_alnum(ch);
    if (!ok) return Err{"tradeSymbolInvalid"};
    return s;
}

}  // namespace vorlo::bot::model
