/*
 * Answers the page's requests about the Pine bot and registers them by name. The handlers are
 * thin: they read the arguments, call the functions above them or the bot manager, and turn the
 * answer into JSON. Starting and stopping both reply with a fresh status, which joins the saved
 * configuration, the store's counts and the Pine manager's state per symbol.
 */
#include "bot/pinebot/commands.h"

#include <algorithm>
#include <cmath>

#include "bot/pinebot/act.h"
#include "bot/pinebot/bars.h"

namespace vorlo::bot::pinebot::commands {

namespace {

constexpr uint64_t kDayMs = 86'400'000;
// What one position at the smallest risk must be able to lose, in USDT.
constexpr double kSmallestLossUsdt = 0.506;

}  // namespace

model::BotConfig pine_default_config(std::optional<double> max_capital_quote) {
    auto c = model::BotConfig::new_default(model::BotKind::Pine, "binance");
    double capital = 100;
    if (max_capital_quote && std::isfinite(*max_capital_quote) && *max_capital_quote > 0) {
        const double q = *max_capital_quote;
        // Whole units from 1 upwards, hundredths below: 42.7 gives 42 and 0.567 gives 0.56.
        // Rounding down keeps the capital within the maximum. Anything under 0.01 becomes 0 and
        // takes the fallback risk below.
        capital = q >= 1 ? std::floor(q) : std::floor(q * 100) / 100;
        capital = std::min(capital, 100.0);
    }
    c.capital = capital;
    if (std::isfinite(capital) && capital > 0) {
        // Rounds the needed percentage up to a tenth: capital 42 needs about 1.205 and gets 1.3.
        // At capital 22 the need is exactly 2.3, and the small subtraction keeps floating-point
        // noise from lifting it to 2.4. At capital 100 the result of 0.6 is raised to 1 by the
        // clamp.
        double pct = std::ceil(kSmallestLossUsdt / capital * 100 * 10 - 1e-9) / 10;
        c.risk_per_trade_pct = std::clamp(pct, 1.0, 5.0);
    } else {
        c.risk_per_trade_pct = 1;
    }
    return c;
}

Result<model::BotConfig> pine_save_config(const PineCommandEnv& env,
                                          const model::BotConfig& config) {
    // Checked before anything is applied, so this command cannot change the configuration of
    // another bot kind.
    if (config.kind != model::BotKind::Pine) return Err{"pineBotKind"};
    VORLO_TRY(env.bots.apply_config(config));
    // Read back so that the page gets what the manager now holds, not an echo of what it sent.
    auto saved = env.bots.config_for(model::BotKind::Pine);
    if (!saved) return Err{"botNotConfigured"};
    return *saved;
}

Result<std::vector<PineResult>> pine_results(const PineCommandEnv& env,
                                             std::optional<uint32_t> limit) {
    // A limit of 0 becomes 1, and 9999 becomes 500.
    const uint32_t n = std::clamp<uint32_t>(limit.value_or(kDefaultResults), 1, kMaxResults);
    VORLO_ASSIGN_OR_RETURN(auto dir, act::dir_of(env.data_dir));
    VORLO_ASSIGN_OR_RETURN(auto bodies, env.store.pine_results(dir, n));
    std::vector<PineResult> out;
    out.reserve(bodies.size());
    for (const auto& body : bodies)
        if (auto r = json::read_text<PineResult>(body)) out.push_back(std::move(*r));
    return out;
}

PineStatus status(const PineCommandEnv& env) {
    using model::BotKind;
    PineStatus st;
    auto saved = env.bots.config_for(BotKind::Pine);
    // With no saved configuration the default status is returned, with configured left unset.
    if (!saved) return st;
    const auto settings = saved->pine.value_or(model::PineSettings{});
    const uint64_t now = act::now_ms(env.clock);
    if (auto dir = env.data_dir.path(); dir) {
        // The remainder takes the time back to midnight UTC, so the day's count starts again there
        // and not at local midnight.
        st.opens_today =
            env.store.pine_opens_since(*dir, static_cast<int64_t>(now - now % kDayMs)).value_or(0);
        if (auto rows = env.store.pine_pending(*dir)) st.pending = rows->size();
    }
    st.halted = env.manager.halted();
    // The bot manager is asked inside the Pine lock, never the other way round.
    env.manager.locked([&](PineManager::Inner& in) {
        for (const auto& sym : settings.symbols) {
            auto it = in.status.find(sym);
            // A symbol without an entry yet is listed with just its name, so the list keeps the
            // order and length of the settings.
            st.symbols.push_back(it != in.status.end() ? it->second
                                                       : PineSymbolStatus{.symbol = sym});
        }
        st.failed_in_a_row = in.failed_in_a_row;
        st.running = env.bots.running_config(BotKind::Pine).has_value();
        st.pilot_left = env.bots.pilot_left(BotKind::Pine);
    });
    st.configured = true;
    st.mode = saved->mode;
    st.armed = saved->live;
    st.script_hash = settings.script_hash;
    st.timeframe = settings.timeframe;
    st.max_opens_per_day = settings.max_opens_per_day;
    const uint64_t interval = bars::interval_ms(settings.timeframe);
    // On a 15m chart, 1000000 gives 1800000. A time exactly on a boundary gives the following
    // close: 900000 also gives 1800000.
    st.next_bar_close = now - now % interval + interval;
    return st;
}

// Each handler keeps its own copy of env, but the members that are references still point at the
// caller's objects, which must outlive the registry.
void register_pine_bot_commands(cmd::Registry& registry, PineCommandEnv env) {
    using model::BotKind;
    registry.add("pine_get_config", [env](const cmd::Args&) -> Result<Json> {
        auto c = env.bots.config_for(BotKind::Pine);
        return c ? Json(*c) : Json(nullptr);
    });
    registry.add("pine_default_config", [env](const cmd::Args&) -> Result<Json> {
        return Json(
            pine_default_config(env.max_capital_quote ? env.max_capital_quote() : std::nullopt));
    });
    registry.add("pine_save_config", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto config, args.req<model::BotConfig>("config"));
        VORLO_ASSIGN_OR_RETURN(auto saved, pine_save_config(env, config));
        return Json(saved);
    });
    registry.add("pine_start", [env](const cmd::Args&) -> Result<Json> {
        // A refused start returns its error here, so the page gets no status with it.
        VORLO_TRY(env.bots.start(BotKind::Pine));
        return Json(status(env));
    });
    registry.add("pine_stop", [env](const cmd::Args&) -> Result<Json> {
        env.bots.stop(BotKind::Pine);
        return Json(status(env));
    });
    registry.add("pine_status",
                 [env](const cmd::Args&) -> Result<Json> { return Json(status(env)); });
    registry.add("pine_results", [env](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto limit, args.opt<uint32_t>("limit"));
        VORLO_ASSIGN_OR_RETURN(auto rows, pine_results(env, limit));
        return Json(rows);
    });
}

}  // namespace vorlo::bot::pinebot::commands
