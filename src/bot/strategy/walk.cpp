#include "bot/strategy/walk.h"

#include <string>

#include "platform/text.h"

namespace vorlo::bot::strategy::walk {

void Batch::merge(Batch&& later) {
    auto append = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()),
                  std::make_move_iterator(from.end()));
    };
    append(orders, later.orders);
    append(cycles, later.cycles);
    append(fills, later.fills);
    append(equity, later.equity);
}

WalkResult walk_bars(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
                     const std::vector<model::Bar>& bars, uint64_t fallback_cursor,
                     const std::optional<std::string>& held, const driver::Checks& checks) {
    WalkResult r;
    uint64_t cursor = cycle ? cycle->core.last_bar_close_ms : fallback_cursor;
    driver::Scratch scratch;
    driver::BarOutcome out;
    for (const auto& bar : bars) {
        if (bar.close_ms <= cursor) continue;
        driver::on_bar(bot, cycle, bar, held, checks, scratch, out);
        r.batch.fills.insert(r.batch.fills.end(), out.fills.begin(), out.fills.end());
        if (out.closed) r.batch.cycles.push_back(std::move(*out.closed));
        if (out.equity) r.batch.equity.push_back(*out.equity);
        for (auto& n : out.notes) r.notes.push_back(std::move(n));
        if (out.opened) r.clear_last_note = true;
        cursor = bar.close_ms;
    }
    return r;
}

std::string closed_note_detail(const cycle::CycleState& c, double budget) {
    std::string out = c.core.exit ? std::string(model::text(*c.core.exit)) : std::string();
    out += "|" + std::to_string(c.core.seq) + "|" + fixed_text(c.core.cash, 8) + "|";
    if (budget > 0) out += fixed_text(c.core.cash / budget * 100, 4);
    return out;
}

uint32_t seq_of(std::string_view id) {
    const size_t first = id.find('-');
    if (first == std::string_view::npos) return 0;
    std::string_view part = id.substr(first + 1);
    if (size_t second = part.find('-'); second != std::string_view::npos)
        part = part.substr(0, second);
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return 0;
    uint64_t v = 0;
    for (char ch : part) {
        if (ch < '0' || ch > '9') return 0;
        v = v * 10 + uint64_t(ch - '0');
        if (v > 4'294'967'295ull) return 0;
    }
    return static_cast<uint32_t>(v);
}

std::vector<std::pair<uint32_t, model::SimOrder>> sync_orders(
    venue::PaperVenue& venue, const std::optional<cycle::CycleState>& cycle,
    const std::vector<std::pair<uint32_t, model::Fill>>& fills,
    const std::vector<model::SimOrder>& extra) {
    std::vector<model::SimOrder> changed;
    venue.sync_cycle(cycle ? &*cycle : nullptr, fills, changed);
    std::vector<std::pair<uint32_t, model::SimOrder>> out;
    out.reserve(changed.size() + extra.size());
    for (auto& o : changed) {
        const uint32_t seq = seq_of(o.client_id);
        out.emplace_back(seq, std::move(o));
    }
    for (const auto& o : extra) out.emplace_back(seq_of(o.client_id), o);
    return out;
}

}  // namespace vorlo::bot::strategy::walk
