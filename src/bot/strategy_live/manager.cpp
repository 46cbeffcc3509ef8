// Saving and restoring the mirror records, stopping a mirrored bot and the
// mirror's strategy notes.
#include <algorithm>
#include <mutex>

#include "bot/strategy_live/env.h"

namespace vorlo::bot::strategy_live {

namespace {

constexpr const char* kDash = "\xE2\x80\x94";  // "—"
constexpr uint64_t kBlindBackMs = 120'001;

}  // namespace

std::string symbol_of(const LiveEnv& env, const std::string& bot_id) {
    if (auto b = env.strategy.bot(bot_id)) return b->config.symbol;
    if (auto s = env.live.get(bot_id); s && s->symbol) return *s->symbol;
    return {};
}

void note(const LiveEnv& env, const std::string& bot_id, const std::string& key,
          std::optional<std::string> detail, uint64_t at_ms) {
    env.strategy.note(bot_id, symbol_of(env, bot_id), key, std::move(detail), at_ms);
}

namespace {

Status write_records(const LiveEnv& env, const std::filesystem::path& dir,
                     const std::map<std::string, LiveState>& states) {
    VORLO_TRY(env.store.set_meta(dir, std::string(kStateKey), stored_text(states)));
    if (env.live.save_failed()) {
        env.live.set_save_failed(false);
        env.strategy.retract_note("", {"liveStateSaveFailed"});
    }
    return {};
}

}  // namespace

Status save_with(const LiveEnv& env, const std::string& id,
                 const std::function<void(LiveState&)>& change) {
    const auto& dir = env.data_dir.path();
    if (!dir) return Err{dir.error()};
    std::lock_guard saving(env.live.save_mutex());
    auto states = env.live.snapshot();
    change(states[id]);
    return write_records(env, *dir, states);
}

Status save_with(const LiveEnv& env, const std::string& id, const LiveState& state) {
    return save_with(env, id, [&](LiveState& s) { s = state; });
}

void save(const LiveEnv& env) {
    const auto& dir = env.data_dir.path();
    if (!dir) return;
    std::unique_lock saving(env.live.save_mutex());
    auto st = write_records(env, *dir, env.live.snapshot());
    saving.unlock();
    if (st) return;
    if (!env.live.save_failed()) {
        env.live.set_save_failed(true);
        env.strategy.note("", kDash, "liveStateSaveFailed", st.error(), env.now());
        if (env.diag) env.diag("live mirror records not saved: " + st.error());
    }
}

StoredRead read_stored(const LiveEnv& env) {
    const auto& dir = env.data_dir.path();
    if (!dir) return {parse_stored(Err{dir.error()}), std::nullopt};
    auto r = env.store.get_meta(*dir, std::string(kStateKey));
    if (!r) return {parse_stored(Err{r.error()}), std::nullopt};
    StoredRead out{parse_stored(*r), std::nullopt};
    if (*r) out.raw = **r;
    return out;
}

void stop_bot(const LiveEnv& env, const std::string& bot_id) {
    auto b = env.strategy.bot(bot_id);
    if (!b) return;
    if (b->run_state != strategy::model::BotRunState::Dead)
        b->run_state = strategy::model::BotRunState::Stopped;
    strategy::engine::save_bot(env.engine, *b);
    env.strategy.put_bot(std::move(*b));
}

void restore(const LiveEnv& env) {
    const auto& dir = env.data_dir.path();
    if (!dir) return;
    auto [stored, raw] = read_stored(env);
    if (stored.unreadable || !stored.unreadable_ids.empty()) {
        if (raw)
            (void)env.store.set_meta(
                *dir, std::string(kStateKey) + ".unreadable." + std::to_string(now_ms()), *raw);
        if (stored.unreadable && env.push_skip)
            env.push_skip(kDash, "restoreLiveBlocked", "DCA/Grid");
        for (const auto& id : stored.unreadable_ids) {
            stop_bot(env, id);
            std::string symbol;
            if (auto b = env.strategy.bot(id)) symbol = b->config.symbol;
            env.strategy.note(id, symbol, "liveStateUnreadable", std::nullopt, now_ms());
            if (env.push_skip)
                env.push_skip(symbol.empty() ? std::string(kDash) : symbol, "restoreLiveBlocked",
                              id);
        }
    }
    const uint64_t now = env.now();
    for (auto& [id, s] : stored.states) {
        if (s.enabled) {
            const uint64_t back = now > kBlindBackMs ? now - kBlindBackMs : 0;
            s.blind_since = std::min(back, s.last_sync_ms);
        }
        // Whatever became of a stop while the app was down is read at the
        // first pass, not up to a minute later.
        if (s.stop_algo_id) s.stop_checked_ms = 0;
        env.live.put(id, s);
    }
    if (env.live.has_exposure() && env.ensure_loop) env.ensure_loop();
}

}  // namespace vorlo::bot::strategy_live
