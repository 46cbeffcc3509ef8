/*
 * Checks the cost models with their JSON form, then the paper venue's order book. sync takes the
 * orders a cycle wants and the ids that were filled, compares them with the book and returns one
 * row per change. Orders that are filled or no longer wanted leave the book, so the next sync
 * depends on what the last one left there. from_open rebuilds such a book from stored orders.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bot/strategy/costs.h"
#include "bot/strategy/strategy_test_util.h"
#include "bot/strategy/venue.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::testing;
using model::OrderState;
using model::SimOrder;

namespace {

// Everything but id, price, quantity and state is fixed; the 3 is the leg from which the order is
// active.
SimOrder order(std::string id, double price, double qty, OrderState state = OrderState::Planned) {
    return {std::move(id),
            model::OrderRole::grid_buy(1),
            model::OrderSide::Buy,
            model::OrderType::Limit,
            price,
            qty,
            3,
            state};
}

// Keeps the order of the rows, so the tests also pin down the sequence of reports.
std::vector<std::string> ids_and_states(const std::vector<SimOrder>& v) {
    std::vector<std::string> out;
    for (const auto& o : v) out.push_back(o.client_id + ":" + std::string(o.state.text()));
    return out;
}

using Ids = std::vector<std::string>;

}  // namespace

TEST(StrategyCosts, ModelsByMarketAndTheirJson) {
    using costs::CostModel;
    EXPECT_EQ(compact(CostModel::for_market(model::MarketKind::Futures)),
              R"({"maker":0.0002,"taker":0.0005,"slippage":0.0002,"mmr":0.005,"funding":true})");
    EXPECT_EQ(compact(CostModel::for_market(model::MarketKind::Spot)),
              R"({"maker":0.001,"taker":0.001,"slippage":0.0002,"mmr":0.0,"funding":false})");
    // Fields may come in any order and the unknown x is skipped. The array form below goes by
    // position: maker, taker, slippage, mmr, funding.
    EXPECT_EQ(
        read_ok<CostModel>(R"({"funding":false,"mmr":0,"x":1,"slippage":0,"taker":1,"maker":2})"),
        (CostModel{2, 1, 0, 0, false}));
    EXPECT_EQ(read_ok<CostModel>("[1,2,3,4,true]"), (CostModel{1, 2, 3, 4, true}));
    EXPECT_EQ(doc_error<CostModel>(R"({"maker":1,"taker":1,"slippage":0,"mmr":0})"),
              "missing field `funding`");
    // Other fields are absent here as well, but the duplicate is met first and is the error
    // reported.
    EXPECT_EQ(doc_error<CostModel>(R"({"maker":1,"maker":1})"), "duplicate field `maker`");
    EXPECT_EQ(doc_error<CostModel>(R"("x")"),
              "invalid type: string \"x\", expected struct CostModel");
}

TEST(StrategyVenue, PlaceLimitOpensAndRefusesLongIds) {
    venue::PaperVenue v;
    auto placed = v.place_limit(order("a", 1, 1));
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->state, OrderState::Open);
    EXPECT_EQ(v.book().at("a").state, OrderState::Open);
    // 36 characters is the longest id accepted; the 37th is refused.
    EXPECT_TRUE(v.place_limit(order(std::string(36, 'x'), 1, 1)));
    auto refused = v.place_limit(order(std::string(37, 'x'), 1, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "clientIdTooLong");
    // The refused order left no trace in the book.
    EXPECT_EQ(v.book().size(), 2u);
}

TEST(StrategyVenue, SyncReportsEachChangeOnce) {
    venue::PaperVenue v;
    auto first = v.sync({order("b", 10, 1), order("a", 9, 1)}, {});
    // New orders are reported in the sequence given, not sorted by id.
    EXPECT_EQ(ids_and_states(first), (Ids{"b:open", "a:open"}));
    // Unchanged orders are not reported again.
    EXPECT_TRUE(v.sync({order("a", 9, 1), order("b", 10, 1)}, {}).empty());
    // A new price is reported once with the booked state and fields.
    auto moved = v.sync({order("a", 8.5, 1), order("b", 10, 1)}, {});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].price, 8.5);
    // The caller passed a planned order, but the row carries the open state from the book.
    EXPECT_EQ(moved[0].state, OrderState::Open);
    EXPECT_EQ(moved[0].active_from_leg, 3u);
    // Filled and still listed: reported filled, not placed again; the rest
    // of the book that the cycle no longer lists is canceled.
    auto filled = v.sync({order("a", 8.5, 1), order("c", 7, 2)}, {"a"});
    // Cancellations come before newly opened orders.
    EXPECT_EQ(ids_and_states(filled), (Ids{"a:filled", "b:canceled", "c:open"}));
    EXPECT_EQ(v.book().size(), 1u);
    // A filled id that was never on the book is not placed either.
    EXPECT_EQ(ids_and_states(v.sync({order("c", 7, 2), order("d", 1, 1)}, {"d"})), Ids{});
    // A value that is not a number always counts as changed.
    EXPECT_EQ(v.sync({order("c", NAN, 2)}, {}).size(), 1u);
    EXPECT_EQ(v.sync({order("c", NAN, 2)}, {}).size(), 1u);
    // Nothing wanted: everything left is canceled, in ascending id order.
    v.sync({order("z", 1, 1), order("c", 1, 1), order("m", 1, 1)}, {});
    EXPECT_EQ(ids_and_states(v.sync({}, {})), (Ids{"c:canceled", "m:canceled", "z:canceled"}));
    EXPECT_TRUE(v.book().empty());
}

TEST(StrategyVenue, RebuiltFromStoredOpenOrders) {
    // Finished orders of each of these four states are left out, since nothing of them can rest on
    // the book.
    auto v = venue::PaperVenue::from_open(
        {order("a", 1, 1, OrderState::Filled), order("b", 1, 1, OrderState::Canceled),
         order("c", 1, 1, OrderState::Rejected), order("d", 1, 1, OrderState::Expired)});
    EXPECT_TRUE(v.book().empty());
    // Live orders keep their stored state instead of being reset to open. Of two with the same id
    // the later one wins, here a at price 2.
    auto w = venue::PaperVenue::from_open({order("a", 1, 1, OrderState::Open),
                                           order("b", 1, 1, OrderState::PartiallyFilled),
                                           order("a", 2, 1, OrderState::Submitted)});
    ASSERT_EQ(w.book().size(), 2u);
    EXPECT_EQ(w.book().at("a").price, 2);
    EXPECT_EQ(w.book().at("a").state, OrderState::Submitted);
    EXPECT_EQ(ids_and_states(w.orders()), (Ids{"a:submitted", "b:partiallyFilled"}));
}
