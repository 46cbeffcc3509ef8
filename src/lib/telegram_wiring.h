#pragma once
// Telegram over the app: the chat's "/status" and "/stop" over the bot and
// strategy managers, the lines of the engine and the Pine bots, and what the
// notifier's snapshot reads.
#include <functional>
#include <string_view>

#include "bot/manager/manager.h"
#include "bot/pinebot/links.h"
#include "bot/strategy/engine.h"
#include "bot/strategy/manager/registry.h"
#include "bot/strategy_live/env.h"
#include "exchange/foreign_fill_watch.h"
#include "risk/manager.h"
#include "store/store.h"
#include "telegram/manager.h"

namespace vorlo {

// "killSwitch", "botError", "stopLoss", "dealClosed"; anything else is a
// bot error.
telegram::Category telegram_category(std::string_view name);

// What the chat reads and does, the way a paired desk's commands do.
class TelegramDesk final : public telegram::ChatDesk {
  public:
    TelegramDesk(bot::BotManager& bots, bot::strategy::StrategyManager& strategy,
                 const bot::strategy::engine::EngineEnv& strategy_env,
                 const bot::strategy_live::LiveEnv& live_env, store::StoreManager& store,
                 const DataDir& data_dir, std::function<const risk::RiskManager*()> risk)
        : bots_(bots),
          strategy_(strategy),
          strategy_env_(strategy_env),
          live_env_(live_env),
          store_(store),
          data_dir_(data_dir),
          risk_(std::move(risk)) {}
    telegram::DeskStatusLine status() override;
    telegram::StopAck stop_opening_all() override;

  private:
    bot::BotManager& bots_;
    bot::strategy::StrategyManager& strategy_;
    const bot::strategy::engine::EngineEnv& strategy_env_;
    const bot::strategy_live::LiveEnv& live_env_;
    store::StoreManager& store_;
    const DataDir& data_dir_;
    std::function<const risk::RiskManager*()> risk_;
};

// The Pine bots' lines.
class TelegramLines final : public bot::pinebot::LineSender {
  public:
    explicit TelegramLines(telegram::TelegramManager& m) : m_(m) {}
    void send_line_for(const std::string& text, std::string_view category, bool live) override {
        telegram::send_line_for(m_, telegram_category(category), text, live);
    }

  private:
    telegram::TelegramManager& m_;
};

struct TelegramSources {
    bot::BotManager& bots;
    bot::strategy::StrategyManager& strategy;
    exchange::ForeignFillManager& foreign_fill;
    const bot::strategy_live::LiveEnv& live;
    std::function<const risk::RiskManager*()> risk;
};
telegram::SnapshotSources telegram_sources(TelegramSources s);

}  // namespace vorlo
