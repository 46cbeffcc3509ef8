#pragma once
// The Pine bot's view of the signal-bot manager.
#include "bot/manager/commands.h"
#include "bot/manager/manager.h"
#include "bot/pinebot/links.h"

namespace vorlo::bot::pinebot {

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

}  // namespace vorlo::bot::pinebot
