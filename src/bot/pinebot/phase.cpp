/*
 * Drives one pass of the Pine bot. pine_phase() settles pending entries, goes through a row of
 * gates (bot running, no kill switch, no halt, exchange clock known and close enough, bar closed
 * long enough), then takes the symbols in turn: load the bars, run the script on the pool with a
 * time limit, hand what fired to act(). Failed runs go to on_failure(), which counts them across
 * symbols and may halt the bot. Finished bars are recorded in the manager, so later ticks retry
 * only the rest.
 */
#include "bot/pinebot/phase.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <map>

#include "bot/pinebot/bars.h"
#include "bot/pinebot/pending.h"
#include "pine/pine.h"
#include "platform/text.h"

namespace vorlo::bot::pinebot::phase {

namespace {

using model::BotKind;
using model::TradeMode;

constexpr uint64_t kDayMs = 86'400'000;

// Local time plus the server offset, saturating, never below 0.
uint64_t exchange_time(uint64_t local, int64_t offset) {
    // Adding 1 before negating keeps the lowest int64_t from overflowing: an offset of -3,000
    // gives 2,999 + 1 = 3,000 to subtract.
    if (offset < 0) {
        const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        return local > back ? local - back : 0;
    }
    const uint64_t ahead = static_cast<uint64_t>(offset);
    return local > std::numeric_limits<uint64_t>::max() - ahead
               ? std::numeric_limits<uint64_t>::max()
               : local + ahead;
}

void note_all(PineManager& manager, const model::PineSettings& settings, const std::string& text) {
    for (const auto& symbol : settings.symbols) manager.note(symbol, text);
}

// Seconds with one decimal and the sign always shown: "+3.0", "-3.5".
std::string signed_seconds(int64_t ms) {
    const std::string text = fixed_text(static_cast<double>(ms) / 1000, 1);
    return text.front() == '-' ? text : "+" + text;
}

pine::PineErrorInfo placeless(std::string kind, std::string message) {
    return pine::PineErrorInfo{
        .kind = std::move(kind), .message = std::move(message), .line = 0, .col = 0};
}

// Waits for one run at most `wait`; a late answer is dropped with its task.
rules::RunOutcome await_run(const PhaseEnv& env, const model::PineSettings& settings,
                            const std::string& symbol, std::vector<pine::PineBar> window,
                            uint64_t boundary) {
    // The task holds its own copies of settings, symbol and window, because it may still be
    // running after this function has given up on it. The runtime is reached by pointer and must
    // outlive the task.
    auto run = env.runtime.spawn(
        [rt = &env.runtime, settings, symbol, window = std::move(window), boundary] {
            return run_blocking(*rt, settings, symbol, window, boundary);
        });
    if (run.wait_for(env.run_wait) != std::future_status::ready)
        return placeless("timeout", "pineRunTimeout");
    // get() rethrows what the task threw; here it becomes an ordinary failed run and does not
    // escape into the engine tick.
    try {
        return run.get();
    } catch (...) {
        return placeless("runtime", "pineRunAborted");
    }
}

}  // namespace

rules::RunOutcome run_blocking(Runtime& runtime, const model::PineSettings& settings,
                               const std::string& symbol, const std::vector<pine::PineBar>& bars,
                               uint64_t boundary) {
    const uint64_t tf = bars::interval_ms(settings.timeframe);
    // A bar carries its opening time: with tf 900,000 and a boundary of 1,800,000 the last bar
    // must open at 900,000. Without this check the script would be judged on the wrong bar.
    if (bars.empty() || bars.back().t + tf != boundary) return rules::BarMissing{};
    auto verdict = pine::run_last_bar(runtime, settings.script, bars, settings.inputs, symbol, tf);
    if (auto* ok = std::get_if<pine::RunSuccess>(&verdict)) return std::move(*ok);
    return std::get<pine::PineErrorInfo>(std::move(verdict));
}

void ensure_titles(const PhaseEnv& env, const model::PineSettings& settings) {
    const bool known = env.manager.locked([&](PineManager::Inner& in) {
        return in.titles && in.titles->first == settings.script_hash;
    });
    if (known) return;
    std::map<std::string, std::string> titles;
    try {
        auto info = env.runtime
                        .spawn([rt = &env.runtime, script = settings.script] {
                            return pine::compile(*rt, script);
                        })
                        .get();
        if (info.ok)
            for (const auto& t : info.triggers) titles.emplace(t.id, t.title);
    } catch (...) {
        // No titles: the fired triggers show their ids only.
    }
    // Stored even when compiling failed, then as an empty map, so the same script is not compiled
    // again on each tick. emplace() replaces the previous script's titles.
    env.manager.locked([&](PineManager::Inner& in) {
        in.titles.emplace(settings.script_hash, std::move(titles));
    });
}

std::string failure_line(std::string_view name, std::string_view symbol, std::string_view timeframe,
                         const pine::PineErrorInfo& error) {
    std::string place = error.line != 0 ? " (line " + std::to_string(error.line) + ")" : "";
    return "Pine bot run failed: " + std::string(symbol) + " " + std::string(timeframe) + " (" +
           std::string(name) + ") \u00b7 " + error.kind + ": " + error.message + place;
}

void on_failure(const PhaseEnv& env, const model::BotConfig& config,
                const model::PineSettings& settings, const std::string& symbol, uint64_t boundary,
                uint64_t bar_time, const pine::PineErrorInfo& error) {
    auto& manager = env.manager;
    const uint64_t now = act::now_ms(env.act.clock);
    // A failed bar is finished too: the same script is not tried on it again.
    manager.mark_done(symbol, settings.script_hash, boundary);
    manager.failed(symbol, PineRunError{.kind = error.kind,
                                        .message = error.message,
                                        .line = error.line,
                                        .col = error.col,
                                        .bar_time = bar_time,
                                        .at_ms = now});
    const bool live = config.mode == TradeMode::Live;
    bool line_due = false;
    bool halt_due = false;
    manager.locked([&](PineManager::Inner& in) {
        // The count runs over all symbols and returns to 0 on a good run or a cleared halt.
        // `before` leaves this failure out, so the third in a row sees 2 and halts a live bot,
        // while a fourth sees 3 and does not halt it again.
        const uint32_t before = in.failed_in_a_row++;
        // The first failure is reported at once. After that 600,000 ms must have passed since the
        // last line, whichever symbol it was for.
        line_due = live && (!in.last_line ||
                            static_cast<int64_t>(now) - static_cast<int64_t>(*in.last_line) >
                                static_cast<int64_t>(kLineSpacingMs - 1));
        if (line_due) in.last_line = now;
        halt_due = live && before == kHaltCount - 1;
    });
    auto& lines = env.act.lines;
    if (line_due)
        lines.send_line_for(
            failure_line(settings.name, symbol, model::text(settings.timeframe), error), kBotError,
            true);
    if (halt_due) {
        // Done outside locked(), since set_halt() takes the same mutex and then writes the store.
        // Until the halt is cleared, pine_phase() returns before it looks at any bar.
        manager.set_halt(halt_reason());
        env.act.bots.stop(BotKind::Pine);
        env.act.bots.push_skip("\u2014", "pineHalted", std::to_string(kHaltCount));
        lines.send_line_for("Pine bot stopped new entries after " + std::to_string(kHaltCount) +
                                " failed runs in a row (" + settings.name +
                                "). Open positions keep their stops.",
                            kBotError, true);
    }
}

void pine_phase(const PhaseEnv& env) {
    auto& manager = env.manager;
    auto& bots = env.act.bots;
    const Clock& clock = env.act.clock;
    if (!manager.try_begin_run()) return;
    // Gives the permit back on every return below; if one return kept it, all later passes would
    // end at try_begin_run().
    struct Permit {
        PineManager& m;
        ~Permit() { m.end_run(); }
    } permit{manager};

    // Comes before the gates, so that entries already sent are settled even while the bot is
    // stopped or halted.
    pending::resolve_pending_all(env.act, manager);

    const auto config = bots.running_config(BotKind::Pine);
    if (!config || !config->pine) return;
    const model::PineSettings settings = *config->pine;

    const uint64_t local = act::now_ms(clock);
    // The right side is the start of the current UTC day: at 172,805,000 it is 172,800,000. The
    // bot rests for the rest of the day of the trip.
    if (bots.tripped_day() == local - local % kDayMs) return;
    if (manager.halted()) return;

    const bool keep = manager.locked([&](PineManager::Inner& in) {
        // A synced clock is kept for just under 10 minutes; an unsynced one is read again on each
        // pass that gets here.
        if (env.exchange_clock.synced() &&
            static_cast<int64_t>(local) - static_cast<int64_t>(in.last_sync) <=
                static_cast<int64_t>(kClockRefreshMs - 1))
            return true;
        in.last_sync = local;
        return false;
    });
    // A request, so it is made after the lock is released.
    if (!keep) env.exchange_clock.sync();
    const bool synced = env.exchange_clock.synced();
    const int64_t offset = env.exchange_clock.offset_ms();
    if (!synced) {
        note_all(manager, settings, "pineClockUnknown");
        return;
    }
    if (offset > kClockToleranceMs || offset < -kClockToleranceMs) {
        // The offset is server minus local, so the sign is turned to show how far the local clock
        // is ahead: -3,500 ms reads "+3.5".
        note_all(manager, settings, err_code("pineClockOff", signed_seconds(-offset)));
        return;
    }
    const auto exchange_now = [&] { return exchange_time(act::now_ms(clock), offset); };
    const uint64_t tf = bars::interval_ms(settings.timeframe);
    const uint64_t at = exchange_now();
    // The start of the bar now open is the close of the bar to run. With tf 900,000 and `at`
    // 1,807,000 it is 1,800,000, and the delay ended at 1,805,000.
    const uint64_t boundary = at - at % tf;
    if (at < boundary + kBarDelayMs) return;

    ensure_titles(env, settings);

    const int64_t started = clock.mono_ms();
    for (const auto& symbol : settings.symbols) {
        // Checked between symbols, so one already begun is finished. Those left over are not
        // marked done and can be taken up on the next tick.
        if (clock.mono_ms() - started >= kSymbolBudgetMs) return;
        // Asked again for each symbol, because the bot may have been stopped during the loop, by
        // on_failure() among others.
        if (!bots.running_config(BotKind::Pine)) return;
        if (manager.is_done(symbol, settings.script_hash, boundary)) continue;
        const uint64_t cutoff = exchange_now();
        // With stale_s at 60 a bar may still be run exactly 60,000 ms after its close. Past that
        // it is marked done, so a late signal is not traded.
        if (cutoff > boundary + uint64_t{settings.stale_s} * 1000) {
            manager.mark_done(symbol, settings.script_hash, boundary);
            manager.note(symbol, "pineStale");
            continue;
        }
        auto window = bars::load_window(manager.client(), env.futures_base, symbol,
                                        settings.timeframe, settings.warmup_bars, cutoff);
        // A load error does not mark the bar done; later ticks try again until it turns stale.
        if (!window) {
            manager.note(symbol, window.error());
            continue;
        }
        if (window->empty()) {
            manager.note(symbol, "pineBarMissing");
            continue;
        }
        // Copied before the window is moved into the run, as it is needed afterwards.
        const pine::PineBar last = window->back();
        auto outcome = await_run(env, settings, symbol, std::move(*window), boundary);

        if (std::holds_alternative<rules::BarMissing>(outcome)) {
            // Not done: the next tick asks again while the bar is fresh.
            manager.note(symbol, "pineBarMissing");
            continue;
        }
        if (auto* error = std::get_if<pine::PineErrorInfo>(&outcome)) {
            on_failure(env, *config, settings, symbol, boundary, last.t, *error);
            continue;
        }
        auto& ran = std::get<pine::RunSuccess>(outcome);
        // Marked before act() is called, so a bar that was acted on is not run again on the next
        // tick.
        manager.mark_done(symbol, settings.script_hash, boundary);
        manager.locked([](PineManager::Inner& in) { in.failed_in_a_row = 0; });
        auto fired = rules::fired(ran.fired, settings);
        std::vector<FiredTrigger> triggers;
        triggers.reserve(fired.list.size());
        for (const auto& [id, action] : fired.list)
            triggers.push_back(FiredTrigger{
                .id = id, .title = manager.title(settings.script_hash, id), .action = action});
        manager.ran(symbol, last.t, ran.bars, ran.elapsed_ms, triggers, act::now_ms(clock));
        if (!fired.any()) continue;
        act::act(env.act, manager, *config, settings,
                 act::HandledBar{.symbol = symbol,
                                 .last = last,
                                 .boundary = boundary,
                                 .fired = std::move(fired),
                                 .triggers = std::move(triggers),
                                 .inputs = std::move(ran.numeric_inputs)});
    }
}

}  // namespace vorlo::bot::pinebot::phase
