/*
 * Gathers the open bot positions and strategy cycles into one common form and replays each along a
 * list of bars. gather() sorts them into priced exposures, which can be walked, and finished rows
 * for those without a mark. walk() works on a copy of the position or a clone of the cycle, so the
 * gathered data stays as it was, and returns an exit code, if any, with the P&L change since the
 * mark times the weight. split() then picks the live or paper part and attaches the betas.
 */
#include "riskview/exposure.h"

#include <algorithm>
#include <cmath>

namespace vorlo::riskview {

namespace exposure {

namespace {

using bot::model::BotKind;
using bot::model::OpenPosition;

constexpr double kLiqDivLong = 0.975;
constexpr double kLiqDivShort = 1.025;
constexpr uint32_t kMaxLeverage = 255;

// The stored notional wins. Otherwise it is capital times the effective leverage, or times the
// nominal one when that is not set: 5 on a capital of 100 gives 500.
double notional_of(const OpenPosition& p) {
    if (p.notional_usdt > 0) return p.notional_usdt;
    const double lev = p.effective_leverage > 0 ? p.effective_leverage : double(p.leverage);
    return lev * p.capital;
}

// Walks one position along the bars; the walk ends at the first close.
class PositionWalk {
  public:
    // The position is copied because stepping may change it. `rules` is only referenced and must
    // outlive the walk.
    PositionWalk(const PositionBody& b, const PositionRules& rules)
        : p_(b.position), max_loss_(b.max_loss_pct), rules_(rules) {}

    std::pair<std::optional<std::string>, double> run(double mark, const std::vector<Bar>& bars,
                                                      double weight) {
        // Capital and P&L at the mark are taken before the first step, which may alter the
        // position. The result is the change from here: on a capital of 100, +2 % at the mark and
        // -5 % at the end give -7, times the weight.
        const double c0 = p_.capital;
        const double b0 = rules_.net_pnl_pct(p_, mark);
        double price = mark;
        double pnl = 0;
        std::optional<std::string> code;
        bool closed = false;
        for (const Bar& bar : bars) {
            if (walk_bar(bar, price)) {
                closed = true;
                break;
            }
            // The next bar compares its open with this close to spot a gap; for the first bar the
            // mark plays that part.
            price = bar.close;
        }
        if (closed) {
            code = code_;
            pnl = pnl_;
        } else {
            pnl = p_.capital * rules_.net_pnl_pct(p_, price) / 100.0;
        }
        return {code, (pnl - c0 * b0 / 100.0) * weight};
    }

  private:
    // Offers one price to the rules. On a close it leaves the exit code and P&L in `code_` and
    // `pnl_`, which run() reads only then.
    bool apply(double price, bool gap) {
        auto exit = rules_.step(p_, price, max_loss_, gap);
        if (!exit) return false;
        const auto& [reason, at] = *exit;
        if (reason == "liquidation") {
            code_ = "liq";
            if (p_.bot_kind == BotKind::Spot || !(p_.capital > 0)) {
                pnl_ = -p_.capital;
            } else {
                // The loss here is the margin rather than the capital: a notional of 950 on a
                // capital of 100 with leverage 10 gives 950 / 10 = 95.
                const double margin = notional_of(p_) / effective_leverage(p_);
                pnl_ = std::isfinite(margin) && margin > 0 ? -margin : -p_.capital;
            }
        } else {
            code_ = exit_code_position(reason);
            // Valued at the exit price the rules report, which may differ from the price offered.
            pnl_ = p_.capital * rules_.net_pnl_pct(p_, at) / 100.0;
        }
        return true;
    }

    // Walks from a to b in equal log steps, so levels in between are met in order; a itself is not
    // offered. From 100 to 121 in two steps the prices are 110 and 121. The step count is capped,
    // so a very long leg gets coarser steps.
    bool leg(double a, double b) {
        const double n_real = std::ceil(std::fabs(std::log(b / a)) / kLogStep);
        // clamp would let a NaN through, and casting it to an integer is undefined.
        if (std::isnan(n_real)) return false;
        const uint32_t n =
            static_cast<uint32_t>(std::clamp(n_real, 1.0, static_cast<double>(kMaxLegSteps)));
        const double ratio = b / a;
        for (uint32_t i = 1; i <= n; ++i) {
            // The last step takes b itself, since pow could round to just short of the bar's
            // extreme.
            const double price = i == n ? b : a * std::pow(ratio, double(i) / double(n));
            if (apply(price, false)) return true;
        }
        return false;
    }

