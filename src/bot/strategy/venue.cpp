#include "bot/strategy/venue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bot/strategy/cycle.h"

namespace vorlo::bot::strategy::venue {

PaperVenue PaperVenue::from_open(const std::vector<model::SimOrder>& orders) {
    PaperVenue v;
    for (const auto& o : orders)
        if (o.state.resting()) v.book_.insert_or_assign(o.client_id, o);
    return v;
}

Result<model::SimOrder> PaperVenue::place_limit(model::SimOrder order) {
    if (order.client_id.size() > kMaxClientIdBytes) return Err{"clientIdTooLong"};
    order.state = model::OrderState::Open;
    synced_.valid = false;
    book_.insert_or_assign(order.client_id, order);
    return order;
}

std::vector<model::SimOrder> PaperVenue::sync(const std::vector<model::SimOrder>& desired,
                                              const std::set<std::string, std::less<>>& filled) {
    synced_.valid = false;
    std::set<std::string_view> wanted;
    for (const auto& o : desired) wanted.insert(o.client_id);
    std::vector<model::SimOrder> changes;
    // A fill is reported as such even when the cycle still lists the order.
    for (auto it = book_.begin(); it != book_.end();) {
        const bool was_filled = filled.count(it->first) != 0;
        if (!was_filled && wanted.count(it->first)) {
            ++it;
            continue;
        }
        model::SimOrder o = std::move(it->second);
        o.state = was_filled ? model::OrderState::Filled : model::OrderState::Canceled;
        changes.push_back(std::move(o));
        it = book_.erase(it);
    }
    for (const auto& want : desired) {
        if (auto it = book_.find(want.client_id); it != book_.end()) {
            model::SimOrder& have = it->second;
            // NaN never compares equal, so it always counts as a change.
            if (have.price == want.price && have.qty == want.qty) continue;
            have.price = want.price;
            have.qty = want.qty;
            changes.push_back(have);
            continue;
        }
        if (filled.count(want.client_id)) continue;
        auto placed = place_limit(want);
        if (placed) changes.push_back(std::move(*placed));
    }
    return changes;
}

namespace {

bool is_trade(const model::Fill& f) {
    return f.kind == model::FillKind::Fill;
}

bool in_fills(const std::vector<std::pair<uint32_t, model::Fill>>& fills, std::string_view id) {
    for (const auto& [seq, f] : fills)
        if (is_trade(f) && f.client_id.view() == id) return true;
    return false;
}

}  // namespace

bool PaperVenue::same_cycle(const cycle::CycleState& c) const {
    return synced_.valid && synced_.seq == c.core.seq && synced_.bot_id == c.core.bot_id &&
           synced_.dca == (c.dca() != nullptr);
}

// Bit for bit: a stamp that differs only sends the sync the longer way.
bool same_bits(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::memcmp(&*a, &*b, sizeof(double)) == 0;
}

void PaperVenue::stamp(const cycle::CycleState& c) {
    synced_.fills = c.core.fills;
    if (const auto* d = c.dca()) {
        synced_.trail_on = d->trail_on;
        synced_.nso = d->nso;
        synced_.max_so = d->max_so;
        synced_.sl = d->sl;
    } else {
        synced_.next_order_no = c.grid()->next_order_no;
        synced_.shifts = c.grid()->shifts;
    }
}

bool PaperVenue::same_stamp(const cycle::CycleState& c) const {
    if (c.core.fills != synced_.fills) return false;
    if (const auto* d = c.dca())
        return d->trail_on == synced_.trail_on && d->nso == synced_.nso &&
               d->max_so == synced_.max_so && same_bits(d->sl, synced_.sl);
    const auto& g = *c.grid();
    return g.next_order_no == synced_.next_order_no && g.shifts == synced_.shifts &&
           g.n == synced_.n && g.drop_lo == synced_.drop_lo && g.drop_hi == synced_.drop_hi;
}

bool PaperVenue::book_holds_a_fill(
    const std::vector<std::pair<uint32_t, model::Fill>>& fills) const {
    for (const auto& [seq, f] : fills)
        if (is_trade(f) && book_.find(f.client_id.view()) != book_.end()) return true;
    return false;
}

void PaperVenue::full_sync(const cycle::CycleState* open,
                           const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                           std::vector<model::SimOrder>& changes) {
    std::set<std::string, std::less<>> filled;
    for (const auto& [seq, f] : fills)
        if (is_trade(f)) filled.insert(f.client_id.str());
    std::vector<model::SimOrder> desired;
    if (open && open->core.open) desired = open->open_orders();
    changes = sync(desired, filled);
    // In line only when every wanted order rests, and none carries a number
    // that never compares equal (such an order is amended at every sync).
    if (!open || !open->core.open || book_.size() != desired.size()) return;
    for (const auto& o : desired)
        if (std::isnan(o.price) || std::isnan(o.qty)) return;
    synced_.bot_id = open->core.bot_id;
    synced_.seq = open->core.seq;
    if (open->dca()) {
        synced_.dca = true;
        synced_.keys = keys_;
    } else {
        const auto& g = *open->grid();
        synced_.dca = false;
        synced_.n = g.n;
        synced_.drop_lo = g.drop_lo;
        synced_.drop_hi = g.drop_hi;
        synced_.shifts = g.shifts;
        synced_.side = g.side.list();
        synced_.order_no = g.order_no;
    }
    stamp(*open);
    synced_.valid = true;
}

// Only the levels whose order changed since the last sync can give rows:
// without a trail-up shift, levels and quantities change only with a new
// order number. The nodes of orders taken off the book carry the new ones.
bool PaperVenue::grid_step(const cycle::CycleState& c,
                           const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                           std::vector<model::SimOrder>& changes) {
    const auto& g = *c.grid();
    auto& was = synced_;
    if (g.n != was.n || g.drop_lo != was.drop_lo || g.drop_hi != was.drop_hi ||
        g.shifts != was.shifts || g.side.size() != was.side.size() ||
        g.order_no.size() != was.order_no.size())
        return false;
    const size_t levels = g.side.size();
    changed_.clear();
    auto check = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (g.side[i] != was.side[i] || g.order_no[i] != was.order_no[i])
                changed_.push_back(static_cast<uint32_t>(i));
    };
    // Eight levels at a time: most blocks are unchanged.
    size_t i = 0;
    for (; i + 8 <= levels; i += 8) {
        uint64_t diff = 0, a = 0, b = 0;
        std::memcpy(&a, g.side.data() + i, 8);
        std::memcpy(&b, was.side.data() + i, 8);
        diff |= a ^ b;
        for (size_t k = 0; k < 8; k += 2) {
            std::memcpy(&a, g.order_no.data() + i + k, 8);
            std::memcpy(&b, was.order_no.data() + i + k, 8);
            diff |= a ^ b;
        }
        if (diff) check(i, i + 8);
    }
    check(i, levels);

