// The start-up recalculation of closed paper trades against the fake
// product web service: what is recalculated, kept or left for the next start.
#include <gtest/gtest.h>

#include "bot/engine/recalc_task.h"
#include "bot/engine/record.h"
#include "engine_fixture.h"

namespace vorlo::bot::engine {
namespace {

class RecalcTaskTest : public testing::EngineTest {
  public:
    // A paper trade closed by its stop an hour after opening.
    void closed_trade(const std::string& id) {
        auto p = testing::paper_long(100, 95, 110);
        p.signal_id = id;
        p.opened_at = now() - 7'200'000;
        auto rec = trade_record(p, "sl", 95, now() - 3'600'000);
        ASSERT_TRUE(store.settle_close(tmp.path(), rec, id, "futures").ok());
    }
    size_t pending() {
        auto p = store.recalc_pending(tmp.path(), now(), 300);
        return p.ok() ? p->size() : 999;
    }
    int pauses = 0;
    http::Client client{http::ClientOptions{.total_timeout = std::chrono::seconds(30)}};
    RecalcEnv renv{store, data_dir, session, client, desk, clock, [this](int64_t) {
                       ++pauses;
                       return true;
                   }};
};

TEST_F(RecalcTaskTest, RecalculatesKeepsAndLeavesForTheNextStart) {
    const std::string hit = "0F8FAD5B-D9CB-469F-A165-70867728950E";  // upper-case hex
    const std::string unknown = "1f8fad5b-d9cb-469f-a165-70867728950e";
    closed_trade(hit);
    closed_trade(unknown);
    closed_trade("manual-1-00000001");
    closed_trade("0f8fad5b-d9cb-469f-a165-70867728950");  // 35 characters
    // The service saw the target hit two hours before the stop was booked.
    service.set_signal_outcome(hit, Json{{"exit_type", "tp_hit"},
                                         {"exit_at", utc_text(now() - 7'000'000)},
                                         {"exit_price", 110},
                                         {"market_type", "futures"}});
    clock.advance(1);
    EXPECT_EQ(recalculate_pending(renv), 1u);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"paperRecalculated"});
    // Only the id the service does not know is left for the next start.
    EXPECT_EQ(pending(), 1u);
    EXPECT_EQ(pauses, 2);  // one after each request, none for the other ids
}

TEST_F(RecalcTaskTest, NothingToCheckWritesNoNote) {
    EXPECT_EQ(recalculate_pending(renv), 0u);
    EXPECT_TRUE(desk.skips.empty());
}

}  // namespace
}  // namespace vorlo::bot::engine
