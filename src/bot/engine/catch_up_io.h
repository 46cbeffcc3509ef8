#pragma once
// The paper catch-up pass of one position: the service's outcome of its
// signal, then the missed one-minute bars replayed through its close rules.
// Runs in the close phase before the position's normal step; writes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bot/engine/catch_up.h"
#include "bot/engine/service.h"
#include "platform/http.h"
#include "platform/result.h"

namespace vorlo::bot::engine {

struct CatchUpClosed {
    TradeRecord record;
};
struct CatchUpLooked {};
struct CatchUpIdle {};
struct CatchUpNoted {
    std::string code;
};
using CatchUpResult = std::variant<CatchUpClosed, CatchUpLooked, CatchUpIdle, CatchUpNoted>;

inline constexpr int64_t kCatchUpDueMs = 60'000;
inline constexpr int64_t kCatchUpWatchedDueMs = 300'000;
inline constexpr uint64_t kCatchUpOldestMs = 604'800'000;
inline constexpr uint64_t kHistorySpanMs = 540'000'000;

struct CatchUpEnv {
    ServiceSession& session;
    // The pass's client (30 s total time-out).
    http::Transport& http;
    CatchUpDue& due;
};

struct CatchUpInput {
    bool watched = false;
    std::optional<double> max_loss_pct;
    uint64_t now_ms = 0;
};

// `p` is the close phase's working copy; the replay may arm its breakeven
// or take its partial on the way.
CatchUpResult paper_catch_up(CatchUpEnv& env, OpenPosition& p, const CatchUpInput& in);

// The bars [start, end) page by page; a failure is "paperCatchUpSignIn" or
// "paperCatchUpUnavailable".
Result<std::vector<Candle>> fetch_minutes(CatchUpEnv& env, std::string_view symbol,
                                          std::string_view market, uint64_t start, uint64_t end);

// "2025-10-10T00:00:00Z".
std::string utc_text(uint64_t ms);

}  // namespace vorlo::bot::engine
