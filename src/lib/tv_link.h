#pragma once
// The TradingView link as the run wires it: its manager and token source,
// what it asks of the bots (the exchange's listings, prices and rules; no
// TradingView bot answers until the bot manager joins), the alert loop and
// the pending-entry loop.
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

namespace vorlo {

class TvLinkBots final : public tvlink::BotSide {
  public:
    explicit TvLinkBots(exchange::ExchangeManager& exchange) : exchange_(exchange) {}

    std::optional<tvlink::BotConfig> config_for(tvlink::BotKind) override { return std::nullopt; }
    std::optional<tvlink::BotConfig> running_config(tvlink::BotKind) override {
        return std::nullopt;
    }
    std::vector<tvlink::OpenPosition> positions_snapshot() override { return {}; }
    Status close_position_as(std::string_view, std::string_view, tvlink::BotKind) override {
        return Err{"positionNotFound"};
    }
    uint8_t max_leverage() override { return 1; }
    Result<std::vector<std::string>> symbols(std::string_view exchange_id) override;
    std::optional<double> live_price(std::string_view exchange_id,
                                     std::string_view symbol) override;
    std::optional<tvlink::QtyRules> binance_rules(std::string_view symbol) override;
    bool strategy_owns_symbol(std::string_view) override { return false; }
    tvlink::EntryOutcome open_entry(tvlink::BotKind, const tvlink::EntryRequest&,
                                    const tvlink::EntryLevels&, std::string_view) override {
        return tvlink::EntryOutcome{.code = "tvBotRequired"};
    }
    Status open_spot_paper(const tvlink::EntryRequest&) override { return Err{"botNotConfigured"}; }
    tvlink::LateFill resolve_pending(tvlink::BotKind, const tvlink::OpenPosition&,
                                     const tvlink::EntryLevels&, uint64_t) override {
        return {};
    }
    void send_line(std::string_view, bool) override {}

  private:
    exchange::ExchangeManager& exchange_;
};

struct TvLinkDeps {
    membership::MembershipManager& membership;
    exchange::ExchangeManager& exchange;
    store::StoreManager& store;
    const DataDir& data_dir;
    EventSink& events;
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
