#pragma once
// What the bot manager asks of the parts built on top of it: the engine
// (its loop, its immediate close, the in-flight journal, leftover close
// orders, the P&L rule) and the risk limits. Small interfaces, so the
// registry and its commands work and are tested before those parts exist;
// the defaults answer as an app without them would.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/model/enums.h"
#include "bot/model/open_position.h"
#include "platform/result.h"

namespace vorlo::bot {

using model::BotConfig;
using model::BotKind;
using model::OpenPosition;

// The engine loop's stop flag; nothing in this manager ever sets it.
struct LoopStop {
    std::atomic<bool> stop{false};
};

class EngineLink {
  public:
    virtual ~EngineLink() = default;
    // Starts the engine loop task (one tick, then 4 s) reading `stop`.
    virtual void start_loop(std::shared_ptr<LoopStop> stop) = 0;
    // Closes one position now; the caller judges the outcome by the book.
    virtual void close_now(const std::string& signal_id, const std::string& reason,
                           BotKind kind) = 0;
    // The bot kinds of the live entries in the in-flight journal (one per
    // entry); an unreadable journal is an error.
    virtual Result<std::vector<BotKind>> inflight_kinds() = 0;
    // Leftover orders of the kind's live closes still waiting for cleanup.
    virtual size_t leftovers_for(BotKind kind) = 0;
    // Live entries being sent right now; a confirmed quit waits for them.
    virtual size_t inflight_active() = 0;
    // From now on new live entries are refused ("liveAppClosing").
    virtual void set_closing() = 0;
    // Net unrealised result of the position at `price`, in percent of its capital.
    virtual double unrealized_net_pnl_pct(const OpenPosition& position, double price) = 0;
    // The TradingView part of a configuration as saved (passphrase hashed,
    // never kept in clear); other kinds lose their TradingView part.
    virtual Result<BotConfig> normalize_config(const std::optional<BotConfig>& saved,
                                               BotConfig config) = 0;
};

// Without an engine: no loop, no close, an empty journal, nothing in
// flight, no leftovers, a result of 0. A TradingView configuration carrying a passphrase is
// refused, since nothing could hash it.
class NoEngine final : public EngineLink {
  public:
    void start_loop(std::shared_ptr<LoopStop>) override {}
    void close_now(const std::string&, const std::string&, BotKind) override {}
    Result<std::vector<BotKind>> inflight_kinds() override { return std::vector<BotKind>{}; }
    size_t leftovers_for(BotKind) override { return 0; }
    size_t inflight_active() override { return 0; }
    void set_closing() override {}
    double unrealized_net_pnl_pct(const OpenPosition&, double) override { return 0; }
    Result<BotConfig> normalize_config(const std::optional<BotConfig>& saved,
                                       BotConfig config) override;
};

class RiskLink {
  public:
    virtual ~RiskLink() = default;
    // The current risk level's highest leverage (at least 2).
    virtual uint8_t max_leverage() const = 0;
    // The capital above which a bot's capital is refused, when above 0.
    virtual double max_capital_quote() const = 0;
};

// Without risk settings: the lowest leverage of every level, no capital cap.
class DefaultRisk final : public RiskLink {
  public:
    uint8_t max_leverage() const override { return 2; }
    double max_capital_quote() const override { return 0; }
};

}  // namespace vorlo::bot
