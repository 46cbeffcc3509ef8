/*
 * Fits a coin's hourly log returns to BTC's by least squares. Both bar series are turned into
 * returns stamped with the later bar's open time, joined on equal stamps and reduced to a slope,
 * r2 and a sample count. The join walks both lists forward once, so the bars must come in
 * ascending time order.
 */
#include "riskview/beta.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vorlo::riskview::beta {

namespace {

// (open time of the later bar, log return) of neighbouring hours.
std::vector<std::pair<uint64_t, double>> returns(const std::vector<Bar>& bars) {
    std::vector<std::pair<uint64_t, double>> out;
    if (bars.size() < 2) return out;
    out.reserve(bars.size() - 1);
    for (size_t i = 1; i < bars.size(); ++i) {
        const Bar& a = bars[i - 1];
        const Bar& b = bars[i];
        // A gap in the hours would pass a longer move off as an hourly one. The negated tests also
        // drop a NaN close.
        if (b.open_ms != a.open_ms + kHourMs || !(a.close > 0) || !(b.close > 0)) continue;
        const double r = std::log(b.close / a.close);
        if (std::isfinite(r)) out.emplace_back(b.open_ms, r);
    }
    return out;
}

}  // namespace

void to_json(Json& j, const BetaInfo& v) {
    j = Json::object();
    j["beta"] = v.beta;
    j["raw"] = v.raw;
    j["r2"] = v.r2;
    j["samples"] = v.samples;
    j["clamped"] = v.clamped;
}

BetaInfo unit() {
    return BetaInfo{.beta = 1, .raw = 1, .r2 = 1, .samples = 0, .clamped = false};
}

std::optional<BetaInfo> estimate(const std::vector<Bar>& coin, const std::vector<Bar>& btc) {
    const auto xs = returns(coin);
    const auto ys = returns(btc);
    std::vector<std::pair<double, double>> pairs;
    size_t i = 0, k = 0;
    while (i < xs.size() && k < ys.size()) {
        if (xs[i].first == ys[k].first) {
            pairs.emplace_back(xs[i].second, ys[k].second);
            ++i;
            ++k;
        } else if (xs[i].first < ys[k].first) {
            ++i;
        } else {
            ++k;
        }
    }
    const size_t n = pairs.size();
    // 240 pairs need at least 241 bars on each side. This also keeps the divisions by n away from
    // zero.
    if (n < kMinSamples) return std::nullopt;
    double mx = 0, my = 0;
    for (const auto& [x, y] : pairs) {
        mx += x;
        my += y;
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0, syy = 0, sxy = 0;
    for (const auto& [x, y] : pairs) {
        sxx += (x - mx) * (x - mx);
        syy += (y - my) * (y - my);
        sxy += (x - mx) * (y - my);
    }
    if (!(std::isfinite(syy) && syy > 0)) return std::nullopt;
    const double raw = sxy / syy;
    if (!std::isfinite(raw)) return std::nullopt;
    // A flat coin has no variance to explain, so r2 is 0. Rounding may push the quotient just past
    // 1, hence the cap.
    const double r2 = sxx > 0 ? std::min(sxy * sxy / (sxx * syy), 1.0) : 0.0;
    // A raw slope of 3.4 gives a beta of 3 and one of -0.2 gives 0, both flagged as clamped, while
    // `raw` keeps the slope as fitted.
    const double b = std::clamp(raw, 0.0, kMaxBeta);
    return BetaInfo{
        .beta = b, .raw = raw, .r2 = r2, .samples = static_cast<uint32_t>(n), .clamped = b != raw};
}

}  // namespace vorlo::riskview::beta
