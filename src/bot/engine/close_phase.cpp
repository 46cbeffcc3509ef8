#include "bot/engine/close_phase.h"

#include <map>

#include "bot/engine/live_close.h"
#include "bot/engine/management.h"

namespace vorlo::bot::engine {

namespace {

std::optional<double> max_loss_of(const EngineDesk& desk, BotKind kind) {
    auto config = desk.config_for(kind);
    return config ? config->max_loss_pct : std::nullopt;
}

// Writes the working copy back while its claim is held. Paper rewrites and
// closes wait for the phase's one commit; a live one records what the
// exchange already did, so it is stored at once.
void write_back(ClosePhaseEnv& env, const model::OpenPosition& p) {
    if (!env.desk.update_position(p)) return;
    if (p.live)
        env.book.persist_position(p);
    else
        env.book.persist_later(p);
}

// The book's symbols, priced per venue in as few requests as it allows,
// so the positions below find their prices cached.
void prefetch_prices(ExchangeManager& exchange, const std::vector<model::OpenPosition>& book) {
    std::map<std::string, std::vector<std::string>, std::less<>> by_venue;
    for (const auto& p : book) by_venue[p.exchange_id].push_back(p.symbol);
    for (const auto& [venue, symbols] : by_venue) exchange.prefetch_status(venue, symbols);
}

struct FlushAtEnd {
    PositionBook& book;
    ~FlushAtEnd() { book.flush(); }
};

void handle(ClosePhaseEnv& env, model::OpenPosition p, uint64_t reset_at) {
    LiveEnv& live = env.closer.live();
    if (p.live && reset_at != 0 && p.opened_at <= reset_at) {
        env.desk.skip_once(p.bot_kind, p.signal_id, p.symbol, "liveKeyReplacedHeld", std::nullopt);
        return;
    }
    if (!p.live && catch_up_position(env, p, wall_ms(live.clock))) return;
    // One whose stop is only unread is the reconcile's to look at again.
    if (p.live && p.unprotected && !live.look_again->has(p.signal_id)) {
        env.closer.close_now(p.signal_id, p.bot_kind, "unprotected");
        return;
    }
    const auto price = live_price(live.exchange, p.exchange_id, p.symbol, p.bot_kind);
    if (!usable_price(price)) return;
    const auto max_loss = max_loss_of(env.desk, p.bot_kind);
    const uint64_t now = wall_ms(live.clock);
    env.desk.record_mark(p, now, *price);

    FillRule rule = FillRule::AtPrice;
    if (!p.live)
        rule = env.desk.watched_recently(p.signal_id, p.bot_kind, now) ? FillRule::AtLevel
                                                                       : FillRule::Gapped;
    const bool had_partial = p.partial_price.has_value();
    const CloseStep step = close_step_with(p, *price, now, max_loss, rule);
    if (!step.exit) env.desk.mark_watched(p.signal_id, p.bot_kind, now);

    bool touched = false;
    if (!p.live && !step.exit) {
        const uint64_t age = now > p.last_seen_ms ? now - p.last_seen_ms : 0;
        if (age > 59'999) {
            p.last_seen_ms = now;
            touched = true;
        }
    }
    if (!step.exit && !step.changed && !p.live && !touched) return;

    HeldClaim claim(env.desk, p.signal_id, p.bot_kind);
    if (!claim.held() || !env.desk.has_position(p.signal_id, p.bot_kind)) return;

    if (step.exit) {
        const auto& [reason, exit_price] = *step.exit;
        if (!p.live) {
            env.closer.close_position(p, reason, exit_price, true);
            return;
        }
        auto rec = close_live(live, p, reason, exit_price);
        if (rec.ok()) {
            env.book.close_with_record(p, *rec);
            return;
        }
        env.desk.skip_once(p.bot_kind, p.signal_id, p.symbol, rec.error(), std::nullopt);
        if (step.changed) write_back(env, p);
        return;
    }
    bool persist = step.changed || touched;
    if (p.live) {
        if (!had_partial && p.partial_price) execute_partial(live, p);
        persist = sync_breakeven(live, p) || persist;
    }
    if (persist) write_back(env, p);
}

}  // namespace

bool catch_up_position(ClosePhaseEnv& env, model::OpenPosition& p, uint64_t now) {
    CatchUpInput in{.watched = env.desk.watched_recently(p.signal_id, p.bot_kind, now),
                    .max_loss_pct = max_loss_of(env.desk, p.bot_kind),
                    .now_ms = now};
    auto result = paper_catch_up(env.catch_up, p, in);
    if (auto* closed = std::get_if<CatchUpClosed>(&result)) {
        HeldClaim claim(env.desk, p.signal_id, p.bot_kind);
        if (claim.held() && env.desk.has_position(p.signal_id, p.bot_kind))
            env.book.close_with_record(p, closed->record, !p.live);
        return true;
    }
    if (std::holds_alternative<CatchUpLooked>(result)) {
        env.desk.mark_watched(p.signal_id, p.bot_kind, now);
        p.last_seen_ms = now;
        HeldClaim claim(env.desk, p.signal_id, p.bot_kind);
        if (claim.held() && env.desk.has_position(p.signal_id, p.bot_kind)) write_back(env, p);
        return false;
    }
    if (auto* noted = std::get_if<CatchUpNoted>(&result))
        env.desk.skip_once(p.bot_kind, p.signal_id, p.symbol, noted->code, std::nullopt);
    return false;
}

void close_phase(ClosePhaseEnv& env) {
    const uint64_t reset_at = env.desk.vault_reset_at();
    FlushAtEnd flush{env.book};
    auto positions = env.desk.positions_snapshot();
    prefetch_prices(env.closer.live().exchange, positions);
    for (auto& p : positions) handle(env, std::move(p), reset_at);
}

}  // namespace vorlo::bot::engine
