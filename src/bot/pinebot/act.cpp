#include "bot/pinebot/act.h"

#include <algorithm>
#include <cmath>

#include "bot/engine/entry_rules.h"
#include "bot/engine/tv_trade.h"
#include "bot/pinebot/lines.h"
#include "platform/text.h"

namespace vorlo::bot::pinebot::act {

Result<std::filesystem::path> dir_of(const DataDir& data_dir) {
    if (!data_dir.path()) return Err{"appDataDirUnavailable"};
    return *data_dir.path();
}

uint64_t now_ms(const Clock& clock) {
    auto ms = clock.now_ms();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

namespace {

Status write_row(const SaveEnv& env, const PineResult& result, bool counted,
                 const std::optional<std::string>& pending) {
    VORLO_ASSIGN_OR_RETURN(auto dir, dir_of(env.data_dir));
    VORLO_ASSIGN_OR_RETURN(auto body, to_text(result));
    return env.store.pine_update(dir, result.key, body, counted, pending);
}

}  // namespace

void save(const SaveEnv& env, const PineResult& result, bool counted,
          const std::optional<std::string>& pending) {
    if (auto st = write_row(env, result, counted, pending); !st)
        env.bots.push_skip(result.symbol, "storeWriteFailed", st.error());
    try {
        env.events.emit(kResultEvent, Json(result.key));
    } catch (...) {
        // The page reloads on its next look; nothing else depends on the event.
    }
}

}  // namespace vorlo::bot::pinebot::act

namespace vorlo::bot::pinebot::act {

namespace {

using model::BotKind;

constexpr uint64_t kDayMs = 86'400'000;

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

std::optional<double> slippage_pct(double fill, double bar_close, Direction side) {
    if (!positive_finite(fill) || !positive_finite(bar_close)) return std::nullopt;
    const double pct = (fill - bar_close) / bar_close * 100;
    return side == Direction::Short ? -pct : pct;
}

std::optional<std::string> open_leg(const ActEnv& env, const model::BotConfig& config,
                                    const model::PineSettings& settings, PineResult& result,
                                    const rules::NumericInputs& inputs, ActionRecord& record,
                                    Direction direction) {
    const bool live = config.mode == TradeMode::Live;
    if (live && !settings.stop_pct) return "pineLiveStopRequired";
    const double size = settings.max_size_usdt;
    uint8_t leverage = 1;
    if (config.kind != BotKind::Spot && config.leverage != 0)
        leverage = std::max<uint8_t>(1, std::min(config.leverage, env.trading.max_leverage()));

    const auto positions = env.bots.positions_snapshot();
    uint32_t held = 0;
    double held_capital = 0;
    for (const auto& p : positions) {
        if (p.bot_kind != BotKind::Pine) continue;
        ++held;
        held_capital += p.capital;
    }

    auto dir = dir_of(env.data_dir);
    if (!dir) return dir.error();
    const uint64_t now = now_ms(env.clock);
    auto opens = env.store.pine_opens_since(*dir, static_cast<int64_t>(now - now % kDayMs));
    if (!opens) return opens.error();

    if (*opens >= settings.max_opens_per_day)
        return err_code("pineDailyOpensFull", std::to_string(settings.max_opens_per_day));
    if (held >= config.max_positions)
        return err_code("pinePositionsFull", std::to_string(config.max_positions));
    if (size / leverage + held_capital > settings.budget_usdt + 0.005)
        return err_code("pineBudgetFull",
                        engine::fixed(std::max(settings.budget_usdt - held_capital, 0.0), 2));

    const std::string& symbol = result.symbol;
    if (live) {
        auto holder = engine::other_holder(positions, symbol);
        if (holder && *holder != BotKind::Pine)
            return err_code("pineSymbolHeldBy", model::text(*holder));
        if (env.trading.strategy_owns(symbol)) return "pineSymbolHeldBy|strategy";
    }

    auto price = env.trading.live_price(config.exchange_id, symbol);
    if (!price || !positive_finite(*price)) return "priceUnavailable";
    const double p = *price;
    if (!positive_finite(result.bar_close)) return "priceUnavailable";
    const double move = std::abs(p - result.bar_close) / result.bar_close * 100;
    if (move > settings.price_guard_pct + 1e-9)
        return err_code("pinePriceMoved", engine::fixed(move, 2) + "%");

    if (auto rules = env.trading.symbol_rules(config.exchange_id, symbol)) {
        if (auto below =
                engine::below_minimum("pineBelowSymbolMinimum", symbol, p, rules->step_size,
                                      rules->min_qty, rules->min_notional, size, size))
            return below;
    }

    auto exits = rules::exits(settings, inputs);
    if (!exits) return exits.error();
    const auto [s, t] = *exits;
    result.stop_pct = s;
    result.target_pct = t;

    const bool is_long = direction == Direction::Long;
    engine::TradeRequest request{
        .kind = BotKind::Pine,
        .symbol = symbol,
        .direction = direction,
        .notional_usdt = size,
        .take_profit = is_long ? p * (1 + t / 100) : p * (1 - t / 100),
        .stop_loss = is_long ? p * (1 - s / 100) : p * (1 + s / 100),
        .mode = config.mode,
    };
    const engine::LevelPair levels{Level::pct(t), Level::pct(s)};
    auto outcome = env.trading.open_entry(BotKind::Pine, request, levels, result.key);

    if (auto* opened = std::get_if<engine::AlertOpened>(&outcome)) {
        record.counted = true;
        const auto& pos = opened->position;
        result.position_id = pos.signal_id;
        result.requested_qty = opened->planned_qty;
        result.filled_qty = pos.qty;
        result.fill_price = pos.entry;
        result.slippage_pct = slippage_pct(pos.entry, result.bar_close, direction);
        return std::nullopt;
    }
    auto& refused = std::get<engine::AlertRefused>(outcome);
    if (!refused.unconfirmed) return refused.code;
    record.counted = true;
    if (refused.planned) {
        result.position_id = refused.planned->signal_id;
        result.requested_qty = refused.planned->qty;
        PinePending pending{.planned = *refused.planned,
                            .tp = Level::pct(t),
                            .sl = Level::pct(s),
                            .sent_at = now_ms(env.clock)};
        if (auto text = to_text(pending)) record.pending = std::move(*text);
    }
    return err_code("livePending", refused.code);
}

void act(const ActEnv& env, PineManager& manager, const model::BotConfig& config,
         const model::PineSettings& settings, const HandledBar& bar) {
    PineResult result;
    result.key = bar_key(settings.script_hash, bar.symbol, bar.boundary);
    result.symbol = bar.symbol;
    result.script_hash = settings.script_hash;
    result.timeframe = settings.timeframe;
    result.bar_time = bar.last.t;
    result.bar_close_ms = bar.boundary;
    result.bar_close = bar.last.c;
    result.handled_at = now_ms(env.clock);
    result.triggers = bar.triggers;
    result.outcome = "pineRunning";
    result.bot_name = settings.name;
    result.mode = config.mode == TradeMode::Live ? TradeMode::Live : TradeMode::Paper;
    ActionRecord record;

    auto dir = dir_of(env.data_dir);
    if (!dir) {
        manager.note(bar.symbol, "appDataDirUnavailable");
        return;
    }
    auto body = to_text(result);
    auto claimed = env.store.pine_claim(
        *dir, store::PineClaim{.key = result.key,
                               .script_hash = settings.script_hash,
                               .symbol = bar.symbol,
                               .body = body ? *body : std::string(),
                               .bar_close_ms = static_cast<int64_t>(bar.boundary),
                               .created_ms = static_cast<int64_t>(now_ms(env.clock))});
    if (!claimed) {
        manager.note(bar.symbol, "storeWriteFailed");
        env.bots.push_skip(bar.symbol, "storeWriteFailed", claimed.error());
        return;
    }
    if (!*claimed) return;  // acted on before, maybe before a restart

    [&] {
        if (now_ms(env.clock) > result.bar_close_ms + uint64_t{settings.stale_s} * 1000) {
            result.outcome = "pineStale";
            return;
        }
        std::optional<model::OpenPosition> held;
        for (const auto& p : env.bots.positions_snapshot()) {
            if (p.bot_kind == BotKind::Pine && ascii_iequals(p.symbol, bar.symbol)) {
                held = p;
                break;
            }
        }
        const auto decision =
            rules::decide(bar.fired, held ? std::optional{held->direction} : std::nullopt);
        result.side = decision.open;

        bool closed = false;
        if (decision.close_first) {
            if (!held) {
                result.outcome = "pineNothingToClose";
                return;
            }
            result.position_id = held->signal_id;
            if (auto st = env.trading.close_position_as(held->signal_id, "trigger", BotKind::Pine);
                !st) {
                result.outcome =
                    decision.open ? err_code("pineFlipCloseFailed", st.error()) : st.error();
                return;
            }
            closed = true;
        }
        if (decision.open) {
            auto refused =
                open_leg(env, config, settings, result, bar.inputs, record, *decision.open);
            if (!refused) {
                result.outcome = held && held->direction != *decision.open ? "flipped" : "opened";
            } else if (closed && !refused->starts_with("livePending")) {
                result.outcome = err_code("pineFlipOpenRefused", *refused);
            } else {
                result.outcome = *refused;
            }
            return;
        }
        if (closed) {
            result.outcome = "closed";
            result.note = decision.note;
            return;
        }
        result.outcome = decision.note.value_or("pineNothingToClose");
    }();

    result.handled_at = now_ms(env.clock);
    save(env.save_env(), result, record.counted, record.pending);
    lines::notify(env.lines, result, config.mode == TradeMode::Live);
}

}  // namespace vorlo::bot::pinebot::act
