#pragma once
// The TradingView link as the run wires it: its manager and token source,
// what it asks of the bots (the bot manager, the exchange's listings, prices
// and rules, the engine's alert entry and its settling of orders whose
// outcome was unknown), the alert loop and the pending-entry loop.
#include <functional>

#include "bot/engine/user_commands.h"
#include "bot/manager/manager.h"
#include "exchange/manager.h"
#include "membership/manager.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/events.h"
#include "platform/runtime.h"
#include "store/store.h"
#include "tvlink/bots.h"
#include "tvlink/commands.h"
#include "tvlink/loop.h"
#include "tvlink/membership_session.h"
#include "tvlink/state.h"
#include "tvlink/tasks.h"
#include "vault/manager.h"

namespace vorlo {

class TvLinkBots final : public tvlink::BotSide {
  public:
    // `trade` is only used once an alert arrives, so it may be a member of
    // the owner that is built after the link.
    TvLinkBots(exchange::ExchangeManager& exchange, bot::BotManager& bots,
               bot::engine::TradeEnv& trade, std::function<uint8_t()> max_leverage,
               vault::VaultManager& vault, std::function<bool(std::string_view)> strategy_owns = {},
               std::function<void(std::string_view text, bool live)> lines = {})
        : exchange_(exchange),
          bots_(bots),
          trade_(trade),
          max_leverage_(std::move(max_leverage)),
          vault_(vault),
          strategy_owns_(std::move(strategy_owns)),
          lines_(std::move(lines)) {}

    std::optional<tvlink::BotConfig> config_for(tvlink::BotKind kind) override {
        return bots_.config_for(kind);
    }
    std::optional<tvlink::BotConfig> running_config(tvlink::BotKind kind) override {
        return bots_.running_config(kind);
    }
    std::vector<tvlink::OpenPosition> positions_snapshot() override {
        return bots_.positions_snapshot();
    }
    Status close_position_as(std::string_view signal_id, std::string_view reason,
                             tvlink::BotKind kind) override;
    uint8_t max_leverage() override {
        return std::max<uint8_t>(1, max_leverage_ ? max_leverage_() : 1);
    }
    Result<std::vector<std::string>> symbols(std::string_view exchange_id) override;
    Result<std::vector<std::string>> symbols_for_entry(std::string_view exchange_id,
                                                       std::string_view symbol) override;
    std::optional<double> live_price(std::string_view exchange_id,
                                     std::string_view symbol) override;
    std::optional<tvlink::QtyRules> symbol_rules(std::string_view exchange_id,
                                                 std::string_view symbol) override;
    bool strategy_owns_symbol(std::string_view symbol) override {
        return strategy_owns_ && strategy_owns_(symbol);
    }
    // The engine's alert entry, paper or live.
    bot::engine::AlertOutcome open_entry(tvlink::BotKind kind,
                                         const bot::engine::TradeRequest& request,
                                         const bot::engine::LevelPair& levels,
                                         std::string_view event_id,
                                         const bot::engine::Admission& admitted = {}) override;
    Status open_spot_paper(const bot::engine::TradeRequest&) override {
        return Err{"botNotConfigured"};
    }
    // The engine's settling of an entry whose order had an unknown outcome.
    tvlink::LateFill resolve_pending(tvlink::BotKind kind, const tvlink::OpenPosition& planned,
                                     const bot::engine::LevelPair& levels,
                                     uint64_t age_ms) override;
    // Queued for Telegram as a bot error.
    void send_line(std::string_view text, bool live) override {
        if (lines_) lines_(text, live);
    }
    uint64_t vault_locks() override { return vault_.locks(); }

  private:
    exchange::ExchangeManager& exchange_;
    bot::BotManager& bots_;
    bot::engine::TradeEnv& trade_;
    std::function<uint8_t()> max_leverage_;
    vault::VaultManager& vault_;
    std::function<bool(std::string_view)> strategy_owns_;
    std::function<void(std::string_view text, bool live)> lines_;
};

struct TvLinkDeps {
    membership::MembershipManager& membership;
    exchange::ExchangeManager& exchange;
    bot::BotManager& bots;
    bot::engine::TradeEnv& trade;
    // The risk limits' maximum leverage.
    std::function<uint8_t()> max_leverage;
    store::StoreManager& store;
    const DataDir& data_dir;
    EventSink& events;
    vault::VaultManager& vault;
    // A live strategy mirror holds the symbol; empty: none does.
    std::function<bool(std::string_view)> strategy_owns = {};
    // The link's result lines to Telegram.
    std::function<void(std::string_view text, bool live)> send_line = {};
};

class TvLink {
  public:
    explicit TvLink(TvLinkDeps deps);
    TvLink(const TvLink&) = delete;
    TvLink& operator=(const TvLink&) = delete;

    // The stored state, then the two loops.
    void load();
    void start(Runtime& runtime);
    tvlink::commands::CommandEnv command_env();
    tvlink::BotSide& bots() { return bots_; }

    tvlink::TvManager tv;

  private:
    TvLinkDeps deps_;
    tvlink::MembershipSession session_;
    TvLinkBots bots_;
    tvlink::LinkEnv link_;
    tvlink::LoopEnv loop_;
    Runtime::Thread alert_task_;
    Runtime::Thread pending_task_;
};

}  // namespace vorlo
