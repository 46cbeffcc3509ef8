#pragma once
// The book of one strategy bot's resting paper orders. It fills nothing: the
// simulators fill orders against each bar's path. After a bar the walk hands
// it the orders the cycle wants resting and the ids that filled; the venue
// brings its book in line and reports every order whose record changed.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

    const Book& book() const { return book_; }
    // A copy of the book in ascending id order.
    std::vector<model::SimOrder> orders() const;

  private:
    Book book_;
};

}  // namespace vorlo::bot::strategy::venue
