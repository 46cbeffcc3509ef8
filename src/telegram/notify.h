#pragma once
// The notifier's pure part: what one snapshot of the app holds that can make
// a Telegram line, which of it is new against the persisted cursors and the
// in-memory watch, and the exact wording and folding of the lines.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/model/status.h"
#include "bot/strategy/store/strategy_pnl.h"
#include "store/trades.h"
#include "telegram/settings.h"

namespace vorlo::telegram {

// The exchange side of a mirrored cycle.
struct RealSide {
    double net_usdt = 0;
    bool closed = false;
};

struct LiveCycle {
    store::strategy::ClosedCycleRow row;
    std::optional<RealSide> real;  // none: the mirror has no record of it
};

struct DeadBot {
    std::string id;
    std::string name;
    std::string kind;  // "dca" or "grid"
    std::optional<std::string> reason;
    bool live = false;
};

struct ForeignFill {
    std::string symbol;
    int64_t trade_id = 0;
    int64_t order_id = 0;
    std::string side;
    double qty = 0;
    double price = 0;
    uint64_t time_ms = 0;
    uint64_t detected_ms = 0;
};

struct Snapshot {
    std::vector<store::TradeRecord> trades;                     // newest first
    std::vector<store::strategy::ClosedCycleRow> paper_cycles;  // newest first
    std::vector<LiveCycle> live_cycles;                         // newest first
    std::vector<bot::model::SkipNote> skips;                    // newest first
    std::vector<DeadBot> dead_bots;
    std::vector<ForeignFill> foreign_fills;
    std::set<std::pair<std::string, uint32_t>> paused_after;
    uint64_t now_ms = 0;
    double daily_loss_pct = 0;
    double portfolio_dd_pct = 0;
    bool live_exposure = false;
    bool testnet = false;
    bool kill_tripped_today = false;
    bool breaker_tripped = false;
};

struct Event {
    std::vector<Category> categories;
    std::string text;
    uint64_t at_ms = 0;
    bool live = false;
};

// What the notifier has seen; memory only.
struct Watch {
    std::set<std::string> dead_seen;
    std::set<std::string> cycles_seen;
    std::map<std::string, uint64_t> pending_since;
    bool seeded = false;
    bool kill_seen = false;
    bool breaker_seen = false;
    bool operator==(const Watch&) const = default;
};

// "vorlo bot · LIVE" or "vorlo bot · Paper".
std::string message_header(bool live);
// The header, a line feed, then the text unchanged.
std::string line_message(std::string_view text, bool live);

namespace notify {

inline constexpr uint64_t kLivePendingMs = 600'000;

struct PassResult {
    std::vector<Event> events;  // oldest first
    Cursors cursors;
    Watch watch;
};

// Pure: the events new against the cursors and the watch, with both moved on.
PassResult pass(const Snapshot& snap, const Cursors& cursors, const Watch& watch);
// Everything in the snapshot taken as already reported.
std::pair<Cursors, Watch> reset(const Snapshot& snap);
// The events with at least one category switched on, in order.
std::vector<Event> filter(std::vector<Event> events, const Categories& on);
// One message per event up to five; from six on, one digest.
std::vector<std::string> compose(const std::vector<Event>& events);

// "b1:4"
std::string cycle_key(std::string_view bot_id, uint32_t seq);
// Two decimals, trailing zeros and point dropped.
std::string num(double v);
// Two decimals with a sign; "-0.00" is "+0.00".
std::string signed_num(double v);
// Eight decimals, trailing zeros and point dropped.
std::string num_plain(double v);
std::string exit_label(std::string_view code);
std::string kind_label(std::string_view kind);
bool error_class_skip(std::string_view reason);

}  // namespace notify

}  // namespace vorlo::telegram
