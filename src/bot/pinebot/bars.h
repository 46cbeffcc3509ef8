#pragma once
// The closed candles a Pine script runs over: Binance USDⓈ-M futures klines
// from the public endpoint (no credentials), only bars closed by the
// exchange-time cutoff, paged backwards to the warm-up count, oldest first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/model/enums.h"
#include "pine/host.h"
#include "platform/http.h"
#include "platform/json_value.h"
#include "platform/result.h"

namespace vorlo::bot::pinebot::bars {

using model::PineTimeframe;
using pine::PineBar;

inline constexpr uint32_t kMaxPage = 1500;

// "15m", "1h", "4h", "1d" and their lengths in ms.
std::string_view interval_text(PineTimeframe tf);
uint64_t interval_ms(PineTimeframe tf);

// GET "{base}/fapi/v1/klines" with symbol, interval, limit (1..1500) and,
// when given, endTime, in that order.
http::Request request(std::string_view base, std::string_view symbol, PineTimeframe tf,
                      std::optional<uint64_t> end_time, uint32_t limit);

// The bars of a reply whose close time is below `cutoff`; an error text
// ("unexpected kline response", "kline row too short", the exchange's "msg").
Result<std::vector<PineBar>> parse(const json::Value& reply, uint64_t cutoff);

// One page: "pineBarsUnavailable" (no answer, body not JSON) or
// "pineBarsFailed|{}" with the parse error. The HTTP status is not read: an
// exchange error body is a non-array reply.
Result<std::vector<PineBar>> fetch(http::Transport& client, std::string_view base,
                                   std::string_view symbol, PineTimeframe tf,
                                   std::optional<uint64_t> end_time, uint32_t limit,
                                   uint64_t cutoff);

// `older` without the bars at or after the first open time of `current`,
// then all of `current`.
std::vector<PineBar> prepend(std::vector<PineBar> older, const std::vector<PineBar>& current);

// The newest `n` closed bars before `cutoff`, paging backwards; the first
// failing page's error ends the load.
Result<std::vector<PineBar>> load_window(http::Transport& client, std::string_view base,
                                         std::string_view symbol, PineTimeframe tf, uint32_t n,
                                         uint64_t cutoff);

}  // namespace vorlo::bot::pinebot::bars
