#include "bot/engine/recalc_task.h"

#include "bot/engine/catch_up.h"
#include "bot/engine/recalc.h"

namespace vorlo::bot::engine {

uint32_t recalculate_pending(RecalcEnv& env) {
    auto dir = env.data_dir.path();
    if (!dir.ok()) return 0;
    const int64_t now = env.clock.now_ms();
    const int64_t checked_at = now > 0 ? now : 0;
    auto pending = env.store.recalc_pending(*dir, static_cast<uint64_t>(checked_at), kRecalcBatch);
    if (!pending.ok()) return 0;
    const std::string base = env.session.base();
    uint32_t recalculated = 0;
    for (const auto& trade : *pending) {
        if (trade.id == 0) continue;
        if (!is_uuid(trade.signal_id)) {
            (void)env.store.save_recalc_kept(*dir, trade.id, "notQuorvane", checked_at);
            continue;
        }
        if (auto outcome = fetch_outcome(env.http, base, trade.signal_id)) {
            auto answer = recalculate(trade, *outcome);
            if (auto* kept = std::get_if<RecalcKept>(&answer)) {
                (void)env.store.save_recalc_kept(*dir, trade.id, kept->status, checked_at);
            } else if (auto* recalc = std::get_if<store::TradeRecalc>(&answer)) {
                if (env.store.save_recalc(*dir, trade.id, *recalc, checked_at).ok()) ++recalculated;
            }
        }
        if (env.pause && !env.pause(kRecalcPauseMs)) break;
    }
    if (recalculated > 0)
        env.desk.push_skip("\u2014", "paperRecalculated", std::to_string(recalculated));
    return recalculated;
}

}  // namespace vorlo::bot::engine
