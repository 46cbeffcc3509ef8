#pragma once
// Paper catch-up after a gap: the product web service's outcome of the
// signal behind a position, the exit it imposes, and the replay of missed
// one-minute bars through the position's own close rules. Pure, apart from
// the due memory and the outcome request.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "bot/engine/management.h"
#include "bot/engine/record.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::engine {

struct OutcomeExecution {
    bool partial_reachable = false;
};
Status read_json(const json::Ctx& c, const json::Value& v, OutcomeExecution& out);

// The service's account of how a signal ended.
struct QuorvaneOutcome {
    std::string exit_type;  // "tp_hit", "sl_hit", "be_scratch", "invalidated", "expired_unresolved"
    std::string exit_at;    // RFC 3339
    std::optional<double> exit_price;
    std::string market_type;
    double stop_loss = 0;
    std::vector<double> take_profit;
    bool has_management_plan = false;  // present and not null
    std::string invalidation_reason;
    std::optional<OutcomeExecution> execution;
};
Status read_json(const json::Ctx& c, const json::Value& v, QuorvaneOutcome& out);
struct OutcomeReply;
Status read_json(const json::Ctx& c, const json::Value& v, OutcomeReply& out);

// The body of a successful reply: {"data": outcome}; none for anything else.
std::optional<QuorvaneOutcome> parse_outcome(std::string_view body);

// GET "{base}/api/public/signals/{id}" without a token, 10 s time-out.
std::optional<QuorvaneOutcome> fetch_outcome(http::Transport& client, std::string_view base,
                                             std::string_view signal_id);

// The exit reason of an outcome's exit type: "tp", "sl", "breakeven",
// "invalidated"; none for any other type.
std::optional<std::string> outcome_reason(std::string_view exit_type);

// An exit the outcome imposes on a paper position.
struct Forced {
    bool priced = false;
    double price = 0;
    std::optional<std::string> detail;
    std::string reason;  // "tp", "sl", "breakeven", "invalidated"
    uint64_t at_ms = 0;
};

// `market` is "spot" for spot bots, "futures" for every other kind.
std::optional<Forced> forced_close(const OpenPosition& p, const QuorvaneOutcome& o,
                                   std::optional<double> max_loss_pct, std::string_view market);
TradeRecord forced_record(const OpenPosition& p, const Forced& f, double exit_price);

// One minute of the market history.
struct Candle {
    int64_t open_ms = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
};

// Completed minutes (open + 60 s ≤ now) with 0 < low ≤ high, by open time,
// the first of equal times kept.
std::vector<Candle> closed_minutes(std::vector<Candle> candles, int64_t now_ms);

struct ReplayExit {
    std::string reason;
    double price = 0;
    uint64_t at_ms = 0;
};
// Candles opening at or after `until` are skipped. The position changes as
// the steps go (breakeven, partial take).
std::optional<ReplayExit> replay(OpenPosition& p, const std::vector<Candle>& candles,
                                 std::optional<double> max_loss_pct, std::optional<uint64_t> until);

// The last catch-up attempt per position key, for the life of the engine.
class CatchUpDue {
  public:
    // Whether an attempt may run now; records it when it may.
    bool due(const std::string& key, int64_t min_interval_ms, int64_t now_ms);

  private:
    std::mutex mu_;
    std::map<std::string, int64_t, std::less<>> last_;
};

// 36 characters, hyphens at 8, 13, 18 and 23, hex digits elsewhere.
bool is_uuid(std::string_view id);

}  // namespace vorlo::bot::engine
