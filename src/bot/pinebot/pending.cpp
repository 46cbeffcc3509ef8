/*
 * Settles live entries left without a known fill. After a time gate, each stored row that reads
 * back is asked about through env.trading and given its final outcome, which is saved before the
 * line goes out. Rows still without an answer stay as they are until a later pass.
 */
#include "bot/pinebot/pending.h"

#include <algorithm>

#include "bot/pinebot/lines.h"

namespace vorlo::bot::pinebot::pending {

void resolve_pending_all(const act::ActEnv& env, PineManager& manager) {
    const uint64_t now = act::now_ms(env.clock);
    const bool due = manager.locked([now](PineManager::Inner& in) {
        // Signed arithmetic keeps a clock that stepped back from wrapping into a huge gap.
        if (static_cast<int64_t>(now) - static_cast<int64_t>(in.last_pending) <
            static_cast<int64_t>(kPendingSpacingMs))
            return false;
        // Set under the same lock as the check and before the store is read, so a failed read also
        // waits out the 10 s.
        in.last_pending = now;
        return true;
    });
    if (!due) return;
    auto dir = act::dir_of(env.data_dir);
    if (!dir) return;
    auto rows = env.store.pine_pending(*dir);
    if (!rows) return;
    for (const auto& row : *rows) {
        auto pending = json::read_text<PinePending>(row.pending);
        auto result = json::read_text<PineResult>(row.body);
        if (!pending || !result) continue;
        // Read anew for each row, since the calls for earlier rows take time. A sent_at in the
        // future gives age 0 instead of wrapping.
        const uint64_t at = act::now_ms(env.clock);
        const uint64_t age = at > pending->sent_at ? at - pending->sent_at : 0;
        auto answer = env.trading.resolve_pending(model::BotKind::Pine, pending->planned,
                                                  pending->tp, pending->sl, age);
        if (std::holds_alternative<PendingUnknown>(answer)) {
            // Under 3,600,000 ms the row stays untouched and is asked about again.
            if (age < kUnconfirmedAgeMs) continue;
            result->outcome = "liveOrderUnconfirmed";
        } else if (std::holds_alternative<PendingFailed>(answer)) {
            result->outcome = "liveOrderFailed";
        } else {
            const auto& fill = std::get<PendingFilled>(answer);
            const auto& planned = pending->planned;
            result->outcome = "opened";
            result->position_id = planned.signal_id;
            result->requested_qty = planned.qty;
            result->filled_qty = fill.filled_qty;
            result->fill_price = fill.fill_price;
            result->slippage_pct =
                act::slippage_pct(fill.fill_price, result->bar_close, planned.direction);
        }
        result->handled_at = act::now_ms(env.clock);
        act::save(env.save_env(), *result, true, std::nullopt);
        lines::notify(env.lines, *result, true);
    }
}

}  // namespace vorlo::bot::pinebot::pending
