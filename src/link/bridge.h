#pragma once
// DeskBridge: the one path from outside commands (the paired desk, the
// Telegram chat, the foreign-fill watch) into the bot and strategy managers.
// It keeps no state of its own; every bridge over the same app behaves the
// same.
#include <functional>
#include <string_view>
#include <vector>

#include "bot/manager/manager.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy_live/env.h"
#include "ovald-desk-link/desk_link.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "store/store.h"

namespace vorlo::link {

using ovald_desk_link::AckReply;
using ovald_desk_link::BotSelector;
using ovald_desk_link::DeskStatus;

struct BridgeEnv {
    bot::BotManager& bots;
    bot::strategy::StrategyManager& strategy;
    const bot::strategy::engine::EngineEnv& strategy_engine;
    const bot::strategy_live::LiveEnv& live;
    store::StoreManager& store;
    const DataDir& data_dir;
    // The risk settings' account balance.
    std::function<double()> balance;
    // The engine's close of every open position of those kinds.
    std::function<void(std::string_view reason, const std::vector<bot::BotKind>& kinds)>
        force_close_kinds;
    const Clock* clock = &system_clock();
};

class DeskBridge final : public ovald_desk_link::DeskControl {
  public:
    explicit DeskBridge(BridgeEnv env) : env_(std::move(env)) {}

    DeskStatus status() override;
    AckReply stop_opening(BotSelector bot) override;
    AckReply close_all(BotSelector bot) override;
    AckReply start(BotSelector bot) override;

    static std::vector<bot::BotKind> kinds(BotSelector bot);

  private:
    uint64_t day_start() const;
    BridgeEnv env_;
};

// n / (1 + 0.18 (n - 1)), one decimal; 0 for none.
double effective_bets(uint32_t n);

}  // namespace vorlo::link
