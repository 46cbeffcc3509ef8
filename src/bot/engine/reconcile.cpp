#include "bot/engine/reconcile.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"

namespace vorlo::bot::engine {

ReconcilePlan plan_reconcile_on(std::string_view venue,
                                const std::vector<model::OpenPosition>& book,
                                const ExchangePositions& exchange) {
    ReconcilePlan plan;
    std::vector<const model::OpenPosition*> live;
    for (const auto& p : book)
        if (p.exchange_id == venue && p.live) live.push_back(&p);
    for (const auto* p : live) {
        if (exchange.empty()) {
            plan.closed.push_back(p->signal_id);
            continue;
        }
        auto it = std::find_if(exchange.begin(), exchange.end(),
                               [&](const auto& e) { return e.first == p->symbol; });
        if (it == exchange.end() || it->second == 0) {
            plan.closed.push_back(p->signal_id);
        } else if ((it->second > 0 && p->direction == signal::Direction::Short) ||
                   (!(it->second > 0) && p->direction == signal::Direction::Long)) {
            plan.mismatched.push_back(p->symbol);
        }
    }
    for (const auto& [symbol, amount] : exchange) {
        if (amount == 0) continue;  // NaN is not 0
        const bool owned = std::any_of(live.begin(), live.end(),
                                       [&](const auto* p) { return p->symbol == symbol; });
        if (!owned) plan.untracked.push_back(symbol);
    }
    return plan;
}

std::optional<EntryAttribution> attribute_position(const std::vector<exchange::RecentOrder>& recent,
                                                   const std::vector<std::string>& own_ids,
                                                   double amount) {
    if (!std::isfinite(amount) || amount == 0) return std::nullopt;
    const exchange::RecentOrder* latest = nullptr;
    for (const auto& o : recent) {
        if (!(o.executedQty > 0)) continue;
        if (!latest || o.updateTime > latest->updateTime ||
            (o.updateTime == latest->updateTime && o.orderId >= latest->orderId))
            latest = &o;
    }
    if (!latest) return std::nullopt;
    if (latest->reduceOnly || latest->isBuy != (amount > 0)) return std::nullopt;
    const std::string& id = latest->clientOrderId;
    // Known, not by its shape: a second install writes the very same ids.
    // Known as the venue holds it, which on some venues is no longer "oe…"
    // (Gate's "t-", WOO X's number).
    if (std::find(own_ids.begin(), own_ids.end(), id) == own_ids.end()) return std::nullopt;
    const double a = std::fabs(amount);
    if (!(std::fabs(latest->executedQty - a) <= std::max(a, 1.0) * 0.000000001) ||
        !(latest->avgPrice > 0))
        return std::nullopt;
    return EntryAttribution{id, latest->orderId, latest->avgPrice, latest->executedQty,
                            latest->updateTime < 0 ? 0 : static_cast<uint64_t>(latest->updateTime)};
}

UntrackedAction untracked_action(const std::optional<EntryAttribution>& attribution,
                                 const std::optional<signal::Signal>& sig, bool allowed,
                                 std::optional<double> mark, uint8_t leverage, double amount) {
    if (!attribution) return UntrackedAction::Report;
    if (!sig) return UntrackedAction::Flatten;
    const bool lng = amount > 0;
    const auto& s = *sig;
    if (!allowed || lng != (s.direction == signal::Direction::Long))
        return UntrackedAction::Flatten;
    if (s.take_profits.empty()) return UntrackedAction::Flatten;
    const double tp1 = s.take_profits[0];
    auto good = [](double x) { return std::isfinite(x) && x > 0; };
    if (!good(s.entry) || !good(s.stop_loss) || !good(tp1)) return UntrackedAction::Flatten;
    const bool coherent =
        lng ? (s.stop_loss < s.entry && s.entry < tp1) : (tp1 < s.entry && s.entry < s.stop_loss);
    if (!coherent) return UntrackedAction::Flatten;
    if (mark && !(lng ? s.stop_loss < *mark : s.stop_loss > *mark)) return UntrackedAction::Flatten;
    const double avg = attribution->avg_price;
    const double d = std::fabs(avg - s.stop_loss) / avg;
    const double l = leverage < 2 ? 1.0 : static_cast<double>(leverage);
    if (std::isnan(d) || !(d < (1 / l - 0.025) * 0.9)) return UntrackedAction::Flatten;
    return UntrackedAction::Adopt;
}

ProtectiveState protective_state(const exchange::ExResult<std::string>& status) {
    if (!status.ok()) {
        const auto& e = status.error();
        if (e.kind == exchange::BinanceKeyCheckError::Kind::Rejected && e.code == -2013)
            return ProtectiveState::Gone;
        return ProtectiveState::Unclear;
    }
    const std::string& s = *status;
    if (s == "NEW") return ProtectiveState::Resting;
    if (s == "FINISHED" || s == "TRIGGERED" || s == "TRIGGERING") return ProtectiveState::Fired;
    if (s == "CANCELED" || s == "CANCELLED" || s == "REJECTED" || s == "EXPIRED")
        return ProtectiveState::Gone;
    return ProtectiveState::Unclear;
}

uint64_t parse_reset_at(const std::optional<std::string>& stored) {
    if (!stored) return 0;
    return parse_u64(trim_ws(*stored)).value_or(0);
}

}  // namespace vorlo::bot::engine
