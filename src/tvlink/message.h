#pragma once
// One alert body as TradingView posted it, turned into a checked instruction
// for the TradingView bot or a refusal code. Pure: it reads only its
// arguments. Two styles are served: indicator alerts that name an action
// and their own levels, and strategy alerts that also carry the strategy's
// market position, where (action, position) tells entries, exits and flips
// apart.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bot/model/level.h"
#include "platform/json_value.h"
#include "platform/result.h"
#include "signal/terms.h"

namespace vorlo::tvlink::message {

using bot::model::Level;
using signal::Direction;

enum class Action : uint8_t { Buy, Sell, Close };
enum class Position : uint8_t { Long, Short, Flat };
std::string_view text(Action a);    // "buy", "sell", "close"
std::string_view text(Position p);  // "long", "short", "flat"

struct Alert {
    std::optional<double> size_usdt;
    std::optional<double> price;
    std::optional<Level> tp;
    std::optional<Level> sl;
    std::string symbol;
    std::optional<std::string> passphrase;  // as sent, not trimmed
    std::optional<std::string> id;          // at most 64 characters
    bool perp = false;
    Action action = Action::Buy;
    std::optional<Position> position;
    bool spot = false;
};

struct Refused {
    std::string code;
    std::optional<std::string> symbol;
    std::optional<Action> action;
    std::optional<bool> spot;
};

using Decision = std::variant<Alert, Refused>;

struct AlertClock {
    std::optional<uint64_t> received_at;
    bool server_known = false;
    uint64_t server_now = 0;
    bool offline = false;
    // The service held the alert before this folder's link began: never
    // acted on.
    bool before_link = false;
};

struct Plan {
    enum class Kind : uint8_t { Open, Close, Flip };
    Kind kind = Kind::Open;
    Direction side = Direction::Long;  // of the position to open (Open, Flip)
    bool operator==(const Plan&) const = default;
};

// Reads the body, then applies the test, execution, offline and age rules.
Decision decide(std::string_view body, bool test, bool execute, const AlertClock& clock,
                uint64_t stale_ms);
// What the alert means against the bot's own holding on its symbol.
Result<Plan> plan(const Alert& alert, std::optional<Direction> held);

// "BINANCE:ethusdt.p" -> ("ETHUSDT", perp); the symbol normaliser's refusal.
Result<std::pair<std::string, bool>> read_tv_symbol(std::string_view text);

// The readers behind decide.
enum class WordKind : uint8_t { None, Text, WrongType };
struct Word {
    WordKind kind = WordKind::None;
    std::string text;
};
Word word(const json::Value& object, std::string_view key);
std::optional<double> number(const json::Value& v);
// None, a level, or "tvBadLevels".
Result<std::optional<Level>> level(const json::Value& object, std::string_view price_key,
                                   std::string_view pct_key);

// Text from an alert as it may be stored or sent on before the alert was
// trusted: control characters removed and cut to a few dozen characters.
std::string echo_safe(std::string_view text);

}  // namespace vorlo::tvlink::message