    // New orders take numbers from the last sync's next one on, so none of
    // them can rest already.
    for (uint32_t i : changed_)
        if (g.side[i] != 0 && g.order_no[i] < was.next_order_no) return false;

    model::ClientId prefix;
    c.core.client_prefix(prefix);
    auto id_of = [&prefix](bool buy, uint32_t number) {
        model::ClientId id = prefix;
        id.append(buy ? "b" : "s");
        id.append_number(number);
        return id;
    };
    gone_.clear();
    for (uint32_t i : changed_) {
        if (was.side[i] == 0) continue;
        auto it = book_.find(id_of(was.side[i] > 0, was.order_no[i]).view());
        // In line means the old order rests; anything else is the full sync's.
        if (it == book_.end()) return false;
        gone_.push_back(it);
    }
    for (const auto& [seq, f] : fills) {
        if (!is_trade(f)) continue;
        const auto id = f.client_id.view();
        if (std::any_of(gone_.begin(), gone_.end(), [id](auto it) { return it->first == id; }))
            continue;
        if (auto it = book_.find(id); it != book_.end()) gone_.push_back(it);
    }
    std::sort(gone_.begin(), gone_.end(), [](auto a, auto b) { return a->first < b->first; });
    gone_.erase(std::unique(gone_.begin(), gone_.end()), gone_.end());
    // Move-only, so kept here: the venue is copied whole elsewhere.
    std::vector<Book::node_type> spare;
    spare.reserve(gone_.size());
    for (auto it : gone_) {
        const bool was_filled = in_fills(fills, it->first);
        auto node = book_.extract(it);
        model::SimOrder& o = node.mapped();
        o.state = was_filled ? model::OrderState::Filled : model::OrderState::Canceled;
        changes.push_back(std::move(o));
        spare.push_back(std::move(node));
    }
    bool in_line = true;
    for (uint32_t i : changed_) {
        if (g.side[i] == 0) continue;
        const bool buy = g.side[i] > 0;
        const auto id = id_of(buy, g.order_no[i]);
        if (in_fills(fills, id.view()) || id.size() > kMaxClientIdBytes) {
            in_line = false;
            continue;
        }
        model::SimOrder o{id.str(),
                          buy ? model::OrderRole::grid_buy(static_cast<uint16_t>(i))
                              : model::OrderRole::grid_sell(static_cast<uint16_t>(i)),
                          buy ? model::OrderSide::Buy : model::OrderSide::Sell,
                          model::OrderType::Limit,
                          g.levels[i],
                          g.qty[i],
                          g.placed_leg[i] + 1,
                          model::OrderState::Open};
        if (std::isnan(o.price) || std::isnan(o.qty)) in_line = false;
        changes.push_back(o);
        if (!spare.empty()) {
            auto node = std::move(spare.back());
            spare.pop_back();
            node.key().assign(id.view());
            node.mapped() = std::move(o);
            book_.insert(std::move(node));
        } else {
            std::string key = o.client_id;
            book_.emplace(std::move(key), std::move(o));
        }
    }
    size_t wanted = 0;
    for (int8_t x : g.side) wanted += x != 0;
    if (book_.size() != wanted) in_line = false;
    std::memcpy(was.side.data(), g.side.data(), levels);
    std::memcpy(was.order_no.data(), g.order_no.data(), levels * sizeof(uint32_t));
    stamp(c);
    was.valid = in_line;
    return true;
}

