#include "bot/model/tv_settings.h"

#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::model {

namespace {

constexpr size_t kMaxNameChars = 40;

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

Status TvSettings::validate() const {
    if (trim_ws(name).empty() || codepoint_count(name) > kMaxNameChars)
        return Err{"tvBotNameInvalid"};
    if (!positive_finite(budget_usdt)) return Err{"tvBudgetInvalid"};
    if (!positive_finite(max_size_usdt) || max_size_usdt < 5)
        return Err{err_code("tvMaxSizeInvalid", num_text(5))};
    if (max_opens_per_day < 1 || max_opens_per_day > 200)
        return Err{err_code("tvOpensPerDayRange", range_text(1, 200))};
    if (stale_s < 5 || stale_s > 120) return Err{err_code("tvStaleRange", range_text(5, 120))};
    if (!positive_finite(price_guard_pct) || price_guard_pct > 10)
        return Err{err_code("tvPriceGuardRange", range_text(0, 10))};
    return {};
}

void to_json(Json& j, const TvSettings& v) {
    j = Json::object();
    j["name"] = v.name;
    j["budgetUsdt"] = v.budget_usdt;
    j["maxSizeUsdt"] = v.max_size_usdt;
    j["maxOpensPerDay"] = v.max_opens_per_day;
    j["staleS"] = v.stale_s;
    j["priceGuardPct"] = v.price_guard_pct;
    j["requirePrice"] = v.require_price;
    if (v.passphrase_hash) j["passphraseHash"] = *v.passphrase_hash;
    if (v.passphrase_sha256) j["passphraseSha256"] = *v.passphrase_sha256;
    if (v.passphrase_salt) j["passphraseSalt"] = *v.passphrase_salt;
}

Status read_json(const json::Ctx& c, const json::Value& v, TvSettings& out) {
    TvSettings s;
    json::ObjectReader rd(c, v, "TvSettings");
    rd.def("name", s.name)
        .def("budgetUsdt", s.budget_usdt)
        .def("maxSizeUsdt", s.max_size_usdt)
        .def("maxOpensPerDay", s.max_opens_per_day)
        .def("staleS", s.stale_s)
        .def("priceGuardPct", s.price_guard_pct)
        .def("requirePrice", s.require_price)
        .opt("passphraseHash", s.passphrase_hash)
        .opt("passphraseSha256", s.passphrase_sha256)
        .opt("passphraseSalt", s.passphrase_salt)
        .opt("passphrase", s.passphrase)
        .array_form(0);
    VORLO_TRY(rd.finish());
    out = std::move(s);
    return {};
}

}  // namespace vorlo::bot::model
