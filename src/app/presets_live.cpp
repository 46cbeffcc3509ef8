#include "app/presets_live.h"

#include <cmath>

#include "platform/json_reader.h"

namespace vorlo::app::presets_live {

namespace {

constexpr const char* kUnavailable = "liveUnavailable";

Json num(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}
Json num(const std::optional<double>& v) {
    return v ? num(*v) : Json(nullptr);
}

// A list that may be missing but not null.
template <class T>
json::ObjectReader::FieldFn list(std::vector<T>& out) {
    return [&out](const json::Ctx& c, const json::Value& v) -> Status {
        if (v.is_null()) return c.invalid_type(v, "a sequence");
        return json::read_value(c, v, out);
    };
}

http::Transport& pick(http::Transport* given, std::unique_ptr<http::Client>& own) {
    if (given) return *given;
    own = std::make_unique<http::Client>(http::ClientOptions{.total_timeout = kTimeout});
    return *own;
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, LivePoint& out) {
    return json::ObjectReader(c, v, "LivePoint")
        .req("d", out.d)
        .req("r", out.r)
        .opt("dd", out.dd)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, LiveTemplate& out) {
    return json::ObjectReader(c, v, "WireTemplate")
        .req("id", out.id)
        .req("return_pct", out.return_pct)
        .req("bots", out.bots)
        .req("cycles", out.cycles)
        .req("open_cycles", out.open_cycles)
        .opt("worst_dd_pct", out.worst_dd_pct)
        .opt("median_dd_pct", out.median_dd_pct)
        .opt("win_rate_cycles", out.win_rate_cycles)
        .custom("history", false, list(out.history))
        .custom("symbols", false, list(out.symbols))
        .opt("universe_month", out.universe_month)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, PresetsLive& out) {
    return json::ObjectReader(c, v, "Wire")
        .req("t0", out.t0)
        .req("updated_at", out.updated_at)
        .req("data_end", out.data_end)
        .req("days", out.days)
        .req("min_days_for_ranking", out.min_days_for_ranking)
        .req("templates", out.templates)
        .finish();
}

void to_json(Json& j, const LivePoint& v) {
    j = Json::object();
    j["d"] = v.d;
    j["r"] = num(v.r);
    j["dd"] = num(v.dd);
}

void to_json(Json& j, const LiveTemplate& v) {
    j = Json::object();
    j["id"] = v.id;
    j["returnPct"] = num(v.return_pct);
    j["bots"] = v.bots;
    j["cycles"] = v.cycles;
    j["openCycles"] = v.open_cycles;
    j["worstDdPct"] = num(v.worst_dd_pct);
    j["medianDdPct"] = num(v.median_dd_pct);
    j["winRateCycles"] = num(v.win_rate_cycles);
    j["history"] = v.history;
    j["symbols"] = v.symbols;
    j["universeMonth"] = v.universe_month ? Json(*v.universe_month) : Json(nullptr);
}

void to_json(Json& j, const PresetsLive& v) {
    j = Json::object();
    j["t0"] = v.t0;
    j["updatedAt"] = v.updated_at;
    j["dataEnd"] = v.data_end;
    j["days"] = num(v.days);
    j["minDaysForRanking"] = num(v.min_days_for_ranking);
    j["templates"] = v.templates;
}

Result<PresetsLive> parse(std::string_view body) {
    auto r = json::read_text<PresetsLive>(body);
    if (!r) return Err{kUnavailable};
    return std::move(r).value();
}

PresetsFeed::PresetsFeed(PresetsOptions opts)
    : opts_(std::move(opts)), http_(pick(opts_.transport, own_client_)) {}

Result<PresetsLive> PresetsFeed::presets_live() {
    const int64_t c = opts_.clock.now_ms();
    const uint64_t now = c < 0 ? 0 : static_cast<uint64_t>(c);
    {
        std::lock_guard g(mu_);
        if (slot_) {
            const uint64_t age = now > slot_->first ? now - slot_->first : 0;
            if (age < kFreshMs) return slot_->second;
        }
    }
    std::string base = opts_.base ? opts_.base() : std::string();
    while (!base.empty() && base.back() == '/') base.pop_back();
    http::Request req;
    req.url = base + std::string(kPath);
    auto out = http_.send(req);
    if (!out) return Err{kUnavailable};
    VORLO_ASSIGN_OR_RETURN(auto live, parse(out->body));
    std::lock_guard g(mu_);
    slot_ = std::make_pair(now, live);
    return live;
}

void register_presets_commands(cmd::Registry& registry, PresetsFeed& feed) {
    registry.add("presets_live", [&feed](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto live, feed.presets_live());
        return Json(live);
    });
}

}  // namespace vorlo::app::presets_live
