#pragma once
// The status view of all signal bots as the page receives it, and the pure
// builder that fills it from a snapshot of the bot manager's state.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/model/enums.h"
#include "bot/model/open_position.h"
#include "platform/json.h"

namespace vorlo::bot::model {

struct PositionMark {
    std::string signal_id;
    BotKind bot_kind;
    double price = 0;
    uint64_t at_ms = 0;
    double pnl_pct = 0;
    double pnl_usdt = 0;

    bool operator==(const PositionMark&) const = default;
};

struct PositionAtStop {
    std::string signal_id;
    BotKind bot_kind;
    double stop = 0;  // entry once breakeven is armed, else the stop-loss price
    double pnl_usdt = 0;

    bool operator==(const PositionAtStop&) const = default;
};

struct SkipNote {
    uint64_t at_ms = 0;  // 0 when the clock read before the epoch
    std::string symbol;
    std::string reason;                 // refusal code
    std::optional<std::string> detail;  // left out of the JSON when absent

    bool operator==(const SkipNote&) const = default;
};

struct BotDeskStatus {
    bool live_trading_enabled = true;
    bool binance_is_production = false;
    std::optional<BotConfig> futures;
    std::optional<BotConfig> spot;
    std::optional<BotConfig> pump;
    std::optional<BotConfig> tradingview;
    bool futures_running = false;
    bool spot_running = false;
    bool pump_running = false;
    bool tradingview_running = false;
    uint32_t tradingview_pilot_left = 0;
    std::optional<BotConfig> pine;
    bool pine_running = false;
    uint32_t pine_pilot_left = 0;
    std::vector<OpenPosition> open_positions;
    std::vector<SkipNote> recent_skips;  // newest first
    bool kill_switch_tripped = false;
    std::string btc_regime = "unknown";
    uint32_t pilot_left = 0;  // kind "futures"
    std::vector<std::string> live_venues;
    bool venue_sandbox = false;
    std::vector<PositionMark> marks;
    std::vector<PositionAtStop> at_stop;
    std::vector<std::string> live_unreadable;
    std::optional<std::string> trading_blocked;  // filled by the status command only
    uint64_t vault_reset_live_at = 0;
};

void to_json(Json& j, const PositionMark& v);
void to_json(Json& j, const PositionAtStop& v);
void to_json(Json& j, const SkipNote& v);
void to_json(Json& j, const BotDeskStatus& v);

// ---- inputs of the builder ---------------------------------------------

inline constexpr size_t kMaxSkipNotes = 30;
inline constexpr uint64_t kDayMs = 86'400'000;

struct MarkEntry {
    double price = 0;
    uint64_t at_ms = 0;
};
// Latest marked price per (signal id, bot kind).
using MarkKey = std::pair<std::string, BotKind>;
using MarkTable = std::map<MarkKey, MarkEntry>;

// Net unrealised result at a price in percent of the position's capital.
using PnlPctFn = std::function<double(const OpenPosition&, double price)>;

struct StatusSnapshot {
    bool binance_is_production = false;
    std::array<std::optional<BotConfig>, BotKind::kCount> configs;  // by kind index
    std::set<BotKind> running;
    std::map<BotKind, uint32_t> pilot_left;
    std::vector<OpenPosition> open_positions;  // in the manager's order
    MarkTable marks;
    std::deque<SkipNote> skips;                  // arrival order, oldest first
    std::optional<uint64_t> kill_switch_day_ms;  // stored trip day (start of a UTC day)
    uint64_t now_ms = 0;
    uint8_t btc_regime = 2;  // 0 normal, 1 break, 2 unknown
    std::vector<std::string> live_venues;
    std::optional<std::string> venue_sandbox_env;  // the sandbox switch's environment value
    std::vector<std::string> live_unreadable;
    uint64_t vault_reset_live_at = 0;
    PnlPctFn pnl_pct;  // without it every result reads 0
};

// Builds the view; "tradingBlocked" stays null.
BotDeskStatus build_status(const StatusSnapshot& s);

// Drops the marks whose position is no longer open.
void prune_marks(MarkTable& marks, const std::vector<OpenPosition>& open);

// Keeps at most kMaxSkipNotes, dropping the oldest first.
void push_skip_note(std::deque<SkipNote>& notes, SkipNote note);

// The environment variable of the sandbox switch.
inline constexpr const char* kVenueSandboxEnv = "OVALD_FENU_VENUE_SANDBOX";

// The sandbox switch is on when the value, trimmed, is exactly "1".
bool venue_sandbox_on(const std::optional<std::string>& env_value);

// "normal", "break" or "unknown".
std::string btc_regime_text(uint8_t regime);

}  // namespace vorlo::bot::model