    // Goes open, adverse extreme, other extreme, close. A long sees the low first, so when a bar
    // spans both its stop and its target, the stop is met first. The tests for prices above 0 keep
    // the log and the division in leg() valid, and legs of no length are skipped.
    bool walk_bar(const Bar& bar, double current) {
        if (bar.open > 0 && current > 0 && bar.open != current && apply(bar.open, true))
            return true;
        const bool is_long = p_.direction == signal::Direction::Long;
        const double first = is_long ? bar.low : bar.high;
        const double second = is_long ? bar.high : bar.low;
        if (bar.open > 0 && first > 0 && bar.open != first && leg(bar.open, first)) return true;
        if (first > 0 && bar.high != bar.low && second > 0 && leg(first, second)) return true;
        if (second > 0 && bar.close > 0 && second != bar.close && leg(second, bar.close))
            return true;
        return false;
    }

    OpenPosition p_;
    std::optional<double> max_loss_;
    const PositionRules& rules_;
    std::string code_;
    double pnl_ = 0;
};

std::pair<std::optional<std::string>, double> walk_cycle(const CycleBody& b, double mark,
                                                         const std::vector<Bar>& bars,
                                                         double weight) {
    if (!b.cycle) return {std::nullopt, 0.0};
    // The body shares its cycle with others, so the bars run on a clone.
    auto c = b.cycle->clone();
    const double c0 = c->cash();
    const double u0 = c->open() ? c->unrealized(mark) : 0.0;
    // The first bar then follows on from the mark, the same price the starting value is taken at.
    c->set_prev_close(mark);
    double last = mark;
    if (!b.max_drawdown_pct) {
        for (const Bar& bar : bars) {
            if (!c->open()) break;
            c->step_bar(bar);
            last = bar.close;
        }
    } else {
        const double limit = *b.max_drawdown_pct / 100.0 * b.budget;
        double peak = b.peak_equity;
        for (const Bar& bar : bars) {
            if (!c->open()) break;
            // The floor is the lowest allowed equity less budget and realised result, which puts
            // it on the scale of cash plus open result. With a budget of 1000, 50 realised, a peak
            // of 1100 and 10 % allowed it is 1100 - 100 - 1000 - 50 = -50, an equity of 1000. It
            // is set anew before each bar because the last close may have raised the peak.
            c->set_drawdown_floor(peak - limit - b.budget - b.realized_quote);
            c->step_bar(bar);
            last = bar.close;
            if (!c->open()) break;
            const double equity =
                c->cash() + c->unrealized(bar.close) + b.budget + b.realized_quote;
            if (equity > peak) peak = equity;
            // Catches a cycle that is still open after the bar although its equity at the close
            // has reached the limit.
            if (peak - equity >= limit) {
                c->close_ddstop(bar.close);
                break;
            }
        }
    }
    // A closed cycle is worth its cash alone; an open one adds its result at the last close
    // walked.
    const double value = c->cash() + (c->open() ? c->unrealized(last) : 0.0);
    std::optional<std::string> code;
    if (auto r = c->exit_reason()) code = exit_code_cycle(*r);
    return {code, (value - (c0 + u0)) * weight};
}

}  // namespace

// The enum value indexes the name table, so the two must keep the same order.
void to_json(Json& j, const Source& v) {
    j = std::string(kSourceNames[static_cast<size_t>(v)]);
}
void to_json(Json& j, const Dir& v) {
    j = std::string(kDirNames[static_cast<size_t>(v)]);
}

// Reasons not listed here come out as "other", so a new engine reason needs its own entry to be
// told apart.
std::string exit_code_position(std::string_view reason) {
    if (reason == "sl" || reason == "tp" || reason == "horizon" || reason == "breakeven")
        return std::string(reason);
    if (reason == "max_loss") return "maxLoss";
    if (reason == "liquidation") return "liq";
    return "other";
}

std::string exit_code_cycle(std::string_view reason) {
    for (std::string_view own : {"tp", "trail", "sl", "liq", "stop", "gridTp", "timeout", "ddstop"})
        if (reason == own) return std::string(reason);
    return "other";
}

// Notional over capital, rounded up and held between 1 and the nominal leverage: with leverage 10,
// a notional of 450 on 100 gives 5 and 1500 on 100 gives 10. Without usable figures the nominal
// leverage, at least 1, stands in. The result is never 0, so callers can divide by it.
uint32_t effective_leverage(const OpenPosition& p) {
    const double notional = notional_of(p);
    const uint32_t cap = std::max<uint32_t>(p.leverage, 1);
    if (!(notional > 0 && p.capital > 0)) return cap;
    const double r = std::clamp(std::ceil(notional / p.capital), 0.0, double(cap));
    const uint32_t whole = std::min<uint32_t>(static_cast<uint32_t>(r), kMaxLeverage);
    return whole == 0 ? 1 : whole;
}

std::optional<double> Exposure::liq() const {
    if (const auto* c = std::get_if<CycleBody>(&body)) {
        if (!c->cycle) return std::nullopt;
        return c->cycle->liq();
    }
    const auto& p = std::get<PositionBody>(body).position;
    if (p.bot_kind == BotKind::Spot || !(p.entry > 0)) return std::nullopt;
    const double l = effective_leverage(p);
    // With an entry of 100 and leverage 10, a long gives 100 * 0.9 / 0.975, about 92.31, and a
    // short 100 * 1.1 / 1.025, about 107.32.
    const double v = p.direction == signal::Direction::Long ? p.entry * (1 - 1 / l) / kLiqDivLong
                                                            : p.entry * (1 + 1 / l) / kLiqDivShort;
    // At leverage 1 a long comes out at 0 and so has no liquidation price.
    if (std::isfinite(v) && v > 0) return v;
    return std::nullopt;
}

std::pair<std::optional<std::string>, double> Exposure::walk(const std::vector<Bar>& bars,
                                                             const PositionRules& rules) const {
    if (const auto* c = std::get_if<CycleBody>(&body)) return walk_cycle(*c, mark, bars, weight);
    PositionWalk w(std::get<PositionBody>(body), rules);
    return w.run(mark, bars, weight);
}

}  // namespace exposure

using namespace exposure;

void to_json(Json& j, const ExposureRow& v) {
    // An absent number is written as null, so its key stays in the object.
    auto opt = [](const std::optional<double>& d) { return d ? Json(*d) : Json(); };
    j = Json::object();
    j["id"] = v.id;
    j["source"] = v.source;
    j["label"] = v.label;
    j["symbol"] = v.symbol;
    j["market"] = v.market;
    j["live"] = v.live;
    j["direction"] = v.direction;
    j["capital"] = v.capital;
    j["mark"] = opt(v.mark);
    j["stop"] = opt(v.stop);
    j["liq"] = opt(v.liq);
    j["beta"] = v.beta ? Json(*v.beta) : Json();
    j["betaError"] = v.beta_error ? Json(*v.beta_error) : Json();
}

ExposureRow row(const Exposure& e, std::optional<beta::BetaInfo> beta,
                std::optional<std::string> beta_error, bool priced) {
    ExposureRow r;
    r.id = e.id;
    r.source = e.source;
    r.label = e.label;
    r.symbol = e.symbol;
    r.market = e.market;
    r.live = e.live;
    r.direction = e.direction;
    r.capital = e.capital;
    // An unpriced exposure carries a mark of 0, which must not appear as a price.
    if (priced) r.mark = e.mark;
    if (const auto* pb = std::get_if<PositionBody>(&e.body)) {
        const auto& p = pb->position;
        // Once breakeven is armed the entry acts as the stop: entry 100 with a stop of 95 shows
        // 100. A level of 0 or less shows none.
        const double stop = p.breakeven_armed ? p.entry : p.sl;
        if (stop > 0) r.stop = stop;
    } else if (const auto& c = std::get<CycleBody>(e.body).cycle) {
        r.stop = c->protective_stop();
    }
    r.liq = e.liq();
    r.beta = std::move(beta);
    r.beta_error = std::move(beta_error);
    return r;
}

// Each source is an optional callback, and an unset one just adds nothing. Exposures without a
// mark become rows at once, with no beta, since they have no price to walk from.
Gathered gather(const Sources& s) {
    Gathered out;
    if (s.bot_status) {
        const auto status = s.bot_status();
        for (const auto& p : status.open_positions) {
            std::optional<double> mark;
            for (const auto& m : status.marks) {
                // Both parts must match, as a signal id alone does not tell the bot kinds apart.
                // The first match decides: if its price is unusable, the position counts as
                // unpriced.
                if (m.signal_id == p.signal_id && m.bot_kind == p.bot_kind) {
                    if (std::isfinite(m.price) && m.price > 0) mark = m.price;
                    break;
                }
            }
            std::optional<double> max_loss;
            if (s.bot_config) {
                if (auto cfg = s.bot_config(p.bot_kind)) max_loss = cfg->max_loss_pct;
            }
            Exposure e;
            e.id = "pos:" + std::string(p.bot_kind.text()) + ":" + p.signal_id;
            e.label = std::string(p.bot_kind.text());
            e.symbol = p.symbol;
            e.weight = 1.0;
            e.capital = p.capital;
            e.mark = mark.value_or(0.0);
            e.market =
                p.bot_kind == bot::model::BotKind::Spot ? MarketKind::Spot : MarketKind::Futures;
            e.live = p.live;
            e.direction = p.direction == signal::Direction::Long ? Dir::Long : Dir::Short;
            e.source =
                p.manual || p.signal_id.starts_with("manual-") ? Source::Manual : Source::Signal;
            e.body = PositionBody{.max_loss_pct = max_loss, .position = p};
            if (mark)
                out.priced.push_back(std::move(e));
            else
                out.unpriced.push_back(row(e, std::nullopt, std::nullopt, false));
        }
    }
    if (s.open_cycles) {
        for (auto& c : s.open_cycles()) {
            std::optional<LiveMirror> mirror;
            if (s.live_mirror) mirror = s.live_mirror(c.bot_id);
            // A mirror that is switched off but still holds a quantity counts as live.
            const bool live = mirror && (mirror->enabled || mirror->synced_qty != 0);
            double weight = 1.0;
            // The weight scales a live cycle down to its mirrored share and never up: a factor of
            // 0.25 on a budget of 400 gives a capital of 100, and a factor of 1.5 counts as 1.
            if (live && mirror->cycle_factor > 0) weight = std::min(mirror->cycle_factor, 1.0);
            Exposure e;
            e.id = "sb:" + c.bot_id;
            e.label = c.name;
            e.symbol = c.symbol;
            e.market = c.market;
            e.direction = c.side;
            e.source = c.grid ? Source::Grid : Source::Dca;
            e.weight = weight;
            e.capital = (c.cycle ? c.cycle->budget() : 0.0) * weight;
            e.mark = c.last_mark.value_or(0.0);
            e.live = live;
            std::optional<double> dd;
            // A limit of 0 must not reach the walk, where it would close the cycle by the end of
            // the first bar.
            if (c.max_drawdown_pct && *c.max_drawdown_pct > 0) dd = c.max_drawdown_pct;
            // These figures stay unscaled, because the walk applies the weight once, to its
            // result.
            e.body = CycleBody{.max_drawdown_pct = dd,
                               .peak_equity = c.peak_equity,
                               .budget = c.budget,
                               .realized_quote = c.realized_quote,
                               .cycle = c.cycle};
            if (c.last_mark)
                out.priced.push_back(std::move(e));
            else
                out.unpriced.push_back(row(e, std::nullopt, std::nullopt, false));
        }
    }
    return out;
}

// The items point into `exposures`, which must outlive them and not be resized meanwhile. Betas
// are looked up by market and symbol together; a missing or failed one leaves the item without a
// beta but still in the list.
std::vector<Item> split(const std::vector<Exposure>& exposures, const BetaMap& betas, bool live) {
    std::vector<Item> out;
    for (const auto& e : exposures) {
        if (e.live != live) continue;
        std::optional<beta::BetaInfo> b;
        if (auto it = betas.find({e.market, e.symbol}); it != betas.end() && it->second.ok())
            b = *it->second;
        out.emplace_back(&e, b);
    }
    return out;
}

}  // namespace vorlo::riskview
