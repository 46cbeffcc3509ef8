#pragma once
// One uniform record per open position or strategy cycle, its row in the
// risk view, its liquidation estimate and the walk of it along hourly bars
// under the bots' own exit rules. Everything works on copies.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/model/open_position.h"
#include "bot/model/status.h"
#include "platform/json.h"
#include "platform/result.h"
#include "riskview/bar.h"
#include "riskview/beta.h"

namespace vorlo::riskview {

namespace exposure {

enum class Source : uint8_t { Signal, Manual, Dca, Grid };
inline constexpr std::array<std::string_view, 4> kSourceNames{"signal", "manual", "dca", "grid"};
enum class Dir : uint8_t { Long, Short, Neutral };
inline constexpr std::array<std::string_view, 3> kDirNames{"long", "short", "neutral"};
void to_json(Json& j, const Source& v);
void to_json(Json& j, const Dir& v);

inline constexpr double kLogStep = 0.0005;
inline constexpr uint32_t kMaxLegSteps = 20'000;

// The exit rules of a signal-bot position, as the engine applies them.
class PositionRules {
  public:
    virtual ~PositionRules() = default;
    // One application at one price, never with a time horizon: none, or
    // (reason, exit price). A gap fills a crossed stop at the price, level
    // mode at the stop. May move the position's management state.
    virtual std::optional<std::pair<std::string, double>> step(bot::model::OpenPosition& p,
                                                               double price,
                                                               std::optional<double> max_loss_pct,
                                                               bool gap) const = 0;
    // Net unrealized profit at a price, in percent of the capital.
    virtual double net_pnl_pct(const bot::model::OpenPosition& p, double price) const = 0;
};

// An open strategy cycle as the strategy engine runs it; each exposure owns
// its own copy.
class CycleSim {
  public:
    virtual ~CycleSim() = default;
    // A private copy with its pending events emptied.
    virtual std::unique_ptr<CycleSim> clone() const = 0;
    virtual bool open() const = 0;
    virtual double cash() const = 0;
    virtual double budget() const = 0;  // of the cycle itself
    // Unrealized profit at a price of what the cycle holds.
    virtual double unrealized(double price) const = 0;
    virtual void set_prev_close(double price) = 0;
    // The cash-plus-unrealized level below which a bar step closes it.
    virtual void set_drawdown_floor(double floor) = 0;
    // One bar from the previous close; may close the cycle.
    virtual void step_bar(const Bar& bar) = 0;
    // Closes at market with the reason "ddstop".
    virtual void close_ddstop(double price) = 0;
    // The exit reason's text once closed ("tp", "trail", ..., "sizeDown").
    virtual std::optional<std::string> exit_reason() const = 0;
    virtual std::optional<double> liq() const = 0;
    virtual std::optional<double> protective_stop() const = 0;
};

struct PositionBody {
    std::optional<double> max_loss_pct;
    bot::model::OpenPosition position;
};
struct CycleBody {
    std::optional<double> max_drawdown_pct;
    double peak_equity = 0;
    double budget = 0;
    double realized_quote = 0;
    std::shared_ptr<const CycleSim> cycle;
};

struct Exposure {
    std::variant<PositionBody, CycleBody> body;
    std::string id;
    std::string label;
    std::string symbol;
    double weight = 1.0;
    double capital = 0;
    double mark = 0;
    MarketKind market = MarketKind::Futures;
    bool live = false;
    Dir direction = Dir::Long;
    Source source = Source::Signal;

    std::optional<double> liq() const;
    // (exit code, pnl change × weight) over the bars, oldest first.
    std::pair<std::optional<std::string>, double> walk(const std::vector<Bar>& bars,
                                                       const PositionRules& rules) const;
};

// "sl", "tp", "horizon", "maxLoss", "breakeven", "liq", else "other".
std::string exit_code_position(std::string_view reason);
// The cycle's exit reason as an exit code.
std::string exit_code_cycle(std::string_view reason);
// The effective whole leverage of a position (1..255).
uint32_t effective_leverage(const bot::model::OpenPosition& p);

}  // namespace exposure

struct ExposureRow {
    std::string id;
    exposure::Source source = exposure::Source::Signal;
    std::string label;
    std::string symbol;
    MarketKind market = MarketKind::Futures;
    bool live = false;
    exposure::Dir direction = exposure::Dir::Long;
    double capital = 0;
    std::optional<double> mark;
    std::optional<double> stop;
    std::optional<double> liq;
    std::optional<beta::BetaInfo> beta;
    std::optional<std::string> beta_error;
};
void to_json(Json& j, const ExposureRow& v);

ExposureRow row(const exposure::Exposure& e, std::optional<beta::BetaInfo> beta,
                std::optional<std::string> beta_error, bool priced);

// An open cycle as the strategy manager reports it.
struct OpenCycle {
    std::string bot_id;
    std::string name;
    std::string symbol;
    MarketKind market = MarketKind::Futures;
    exposure::Dir side = exposure::Dir::Long;
    bool grid = false;
    std::optional<double> max_drawdown_pct;
    double peak_equity = 0;
    double budget = 0;  // of the configuration
    double realized_quote = 0;
    std::shared_ptr<const exposure::CycleSim> cycle;
    std::optional<double> last_mark;
};
struct LiveMirror {
    bool enabled = false;
    double synced_qty = 0;
    double cycle_factor = 0;
};

// What gathering reads of the bot managers; a member left empty reads as
// nothing open (the strategy bots are not built yet).
struct Sources {
    std::function<bot::model::BotDeskStatus()> bot_status;
    std::function<std::optional<bot::model::BotConfig>(bot::model::BotKind)> bot_config;
    std::function<std::vector<OpenCycle>()> open_cycles;
    std::function<std::optional<LiveMirror>(const std::string& bot_id)> live_mirror;
};

struct Gathered {
    std::vector<exposure::Exposure> priced;
    std::vector<ExposureRow> unpriced;
};
Gathered gather(const Sources& sources);

using BetaKey = std::pair<MarketKind, std::string>;
using BetaResult = Result<beta::BetaInfo>;
using BetaMap = std::map<BetaKey, BetaResult>;

// The stress items of one book: exposures of that book with their beta.
using Item = std::pair<const exposure::Exposure*, std::optional<beta::BetaInfo>>;
std::vector<Item> split(const std::vector<exposure::Exposure>& exposures, const BetaMap& betas,
                        bool live);

}  // namespace vorlo::riskview
