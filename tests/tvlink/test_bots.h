#pragma once
// The bot side as the link's tests need it: configurations, positions,
// prices and rules set by the test; a paper entry books the planned
// position, a live one answers as scripted; every close, entry and line is
// recorded.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <variant>

#include "bot/model/bot_config.h"
#include "tvlink/bots.h"

namespace vorlo::tvlink::test {

class TestBots final : public BotSide {
  public:
    std::map<BotKind::Value, BotConfig> configs;
    std::map<BotKind::Value, bool> running;
    std::vector<OpenPosition> positions;
    std::vector<std::string> listed{"BTCUSDT", "ETHUSDT", "1000PEPEUSDT"};
    std::map<std::string, double> prices{
        {"BTCUSDT", 100}, {"ETHUSDT", 100}, {"1000PEPEUSDT", 0.01}};
    std::optional<QtyRules> rules;
    bool strategy_owns = false;
    uint8_t leverage_cap = 20;
    // Live entries answer this; none books the position as a paper entry does.
    std::optional<AlertOutcome> live_answer;
    std::deque<LateFill> late_fills;
    Status close_answer = Status{};

    std::vector<TradeRequest> entries;
    std::vector<std::string> closes;  // signal ids
    std::vector<std::pair<std::string, bool>> lines;
    std::vector<uint64_t> resolve_ages;
    uint64_t locks = 0;
    // Called as an entry or a close acts on an alert, before it does.
    std::function<void()> on_act;

    static BotConfig tv_bot(bot::model::TradeMode mode = bot::model::TradeMode::Paper) {
        BotConfig c = BotConfig::new_default(BotKind::TradingView, "binance");
        c.mode = mode;
        c.live = mode == bot::model::TradeMode::Live;
        c.max_positions = 3;
        c.leverage = 5;
        c.tv = bot::model::TvSettings{};
        return c;
    }
    void add_tv_bot(BotConfig c = tv_bot(), bool run = true) {
        configs[BotKind::TradingView] = std::move(c);
        running[BotKind::TradingView] = run;
    }
    static OpenPosition position(BotKind kind, std::string symbol, Direction d,
                                 std::string id = "") {
        OpenPosition p;
        p.signal_id = id.empty() ? "pos-" + symbol : id;
        p.bot_kind = kind;
        p.exchange_id = "binance";
        p.symbol = std::move(symbol);
        p.direction = d;
        p.entry = 100;
        p.qty = 0.5;
        p.capital = 10;
        return p;
    }

    std::optional<BotConfig> config_for(BotKind kind) override {
        auto it = configs.find(kind);
        if (it == configs.end()) return std::nullopt;
        return it->second;
    }
    std::optional<BotConfig> running_config(BotKind kind) override {
        if (!running[kind]) return std::nullopt;
        return config_for(kind);
    }
    std::vector<OpenPosition> positions_snapshot() override { return positions; }
    Status close_position_as(std::string_view id, std::string_view, BotKind kind) override {
        if (on_act) on_act();
        closes.emplace_back(id);
        if (!close_answer) return close_answer;
        for (auto it = positions.begin(); it != positions.end(); ++it) {
            if (it->signal_id == id && it->bot_kind == kind) {
                positions.erase(it);
                return {};
            }
        }
        return Err{"positionNotFound"};
    }
    uint8_t max_leverage() override { return leverage_cap; }
    Result<std::vector<std::string>> symbols(std::string_view) override { return listed; }
    std::optional<double> live_price(std::string_view, std::string_view symbol) override {
        auto it = prices.find(std::string(symbol));
        if (it == prices.end()) return std::nullopt;
        return it->second;
    }
    // As the exchange manager: only Binance's rules are read without a key.
    std::optional<QtyRules> symbol_rules(std::string_view exchange_id, std::string_view) override {
        return exchange_id == "binance" ? rules : std::nullopt;
    }
    bool strategy_owns_symbol(std::string_view) override { return strategy_owns; }
    AlertOutcome open_entry(BotKind kind, const TradeRequest& r, const LevelPair&,
                            std::string_view event_id,
                            const bot::engine::Admission& admitted = {}) override {
        if (admitted)
            if (auto code = admitted()) return bot::engine::AlertRefused{.code = *code};
        if (on_act) on_act();
        entries.push_back(r);
        OpenPosition p =
            position(kind, r.symbol, r.direction, "manual-tv-" + std::string(event_id));
        p.entry = prices[r.symbol];
        p.qty = r.notional_usdt.value_or(0) / p.entry;
        p.tp = r.take_profit;
        p.sl = r.stop_loss;
        if (live_answer) {
            AlertOutcome o = *live_answer;
            if (auto* refused = std::get_if<bot::engine::AlertRefused>(&o)) {
                if (refused->unconfirmed) refused->planned = p;
            } else {
                positions.push_back(std::get<bot::engine::AlertOpened>(o).position);
            }
            return o;
        }
        for (const auto& held : positions) {
            if (held.bot_kind == kind && (held.signal_id == p.signal_id || held.symbol == p.symbol))
                return bot::engine::AlertRefused{.code = "tvAlreadyOpen"};
        }
        positions.push_back(p);
        return bot::engine::AlertOpened{.position = p, .planned_qty = p.qty};
    }
    Status open_spot_paper(const TradeRequest& r) override {
        if (on_act) on_act();
        entries.push_back(r);
        positions.push_back(position(BotKind::Spot, r.symbol, r.direction));
        return {};
    }
    LateFill resolve_pending(BotKind, const OpenPosition&, const LevelPair&,
                             uint64_t age_ms) override {
        resolve_ages.push_back(age_ms);
        if (late_fills.empty()) return {};
        LateFill f = late_fills.front();
        late_fills.pop_front();
        return f;
    }
    void send_line(std::string_view text, bool live) override {
        lines.emplace_back(std::string(text), live);
    }
    uint64_t vault_locks() override { return locks; }
};

}  // namespace vorlo::tvlink::test