void PaperVenue::sync_changed(const cycle::CycleState* open,
                              const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                              std::vector<model::SimOrder>& changes) {
    changes.clear();
    if (!open || !open->core.open) {
        synced_.valid = false;
        if (!book_.empty()) full_sync(nullptr, fills, changes);
        return;
    }
    if (same_cycle(*open) && same_stamp(*open) && !book_holds_a_fill(fills)) return;
    if (const auto* d = open->dca()) {
        keys_.clear();
        const size_t rungs = std::min<size_t>({d->max_so, d->so_px.size(), d->so_not.size()});
        for (size_t i = size_t(d->nso) + 1; i <= rungs; ++i)
            keys_.push_back(
                {'o', uint32_t(i), d->so_px[i - 1], d->so_not[i - 1] / d->so_px[i - 1]});
        if (!d->trail_on) keys_.push_back({'t', d->nso, d->tp, d->q});
        if (d->sl) keys_.push_back({'l', d->nso, *d->sl, d->q});
        if (same_cycle(*open) && keys_ == synced_.keys && !book_holds_a_fill(fills)) {
            stamp(*open);
            return;
        }
    } else if (same_cycle(*open) && grid_step(*open, fills, changes)) {
        return;
    }
    changes.clear();
    full_sync(open, fills, changes);
}

std::vector<model::SimOrder> PaperVenue::orders() const {
    std::vector<model::SimOrder> out;
    out.reserve(book_.size());
    for (const auto& [id, o] : book_) out.push_back(o);
    return out;
}

}  // namespace vorlo::bot::strategy::venue
