#include "bot/model/pine_settings.h"

#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::model {

namespace {

constexpr size_t kMaxNameChars = 40;
constexpr size_t kMaxSymbols = 10;
constexpr size_t kMaxTriggers = 256;
constexpr size_t kMaxTriggerKeyBytes = 64;

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}
bool within(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

bool valid_symbol(std::string_view s) {
    if (s.size() < 5 || !s.ends_with("USDT")) return false;
    for (char ch : s)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) return false;
    return true;
}

bool blank(const std::optional<std::string>& s) {
    return !s || trim_ws(*s).empty();
}

template <class T>
Json opt_json(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// JSON equality where the order of object members does not count.
bool same_json(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !same_json(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// Input overrides: any values; a repeated key keeps the later value in the
// place of the first.
Status read_inputs(const json::Ctx& c, const json::Value& v, Json& out) {
    if (!v.is_object()) return c.invalid_type(v, "a map");
    Json m = Json::object();
    for (const auto& [k, val] : v.members) m[k] = json::to_json(val);
    out = std::move(m);
    return {};
}

}  // namespace

Status PineSettings::validate() const {
    if (trim_ws(name).empty() || codepoint_count(name) > kMaxNameChars)
        return Err{"pineBotNameInvalid"};
    if (trim_ws(script).empty()) return Err{"pineScriptEmpty"};
    if (script.size() > kMaxScriptBytes)
        return Err{
            err_code("pineScriptTooLarge", num_text(static_cast<double>(kMaxScriptBytes / 1024)))};
    if (symbols.empty()) return Err{err_code("pineSymbolsMin", num_text(1))};
    if (symbols.size() > kMaxSymbols)
        return Err{err_code("pineSymbolsMax", num_text(static_cast<double>(kMaxSymbols)))};
    for (const auto& s : symbols)
        if (!valid_symbol(s)) return Err{err_code("pineSymbolInvalid", s)};
    if (triggers.size() > kMaxTriggers) return Err{"pineTriggerMapInvalid"};
    for (const auto& [key, action] : triggers)
        if (trim_ws(key).empty() || key.size() > kMaxTriggerKeyBytes)
            return Err{"pineTriggerMapInvalid"};
    if (warmup_bars < 300 || warmup_bars > 5000)
        return Err{err_code("pineWarmupRange", range_text(300, 5000))};
    if (!positive_finite(budget_usdt)) return Err{"pineBudgetInvalid"};
    if (!positive_finite(max_size_usdt) || max_size_usdt < 5)
        return Err{err_code("pineMaxSizeInvalid", num_text(5))};
    if (max_opens_per_day < 1 || max_opens_per_day > 200)
        return Err{err_code("pineOpensPerDayRange", range_text(1, 200))};
    if (stop_pct && !within(*stop_pct, 0.1, 50))
        return Err{err_code("pineStopRange", range_text(0.1, 50))};
    if (take_profit_pct && !within(*take_profit_pct, 0.1, 1000))
        return Err{err_code("pineTargetRange", range_text(0.1, 1000))};
    if (!stop_pct && blank(stop_input)) return Err{"pineStopRequired"};
    if (!take_profit_pct && blank(target_input)) return Err{"pineTargetRequired"};
    if (stale_s < 15 || stale_s > 300) return Err{err_code("pineStaleRange", range_text(15, 300))};
    if (!positive_finite(price_guard_pct) || price_guard_pct > 10)
        return Err{err_code("pinePriceGuardRange", range_text(0, 10))};
    return {};
}

bool PineSettings::same_script_terms(const PineSettings& a, const PineSettings& b) {
    return a.script_hash == b.script_hash && a.triggers == b.triggers &&
           same_json(a.inputs, b.inputs) && a.timeframe == b.timeframe && a.symbols == b.symbols &&
           same_number(a.stop_pct, b.stop_pct) &&
           same_number(a.take_profit_pct, b.take_profit_pct) && a.stop_input == b.stop_input &&
           a.target_input == b.target_input;
}

void to_json(Json& j, const PineSettings& v) {
    j = Json::object();
    j["name"] = v.name;
    j["script"] = v.script;
    j["scriptHash"] = v.script_hash;
    j["timeframe"] = v.timeframe;
    j["symbols"] = v.symbols;
    Json triggers = Json::object();
    for (const auto& [k, action] : v.triggers) triggers[k] = action;
    j["triggers"] = std::move(triggers);
    j["inputs"] = v.inputs.is_object() ? v.inputs : Json::object();
    j["warmupBars"] = v.warmup_bars;
    j["budgetUsdt"] = v.budget_usdt;
    j["maxSizeUsdt"] = v.max_size_usdt;
    j["maxOpensPerDay"] = v.max_opens_per_day;
    j["stopPct"] = opt_json(v.stop_pct);
    j["takeProfitPct"] = opt_json(v.take_profit_pct);
    j["stopInput"] = opt_json(v.stop_input);
    j["targetInput"] = opt_json(v.target_input);
    j["staleS"] = v.stale_s;
    j["priceGuardPct"] = v.price_guard_pct;
}

Status read_json(const json::Ctx& c, const json::Value& v, PineSettings& out) {
    PineSettings s;
    json::ObjectReader rd(c, v, "PineSettings");
    rd.def("name", s.name)
        .def("script", s.script)
        .def("scriptHash", s.script_hash)
        .def("timeframe", s.timeframe)
        .def("symbols", s.symbols)
        .def("triggers", s.triggers)
        .custom("inputs", false,
                [&s](const json::Ctx& cx, const json::Value& x) {
                    return read_inputs(cx, x, s.inputs);
                })
        .def("warmupBars", s.warmup_bars)
        .def("budgetUsdt", s.budget_usdt)
        .def("maxSizeUsdt", s.max_size_usdt)
        .def("maxOpensPerDay", s.max_opens_per_day)
        .opt("stopPct", s.stop_pct)
        .opt("takeProfitPct", s.take_profit_pct)
        .opt("stopInput", s.stop_input)
        .opt("targetInput", s.target_input)
        .def("staleS", s.stale_s)
        .def("priceGuardPct", s.price_guard_pct)
        .array_form(0);
    VORLO_TRY(rd.finish());
    out = std::move(s);
    return {};
}

}  // namespace vorlo::bot::model
