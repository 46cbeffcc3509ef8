#pragma once
// The tools' data over the running application: the bot overview, open
// positions and statistics read fresh at each call, the briefing and the
// risk view captured once per turn. Anything unreadable is reported inside
// the value, never as a failure.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/before_you_trade.h"
#include "assistant/tools.h"
#include "bot/manager/manager.h"
#include "bot/strategy/manager/env.h"
#include "bot/strategy_live/env.h"
#include "platform/data_dir.h"
#include "store/store.h"

namespace vorlo::assistant {

struct AppSources {
    bot::BotManager& bots;
    const bot::strategy::StrategyManager& strategy;
    const bot::strategy::commands::Env& strategy_env;
    const bot::strategy_live::LiveEnv& live_env;
    store::StoreManager& store;
    const DataDir& data_dir;
    std::function<uint64_t()> now_ms;
};

class AppTools final : public tools::ToolData {
  public:
    AppTools(AppSources sources, Json briefing, Json risk)
        : src_(std::move(sources)), briefing_(std::move(briefing)), risk_(std::move(risk)) {}

    // The briefing first, then the risk view; neither can fail the turn.
    static std::unique_ptr<AppTools> gather(
        AppSources sources, const std::function<Result<app::before_you_trade::View>()>& briefing,
        const std::function<Json()>& risk);

    Json bots() override;
    Json positions() override;
    Json pnl() override;
    Json risk() override { return risk_; }
    Json before_you_trade() override { return briefing_; }
    std::vector<std::pair<std::string, std::string>> presets() override;
    std::vector<std::pair<std::string, std::string>> history_stop_rules() override;

    Json dca_grid_bots();

  private:
    AppSources src_;
    Json briefing_;
    Json risk_;
};

}  // namespace vorlo::assistant
