#include "app/market_trend.h"

#include <cmath>

#include "platform/json_value.h"

namespace vorlo::app::market_trend {

namespace {

constexpr const char* kUnavailable = "trendUnavailable";

Json finite_or_null(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}

http::Transport& pick(http::Transport* given, std::unique_ptr<http::Client>& own) {
    if (given) return *given;
    own = std::make_unique<http::Client>(http::ClientOptions{.total_timeout = kTimeout});
    return *own;
}

uint64_t age(uint64_t now, uint64_t then) {
    return now > then ? now - then : 0;
}

}  // namespace

void to_json(Json& j, const MarketTrend& t) {
    j = Json::object();
    j["state"] = t.state;
    j["sinceMs"] = t.since_ms;
    j["days"] = t.days;
    j["close"] = finite_or_null(t.close);
    j["sma50"] = finite_or_null(t.sma50);
    j["gapPct"] = finite_or_null(t.gap_pct);
    j["change30dPct"] = t.change30d_pct ? finite_or_null(*t.change30d_pct) : Json(nullptr);
    j["checkedAtMs"] = t.checked_at_ms;
}

std::optional<MarketTrend> confirmed_trend(const std::vector<exchange::Kline>& bars,
                                           uint64_t now_ms) {
    const size_t n = bars.size();
    if (n < 50) return std::nullopt;
    bool confirmed_up = false;
    bool prev_up = false;
    uint64_t since = 0;
    size_t streak = 0;
    double sma = 0;
    for (size_t k = 49; k < n; ++k) {
        double sum = 0;
        for (size_t i = k - 49; i <= k; ++i) sum += bars[i].close;
        sma = sum / 50;
        const bool up = bars[k].close > sma;
        if (k == 49) {
            streak = 1;
            confirmed_up = up;
            since = bars[k].close_time_ms + 1;
        } else {
            streak = up == prev_up ? streak + 1 : 1;
            if (up != confirmed_up && streak >= 2) {
                confirmed_up = up;
                since = bars[k].close_time_ms + 1;
            }
        }
        prev_up = up;
    }
    MarketTrend t;
    t.state = confirmed_up ? "up" : "down";
    t.since_ms = since;
    t.close = bars[n - 1].close;
    t.sma50 = sma;
    t.gap_pct = (t.close / t.sma50 - 1) * 100;
    const double back = bars[n - 31].close;
    if (back > 0) t.change30d_pct = (t.close / back - 1) * 100;
    t.days = now_ms < since ? 0 : static_cast<uint32_t>((now_ms - since) / 86'400'000);
    t.checked_at_ms = now_ms;
    return t;
}

TrendState::TrendState(TrendOptions opts)
    : opts_(std::move(opts)), http_(pick(opts_.transport, own_client_)) {}

uint64_t TrendState::now() const {
    const int64_t t = opts_.clock.now_ms();
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

Result<MarketTrend> TrendState::fetch(uint64_t now_ms) {
    http::Request req;
    req.url = opts_.spot_base + "/api/v3/klines?" +
              http::query_string({{"symbol", "BTCUSDT"}, {"interval", "1d"}, {"limit", "420"}});
    auto out = http_.send(req);
    if (!out) return Err{kUnavailable};
    auto body = json::parse(out->body);
    if (!body) return Err{kUnavailable};
    auto bars = exchange::parse_klines(*body, now_ms);
    if (!bars) return Err{kUnavailable};
    // A close that is not a finite price above 0 would poison the average.
    for (const auto& b : *bars)
        if (!std::isfinite(b.close) || !(b.close > 0)) return Err{kUnavailable};
    auto t = confirmed_trend(*bars, now_ms);
    if (!t) return Err{kUnavailable};
    return *t;
}

Result<MarketTrend> TrendState::market_trend() {
    const uint64_t t = now();
    {
        std::lock_guard g(mu_);
        if (trend_ && age(t, trend_->checked_at_ms) < kFreshMs) return *trend_;
        if (failed_at_ms_ && age(t, *failed_at_ms_) < kFailureHoldMs) return Err{kUnavailable};
    }
    auto r = fetch(t);
    std::lock_guard g(mu_);
    if (r.ok()) {
        trend_ = *r;
        failed_at_ms_.reset();
    } else {
        failed_at_ms_ = t;
    }
    return r;
}

CachedUp TrendState::cached_up(uint64_t now_ms) const {
    std::lock_guard g(mu_);
    if (!trend_) return CachedUp::Unknown;
    if (age(now_ms, trend_->checked_at_ms) > kCachedUpMaxAgeMs) return CachedUp::Unknown;
    return trend_->state == "up" ? CachedUp::Up : CachedUp::NotUp;
}

void register_trend_commands(cmd::Registry& registry, TrendState& trend) {
    registry.add("market_trend", [&trend](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto t, trend.market_trend());
        return Json(t);
    });
}

}  // namespace vorlo::app::market_trend
