/*
 * Adapts the bot manager and the exchange façade to the two interfaces the Pine code calls.
 * ManagerBots forwards configuration, positions, skip notes, start and stop to the manager.
 * ManagerTrading sends closes to that same manager, asks the exchange for prices and symbol rules,
 * and passes entries to hooks given at construction. Both hold references, so the manager and the
 * exchange must outlive them.
 */
#pragma once
// The Pine bot's view of the signal-bot manager and of the market and
// engine services its entries use.
#include <functional>

#include "bot/engine/live.h"
#include "bot/manager/commands.h"
#include "bot/manager/manager.h"
#include "bot/pinebot/links.h"
#include "exchange/manager.h"
#include "platform/text.h"

namespace vorlo::bot::pinebot {

// Adds no lock and no cache: each answer is the manager's at that moment, so two calls in a row
// may see different states if the bot is started, stopped or saved in between.
class ManagerBots final : public PineBots {
  public:
    explicit ManagerBots(BotManager& bots) : bots_(bots) {}

    std::optional<model::BotConfig> config_for(model::BotKind kind) const override {
        return bots_.config_for(kind);
    }
    std::optional<model::BotConfig> running_config(model::BotKind kind) const override {
        return bots_.running_config(kind);
    }
    std::vector<model::OpenPosition> positions_snapshot() const override {
        return bots_.positions_snapshot();
    }
    void push_skip(std::string_view symbol, std::string_view code,
                   std::optional<std::string> detail) override {
        bots_.push_skip(symbol, code, std::move(detail));
    }
    Status start(model::BotKind kind) override { return bots_.start(kind); }
    void stop(model::BotKind kind) override { bots_.stop(kind); }
    uint32_t pilot_left(model::BotKind kind) const override { return bots_.pilot_left(kind); }
    uint64_t tripped_day() const override { return bots_.tripped_day(); }
    Status apply_config(const model::BotConfig& config) override {
        return bot::commands::apply_config(bots_, config, false);
    }

  private:
    BotManager& bots_;
};

// The trading side over the bot manager and the exchange façade. The shared
// entry and the follow-up of an unconfirmed entry are handed in, since they
// belong to the engine's entry code.
class ManagerTrading final : public PineTrading {
  public:
    using OpenEntry = std::function<engine::AlertOutcome(
        model::BotKind, const engine::TradeRequest&, const engine::LevelPair&, const std::string&)>;
    using ResolvePending =
        std::function<PendingAnswer(model::BotKind, const model::OpenPosition&, const model::Level&,
                                    const model::Level&, uint64_t)>;

    // The first two hooks are called without a check, and an empty std::function throws
    // std::bad_function_call, so both must be set. The last two may stay empty, and the methods
    // using them then fall back to a fixed answer.
    struct Hooks {
        OpenEntry open_entry;
        ResolvePending resolve_pending;
        // Whether a live strategy bot holds the symbol; empty: none can.
        std::function<bool(std::string_view)> strategy_owns = {};
        // The risk limits' maximum leverage.
        std::function<uint8_t()> max_leverage;
    };

    ManagerTrading(BotManager& bots, exchange::ExchangeManager& exchange, Hooks hooks)
        : bots_(bots), exchange_(exchange), hooks_(std::move(hooks)) {}

    Status close_position_as(const std::string& signal_id, std::string_view reason,
                             model::BotKind kind) override {
        auto r = bot::commands::close_position_as(bots_, signal_id, kind, std::string(reason));
        // Only success or the error code is passed on; whatever value the command returns for the
        // closed position is dropped.
        if (!r) return Err{r.error()};
        return {};
    }
    engine::AlertOutcome open_entry(model::BotKind kind, const engine::TradeRequest& request,
                                    const engine::LevelPair& levels,
                                    const std::string& event_id) override {
        return hooks_.open_entry(kind, request, levels, event_id);
    }
    PendingAnswer resolve_pending(model::BotKind kind, const model::OpenPosition& planned,
                                  const model::Level& tp, const model::Level& sl,
                                  uint64_t age_ms) override {
        return hooks_.resolve_pending(kind, planned, tp, sl, age_ms);
    }
    std::optional<double> live_price(std::string_view venue, std::string_view symbol) override {
        // The bot kind is fixed to Pine here, as the interface gives callers no way to name
        // another.
        return engine::live_price(exchange_, venue, symbol, model::BotKind::Pine);
    }
    bool strategy_owns(std::string_view symbol) override {
        // The emptiness test must come first, since it is what keeps a missing hook from being
        // called.
        return hooks_.strategy_owns && hooks_.strategy_owns(symbol);
    }
    uint8_t max_leverage() override {
        // The answer is at least 1, even when the hook returns 0. A missing hook also gives 1, so
        // unknown limits mean the lowest leverage and not an unlimited one.
        return std::max<uint8_t>(1, hooks_.max_leverage ? hooks_.max_leverage() : 1);
    }
    std::optional<exchange::SymbolRules> symbol_rules(std::string_view venue,
                                                      std::string_view symbol) override {
        // The symbol is trimmed and upper-cased before the lookup, so " btcusdt " asks for
        // BTCUSDT.
        auto rules = exchange_.public_symbol_rules(venue, ascii_upper(trim_ws(symbol)));
        // The reason for a failure is lost here: a caller sees only that there are no rules, and
        // must treat that as unknown, not as unrestricted.
        if (!rules.ok()) return std::nullopt;
        return *rules;
    }

  private:
    BotManager& bots_;
    exchange::ExchangeManager& exchange_;
    Hooks hooks_;
};

}  // namespace vorlo::bot::pinebot
