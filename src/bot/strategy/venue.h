#pragma once
// The book of one strategy bot's resting paper orders. It fills nothing: the
// simulators fill orders against each bar's path. After a bar the walk hands
// it the orders the cycle wants resting and the ids that filled; the venue
// brings its book in line and reports every order whose record changed.
#include <bit>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/model/orders.h"
#include "platform/result.h"

namespace vorlo::bot::strategy::venue {

// Ids longer than this are refused: no exchange takes them.
inline constexpr size_t kMaxClientIdBytes = 36;

class OrderVenue {
  public:
    virtual ~OrderVenue() = default;
    // Puts the order on the book; the placed order, or an error code.
    virtual Result<model::SimOrder> place_limit(model::SimOrder order) = 0;
};

class PaperVenue final : public OrderVenue {
  public:
    using Book = std::map<std::string, model::SimOrder, std::less<>>;

    // Every resting order goes on the book under its id (a later one with the
    // same id replacing an earlier); orders in a final state are dropped.
    static PaperVenue from_open(const std::vector<model::SimOrder>& orders);

    // "clientIdTooLong" for an id over 36 bytes; otherwise the order, state
    // "open", replacing any order under its id.
    Result<model::SimOrder> place_limit(model::SimOrder order) override;

    // Brings the book in line with `desired`; `filled` holds the ids of the
    // trade fills of the bar just walked. Returns the orders taken off the
    // book ("filled" or "canceled", ascending id), then the amended and
    // placed ones in the order of `desired`.
    std::vector<model::SimOrder> sync(const std::vector<model::SimOrder>& desired,
                                      const std::set<std::string, std::less<>>& filled);

    // The rows of sync(the open orders of `open`, the ids of the trade fills
    // in `fills`), the same rows in the same order, into `changes`; no cycle
    // or a closed one wants no orders. While the book holds exactly the
    // orders last synced from this cycle, only what changed since is looked
    // at, so a bar that moves no order costs next to nothing.
    void sync_cycle(const cycle::CycleState* open,
                    const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                    std::vector<model::SimOrder>& changes) {
        // The bar of most cycles: no fill, no order moved.
        if (fills.empty() && open && unchanged(*open)) {
            changes.clear();
            return;
        }
        sync_changed(open, fills, changes);
    }

    const Book& book() const { return book_; }
    // A copy of the book in ascending id order.
    std::vector<model::SimOrder> orders() const;

  private:
    // A DCA order as the comparison of two syncs needs it.
    struct DcaKey {
        char tag = 0;  // 'o' safety, 't' take profit, 'l' stop loss
        uint32_t number = 0;
        double price = 0;
        double qty = 0;
        bool operator==(const DcaKey&) const = default;  // NaN is never equal
    };
    // The cycle orders the book was last brought exactly in line with.
    struct Synced {
        bool valid = false;
        bool dca = false;
        std::string bot_id;
        uint32_t seq = 0;
        uint64_t n = 0, drop_lo = 0, drop_hi = 0;
        uint32_t shifts = 0;
        // Every change to a cycle's orders moves one of these: a trade fill
        // counts in `fills`, a new grid order takes the next number, and a
        // DCA take profit leaves the book while trailing.
        uint32_t fills = 0;
        uint32_t next_order_no = 0;
        bool trail_on = false;
        uint8_t nso = 0, max_so = 0;
        std::optional<double> sl;
        std::vector<int8_t> side;
        std::vector<uint32_t> order_no;
        std::vector<DcaKey> keys;
    };
    bool unchanged(const cycle::CycleState& c) const {
        if (!synced_.valid || !c.core.open || c.core.seq != synced_.seq ||
            c.core.fills != synced_.fills)
            return false;
        if (const auto* d = c.dca())
            return synced_.dca && d->trail_on == synced_.trail_on && d->nso == synced_.nso &&
                   d->max_so == synced_.max_so && d->sl.has_value() == synced_.sl.has_value() &&
                   (!d->sl ||
                    std::bit_cast<uint64_t>(*d->sl) == std::bit_cast<uint64_t>(*synced_.sl));
        const auto& g = *c.grid();
        return !synced_.dca && g.next_order_no == synced_.next_order_no &&
               g.shifts == synced_.shifts;
    }
    void sync_changed(const cycle::CycleState* open,
                      const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                      std::vector<model::SimOrder>& changes);
    void full_sync(const cycle::CycleState* open,
                   const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                   std::vector<model::SimOrder>& changes);
    bool grid_step(const cycle::CycleState& c,
                   const std::vector<std::pair<uint32_t, model::Fill>>& fills,
                   std::vector<model::SimOrder>& changes);
    bool same_cycle(const cycle::CycleState& c) const;
    void stamp(const cycle::CycleState& c);
    bool same_stamp(const cycle::CycleState& c) const;
    bool book_holds_a_fill(const std::vector<std::pair<uint32_t, model::Fill>>& fills) const;

    Book book_;
    Synced synced_;
    std::vector<DcaKey> keys_;          // scratch
    std::vector<Book::iterator> gone_;  // scratch
    std::vector<uint32_t> changed_;     // scratch
};

}  // namespace vorlo::bot::strategy::venue
