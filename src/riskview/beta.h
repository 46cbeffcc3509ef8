#pragma once
// How strongly a coin follows BTC: the least-squares slope of its hourly log
// returns on BTC's over paired hours.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/json.h"
#include "riskview/bar.h"

namespace vorlo::riskview::beta {

inline constexpr uint32_t kMinSamples = 240;
inline constexpr double kMaxBeta = 3.0;

struct BetaInfo {
    double beta = 0;  // raw limited to 0..3
    double raw = 0;
    double r2 = 0;
    uint32_t samples = 0;
    bool clamped = false;
    bool operator==(const BetaInfo&) const = default;
};
void to_json(Json& j, const BetaInfo& v);

// BTCUSDT against itself.
BetaInfo unit();

// None when fewer than 240 paired returns, a flat BTC or a non-finite slope.
std::optional<BetaInfo> estimate(const std::vector<Bar>& coin, const std::vector<Bar>& btc);

}  // namespace vorlo::riskview::beta
