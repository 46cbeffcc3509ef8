#include "bot/engine/catch_up.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/json_value.h"
#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::bot::engine {

namespace {

bool same_price(double a, double b) {
    return std::fabs(a - b) <= std::max({std::fabs(a), std::fabs(b), 1e-12}) * 1e-9;
}

}  // namespace

struct OutcomeReply {
    QuorvaneOutcome data;
};

Status read_json(const json::Ctx& c, const json::Value& v, OutcomeExecution& out) {
    json::ObjectReader rd(c, v, "Execution");
    rd.def("partial_reachable", out.partial_reachable);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, OutcomeReply& out) {
    json::ObjectReader rd(c, v, "Reply");
    rd.req("data", out.data);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, QuorvaneOutcome& out) {
    QuorvaneOutcome o;
    json::ObjectReader rd(c, v, "QuorvaneOutcome");
    rd.def("exit_type", o.exit_type)
        .def("exit_at", o.exit_at)
        .opt("exit_price", o.exit_price)
        .def("market_type", o.market_type)
        .def("stop_loss", o.stop_loss)
        .def("take_profit", o.take_profit)
        .custom("management_plan", false,
                [&o](const json::Ctx&, const json::Value& x) -> Status {
                    o.has_management_plan = !x.is_null();
                    return {};
                })
        .def("invalidation_reason", o.invalidation_reason)
        .opt("execution", o.execution);
    VORLO_TRY(rd.finish());
    out = std::move(o);
    return {};
}

std::optional<QuorvaneOutcome> parse_outcome(std::string_view body) {
    auto r = json::read_text<OutcomeReply>(body);
    if (!r) return std::nullopt;
    return std::move(r->data);
}

std::optional<QuorvaneOutcome> fetch_outcome(http::Transport& client, std::string_view base,
                                             std::string_view signal_id) {
    http::Request req;
    req.url = std::string(base) + "/api/public/signals/" + http::percent_encode(signal_id);
    req.timeout = std::chrono::seconds(10);
    auto out = client.send(req);
    if (!out.ok()) return std::nullopt;
    if (out->status < 200 || out->status > 299) return std::nullopt;
    return parse_outcome(out->body);
}

std::optional<std::string> outcome_reason(std::string_view exit_type) {
    if (exit_type == "tp_hit") return "tp";
    if (exit_type == "sl_hit") return "sl";
    if (exit_type == "be_scratch") return "breakeven";
    if (exit_type == "invalidated") return "invalidated";
    return std::nullopt;
}

std::optional<Forced> forced_close(const OpenPosition& p, const QuorvaneOutcome& o,
                                   std::optional<double> max_loss_pct, std::string_view market) {
    const auto mapped = outcome_reason(o.exit_type);
    if (!mapped) return std::nullopt;
    const std::string& reason = *mapped;

    if (reason != "invalidated") {
        const bool mirrors = p.tp_target == "tp1" && !max_loss_pct && !p.tp_fallback_from &&
                             !o.take_profit.empty() && same_price(o.take_profit[0], p.tp) &&
                             same_price(o.stop_loss, p.sl) &&
                             p.plan.has_value() == o.has_management_plan;
        if (!mirrors) return std::nullopt;
    }
    const auto at = signal::time::parse_rfc3339_ms(o.exit_at);
    if (!at || static_cast<uint64_t>(*at) < p.opened_at) return std::nullopt;

    Forced f;
    f.reason = reason;
    f.at_ms = static_cast<uint64_t>(*at);
    f.priced = o.exit_price && *o.exit_price > 0 && std::isfinite(*o.exit_price) &&
               o.market_type == market;
    f.price = o.exit_price.value_or(0);
    if (reason == "invalidated" && !trim_ws(o.invalidation_reason).empty())
        f.detail = o.invalidation_reason;
    return f;
}

TradeRecord forced_record(const OpenPosition& p, const Forced& f, double exit_price) {
    TradeRecord t = trade_record(p, f.reason, exit_price, f.at_ms);
    if (f.detail) t.veto_reason_code = f.detail;
    return t;
}

std::vector<Candle> closed_minutes(std::vector<Candle> candles, int64_t now_ms) {
    std::erase_if(candles, [now_ms](const Candle& c) {
        return !(c.open_ms + 60'000 <= now_ms) || !(c.low > 0) || !(c.low <= c.high);
    });
    std::stable_sort(candles.begin(), candles.end(),
                     [](const Candle& a, const Candle& b) { return a.open_ms < b.open_ms; });
    candles.erase(
        std::unique(candles.begin(), candles.end(),
                    [](const Candle& a, const Candle& b) { return a.open_ms == b.open_ms; }),
        candles.end());
    return candles;
}

std::optional<ReplayExit> replay(OpenPosition& p, const std::vector<Candle>& candles,
                                 std::optional<double> max_loss_pct,
                                 std::optional<uint64_t> until) {
    const bool lng = p.direction == signal::Direction::Long;
    for (const auto& c : candles) {
        if (c.open_ms < 0) continue;
        const uint64_t t = static_cast<uint64_t>(c.open_ms);
        if (until && t >= *until) continue;
        // A bar that opened before the position did says nothing about it.
        if (t < p.opened_at) continue;
        if (p.horizon_ms != 0 && p.horizon_ms <= t) return ReplayExit{"horizon", c.open, t};
        for (double price : {lng ? c.low : c.high, lng ? c.high : c.low}) {
            auto step = close_step_with(p, price, t, max_loss_pct, FillRule::AtLevel);
            if (step.exit) return ReplayExit{step.exit->first, step.exit->second, t};
        }
    }
    return std::nullopt;
}

bool CatchUpDue::due(const std::string& key, int64_t min_interval_ms, int64_t now_ms) {
    std::lock_guard lk(mu_);
    auto it = last_.find(key);
    if (it != last_.end()) {
        const int64_t since = now_ms > it->second ? now_ms - it->second : 0;
        if (since < min_interval_ms) return false;
        it->second = now_ms;
        return true;
    }
    last_.emplace(key, now_ms);
    return true;
}

bool is_uuid(std::string_view id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace vorlo::bot::engine
