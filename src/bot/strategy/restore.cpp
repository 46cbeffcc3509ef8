// The start-up restore of the strategy bots: the engine's meta keys, the
// stored bots, cycles, paper orders and cursors, which bots run again, the
// closes still to be done and today's equity snapshot.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "bot/strategy/engine.h"
#include "bot/strategy/store/strategy.h"
#include "platform/text.h"

namespace vorlo::bot::strategy::engine {

namespace {

using model::BotRunState;

constexpr uint64_t kDayMs = 86'400'000;
// Stands in for the symbol in notes and skips that belong to no single market.
constexpr const char* kDash = "\xE2\x80\x94";  // "—"

// The store's answer has two layers, a read that may fail and a key that may be absent. Both
// become nullopt here, so a caller can't tell them apart and falls back to its default in either
// case.
std::optional<std::string> meta_text(const EngineEnv& env, const std::filesystem::path& dir,
                                     const std::string& key) {
    auto v = env.store.get_meta(dir, key);
    if (!v || !*v) return std::nullopt;
    return **v;
}

// A plain decimal number; "nan", "inf" and anything after the number refused.
std::optional<double> parse_f64(std::string_view t) {
    double v = 0;
    // from_chars takes no leading space or plus sign and stops at the first character that doesn't
    // fit, so "12.5x" is caught by the pointer test below. It does accept "inf" and "nan", which
    // is why isfinite is needed as well.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (r.ec != std::errc{} || r.ptr != t.data() + t.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A stop counts only when it is set and above zero, so a stored 0 means no stop. The grid pointer
// is read without a test, so a further kind of params would need its own branch before that line.
bool has_stop(const model::StrategyConfig& cfg) {
    auto pos = [](const std::optional<double>& x) { return x && *x > 0; };
    if (const auto* d = cfg.params.dca()) return pos(d->sl_pct) || pos(d->stop_margin_pct);
    const auto* g = cfg.params.grid();
    return pos(g->stop_out_pct) || pos(g->stop_margin_pct);
}

// The callback is optional, and without it the detail is dropped.
void skip(const EngineEnv& env, std::string_view kind, std::string detail) {
    if (env.push_skip) env.push_skip(kind, "restoreRowUnreadable", std::move(detail));
}

// The stored ordered closes of bots that still have an open cycle; an
// unreadable value is kept aside under a dated key, never overwritten.
void restore_pending(const EngineEnv& env, const std::filesystem::path& dir, uint64_t now) {
    auto& m = env.manager;
    auto text = meta_text(env, dir, "strategy_pending_close");
    if (!text) return;
    auto map = model::read_pending_closes(*text);
    if (!map) {
        const std::string aside = "strategy_pending_close.unreadable." + std::to_string(now);
        // Both ways out leave before save_pending_closes, so nothing is written over the value
        // that couldn't be read. The note names the side key and is therefore made only once the
        // copy is stored.
        if (!env.store.set_meta(dir, aside, *text)) return;
        m.note("", kDash, "pendingCloseUnreadable", aside, now);
        return;
    }
    // Relies on the manager already holding the loaded cycles, so this has to run after load(). An
    // ordered close whose bot has no open cycle left is not marked again.
    for (const auto& [id, reason] : *map)
        if (m.has_open_cycle(id)) m.mark_pending_close(id, reason);
    save_pending_closes(env);
}

}  // namespace

// The first refusal wins and the later checks aren't asked. A callback that isn't set raises no
// objection.
std::optional<std::string> resume_refusal(const EngineEnv& env, const model::StrategyBot& bot) {
    std::optional<std::string> refusal;
    if (env.trading_blocked) refusal = env.trading_blocked();
    if (!refusal && env.check) refusal = env.check(bot);
    if (!refusal && env.reservation_check) refusal = env.reservation_check(bot);
    return refusal;
}

void restore(const EngineEnv& env) {
    auto& m = env.manager;
    auto dir_r = env.data_dir.path();
    if (!dir_r) return;
    const auto& dir = *dir_r;
    // No phase walks a bot between the steps below.
    std::lock_guard phase(m.phase_lock());
    // Read once, so the notes of one restore and the side key share the same time.
    const uint64_t now = env.now();

    // A missing or unreadable key leaves the default risk settings, day 0 and peak 0. These are
    // set before the bots are read, so they apply even when that read fails.
    StrategyRisk risk;
    if (auto t = meta_text(env, dir, "strategy_risk"))
        if (auto r = read_risk_text(*t)) risk = *r;
    uint64_t tripped = 0;
    if (auto t = meta_text(env, dir, "strategy_portfolio_tripped_day"))
        tripped = parse_u64(*t).value_or(0);
    double peak = 0;
    if (auto t = meta_text(env, dir, "strategy_portfolio_peak")) peak = parse_f64(*t).value_or(0);
    m.set_risk(risk, tripped, peak);

    auto loaded =
        env.store.strategy(dir, [](store::Db& db) { return store::strategy::load_restore(db); });
    if (!loaded) {
        m.note("", kDash, "storeReadFailed", loaded.error(), now);
    } else {
        auto& r = *loaded;
        // A cycle the bot row already counts as done was closed by a write
        // that committed the bot; it is never opened again.
        std::erase_if(r.open_cycles, [&](const cycle::CycleState& c) {
            auto b = std::find_if(r.bots.begin(), r.bots.end(),
                                  [&](const auto& x) { return x.id == c.core.bot_id; });
            // With cycles_done at 5, a cycle with seq 5 is dropped and seq 6 is kept. A cycle
            // without a bot row isn't removed here.
            return b != r.bots.end() && c.core.seq <= b->cycles_done;
        });
        const std::set<std::string> markers(r.runtime_ids.begin(), r.runtime_ids.end());
        // An empty set means that no bot is known to be live, while nullopt means that this
        // couldn't be found out. In the second case no bot is resumed at all.
        std::optional<std::set<std::string>> live_ids = std::set<std::string>{};
        if (env.stored_live_ids) live_ids = env.stored_live_ids();
        // These copies are taken before load(), so the run state handed to resume() below is the
        // stored one, whatever the manager holds by then.
        std::vector<model::StrategyBot> marker_bots, running;
        for (const auto& b : r.bots) {
            if (markers.contains(b.id)) marker_bots.push_back(b);
            if (is_active(b.run_state)) running.push_back(b);
        }
        // The cycles, venues and feeds are moved out and can't be read from r after this line. The
        // unreadable lists are still needed below and stay in place.
        m.load(r.bots, std::move(r.open_cycles), std::move(r.venues), std::move(r.feeds));

        for (const auto& b : marker_bots)
            if (b.run_state != BotRunState::Dead && has_stop(b.config))
                m.note(b.id, b.config.symbol, "pauseAfterStopFrom040", std::nullopt, now);
        for (const auto& b : marker_bots)
            if (auto cur = m.bot(b.id)) save_bot(env, *cur);

        for (const auto& id : r.unreadable.bots) skip(env, kDash, id + " config");
        std::set<std::string> unreadable_cycle_bots;
        for (const auto& [id, seq] : r.unreadable.cycles) {
            auto b = m.bot(id);
            const std::string symbol = b ? b->config.symbol : std::string();
            m.note(id, symbol, "cycleRestoreFailed", std::to_string(seq), now);
            skip(env, symbol.empty() ? kDash : symbol, id + " cycle " + std::to_string(seq));
            // Keeps the bot out of the candidates below, because it would otherwise run again
            // without the cycle it still had open.
            unreadable_cycle_bots.insert(id);
        }
        if (!live_ids)
            for (const auto& b : running)
                m.note(b.id, b.config.symbol, "liveStateUnreadable", std::nullopt, now);

        std::vector<model::StrategyBot> candidates;
        if (live_ids)
            for (const auto& b : running)
                if (!live_ids->contains(b.id) && !unreadable_cycle_bots.contains(b.id))
                    candidates.push_back(b);
        // Oldest first, with the id breaking ties, so the order is the same at each start. It
        // matters because each bot is checked after the ones before it were resumed or refused.
        std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            if (a.created_at != b.created_at) return a.created_at < b.created_at;
            return a.id < b.id;
        });
        for (const auto& c : candidates) {
            auto cur = m.bot(c.id);
            if (!cur) continue;
            if (auto refusal = resume_refusal(env, *cur)) {
                // The note keeps the whole refusal, while the manager gets only the code before
                // the first '|'. A refusal without that character is passed on whole.
                m.note(c.id, c.config.symbol, "resumeRefused", *refusal, now);
                // The views give the reason the bot stays stopped, not only
                // the note, while that reason holds.
                m.set_resume_refused(c.id, refusal->substr(0, refusal->find('|')));
                continue;
            }
            m.resume(c.id, c.run_state);
        }
        // Saves the refused and skipped bots along with the resumed ones, so the store gets the
        // state that the manager settled on.
        for (const auto& b : running)
            if (auto cur = m.bot(b.id)) save_bot(env, *cur);

        restore_pending(env, dir, now);
    }

    // Cuts the time down to midnight UTC: 90,000,000 ms becomes 86,400,000.
    const uint64_t day = now - now % kDayMs;
    if (auto snap = read_day_snapshot(env, day)) (void)m.roll_day(day, std::move(snap));
    // Comes last, so the loop is asked for only after bots, pending closes and the day snapshot
    // are in place, and only if a bot is active.
    if (m.any_active() && env.ensure_loop) env.ensure_loop();
}

}  // namespace vorlo::bot::strategy::engine
