#include "bot/strategy/venue.h"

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
    book_.insert_or_assign(order.client_id, order);
    return order;
}

std::vector<model::SimOrder> PaperVenue::sync(const std::vector<model::SimOrder>& desired,
                                              const std::set<std::string, std::less<>>& filled) {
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

std::vector<model::SimOrder> PaperVenue::orders() const {
    std::vector<model::SimOrder> out;
    out.reserve(book_.size());
    for (const auto& [id, o] : book_) out.push_back(o);
    return out;
}

}  // namespace vorlo::bot::strategy::venue
