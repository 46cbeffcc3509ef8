#pragma once
// The requests of the market feeds, without their caches. Failure codes are
// the feed's name with "Unreachable", "Refused|{status}" or "Malformed".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "market/model.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vorlo::market::client {

struct FundingSnapshot {
    std::vector<model::FundingRate> rates;
    bool stale = false;
};

// GET {base}/api/v1/market/btc-macro, no token.
Result<model::BtcMacro> btc_macro(http::Transport& http, std::string_view base);
// GET {base}/api/v1/market/depth/{symbol}[?market={word}] with the bearer.
Result<model::DepthAnalysis> liquidity_depth(http::Transport& http, std::string_view base,
                                             std::string_view token, std::string_view symbol,
                                             std::optional<model::DepthMarket> market);
// GET {base}/api/v1/market/funding-rates with the bearer.
Result<model::FundingRatesResponse> funding_rates(http::Transport& http, std::string_view base,
                                                  std::string_view token);
// "fundingUnavailable" when the service says so.
Result<FundingSnapshot> usable_funding(model::FundingRatesResponse r);

// The symbol as one path segment: percent-encoded, dots included, so "/",
// "?", "#" and ".." cannot move the request elsewhere.
std::string path_segment(std::string_view s);

}  // namespace vorlo::market::client
