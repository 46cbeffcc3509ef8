#pragma once
// What the link asks of the bot side: the bot manager's configurations and
// positions, the exchange's listings, prices and rules, the shared entry
// procedure and the late-fill resolution, the passphrase check and the
// Telegram line. The entry hands in one implementation over the real
// managers; tests hand in their own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/user_trade.h"
#include "bot/model/bot_config.h"
#include "bot/model/enums.h"
#include "bot/model/level.h"
#include "bot/model/open_position.h"
#include "platform/result.h"
#include "signal/terms.h"

namespace vorlo::tvlink {

using bot::engine::AlertOutcome;
using bot::engine::LevelPair;
using bot::engine::TradeRequest;
using bot::model::BotConfig;
using bot::model::BotKind;
using bot::model::Level;
using bot::model::OpenPosition;
using signal::Direction;

// The late-fill resolution of a pending live entry.
struct LateFill {
    enum class Kind : uint8_t { Opened, Failed, Unknown };
    Kind kind = Kind::Unknown;
    double fill_price = 0;
    double filled_qty = 0;
};

struct QtyRules {
    double step = 0;
    double min_qty = 0;
    double min_notional = 0;
};

class BotSide {
  public:
    virtual ~BotSide() = default;

    // A copy of the kind's saved configuration, running or not.
    virtual std::optional<BotConfig> config_for(BotKind kind) = 0;
    // The configuration while the kind runs.
    virtual std::optional<BotConfig> running_config(BotKind kind) = 0;
    // Every open signal-bot position, paper and live.
    virtual std::vector<OpenPosition> positions_snapshot() = 0;
    // Closes the kind's position now; "positionNotFound" or
    // "closeNotConfirmed" when it is not gone afterwards.
    virtual Status close_position_as(std::string_view signal_id, std::string_view reason,
                                     BotKind kind) = 0;
    // The risk limits' maximum leverage, at least 1.
    virtual uint8_t max_leverage() = 0;
    // The symbols the venue lists.
    virtual Result<std::vector<std::string>> symbols(std::string_view exchange_id) = 0;
    // The same, with what an entry on `symbol` looks up next (its rules
    // where they are not at hand, its price where it is not fresh) read
    // beside the list rather than after it. Nothing is judged: a read that
    // failed is read again by the lookup that needs it.
    virtual Result<std::vector<std::string>> symbols_for_entry(std::string_view exchange_id,
                                                               std::string_view symbol) {
        (void)symbol;
        return symbols(exchange_id);
    }
    virtual std::optional<double> live_price(std::string_view exchange_id,
                                             std::string_view symbol) = 0;
    // The symbol's futures rules on the venue as anyone can read them
    // (cached); none on any error and where the venue serves them only to a
    // signed-in connection.
    virtual std::optional<QtyRules> symbol_rules(std::string_view exchange_id,
                                                 std::string_view symbol) = 0;
    // A live strategy bot holds the symbol.
    virtual bool strategy_owns_symbol(std::string_view symbol) = 0;
    // The shared entry procedure of the signal kinds.
    // `levels` are (target, stop) as the alert gave them; nothing is booked,
    // written or sent before `admitted` has answered.
    virtual AlertOutcome open_entry(BotKind kind, const TradeRequest& request,
                                    const LevelPair& levels, std::string_view event_id,
                                    const bot::engine::Admission& admitted = {}) = 0;
    // A paper spot trade; its error code.
    virtual Status open_spot_paper(const TradeRequest& request) = 0;
    // Looks a pending live entry up on the exchange.
    virtual LateFill resolve_pending(BotKind kind, const OpenPosition& planned,
                                     const LevelPair& levels, uint64_t age_ms) = 0;
    // One Telegram line under the botError category.
    virtual void send_line(std::string_view text, bool live) = 0;
    // How often the vault was locked in this run; a change forgets the
    // alert passphrase that matched before.
    virtual uint64_t vault_locks() = 0;
};

}  // namespace vorlo::tvlink
