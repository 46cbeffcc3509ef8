#include <cmath>
#include <limits>

#include "fixture.h"

namespace vorlo::store::testing {
namespace {

using StoreRecalc = StoreFixture;
using StorePine = StoreFixture;

std::vector<std::string> signal_ids(const std::vector<TradeRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& t : rows) out.push_back(t.signal_id);
    return out;
}

TEST_F(StoreRecalc, PendingTakesUncheckedPaperTradesBeforeTheCutOff) {
    for (uint64_t closed : {1000, 2000, 3000, 4000}) {
        auto t = sample_trade("p" + std::to_string(closed), closed);
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    }
    auto live = sample_trade("live", 1500);
    live.live = true;
    ASSERT_TRUE(store_.settle_close(data(), live, "live", live.bot_kind).ok());

    // Cut-off 4000: the trade closed exactly then is not pending.
    auto pending = store_.recalc_pending(data(), 4000, 300);
    ASSERT_TRUE(pending.ok()) << pending.error();
    EXPECT_EQ(signal_ids(*pending), (std::vector<std::string>{"p3000", "p2000", "p1000"}));
    EXPECT_EQ(signal_ids(*store_.recalc_pending(data(), 4001, 2)),
              (std::vector<std::string>{"p4000", "p3000"}));
    EXPECT_TRUE(store_.recalc_pending(data(), 4001, 0)->empty());

    // Any status takes a trade out of the queue for good.
    ASSERT_TRUE(store_.save_recalc_kept(data(), (*pending)[0].id, "notQuorvane", 1).ok());
    ASSERT_TRUE(
        store_.save_recalc(data(), (*pending)[1].id, TradeRecalc{1, "sl", 5, 1, 1, 0.5}, 1).ok());
    EXPECT_EQ(signal_ids(*store_.recalc_pending(data(), 4000, 300)),
              (std::vector<std::string>{"p1000"}));
}

TEST_F(StoreRecalc, ListAttachesOnlyRecalculatedOutcomes) {
    for (const char* s : {"a", "b"})
        ASSERT_TRUE(store_.settle_close(data(), sample_trade(s), s, "tradingview").ok());
    auto rows = *store_.list_trades(data(), 10);
    ASSERT_TRUE(
        store_.save_recalc(data(), rows[0].id, TradeRecalc{2, "tp", 7, 3, 4, std::nullopt}, 1)
            .ok());
    ASSERT_TRUE(store_.save_recalc_kept(data(), rows[1].id, "expired", 1).ok());
    auto listed = *store_.list_trades(data(), 10);
    ASSERT_TRUE(listed[0].recalc.has_value());
    EXPECT_EQ(*listed[0].recalc, (TradeRecalc{2, "tp", 7, 3, 4, std::nullopt}));
    EXPECT_DOUBLE_EQ(listed[0].exit, rows[0].exit);  // the stored outcome stays
    EXPECT_EQ(listed[1].recalc, std::nullopt);
}

TEST_F(StoreRecalc, UnreadableOutcomeFailsTheReaders) {
    ASSERT_TRUE(store_.settle_close(data(), sample_trade(), "sig-1", "tradingview").ok());
    exec(*raw(),
         "INSERT INTO trade_recalcs (trade_id, status, checked_at) VALUES (1, 'recalculated', 1)");
    EXPECT_EQ(store_.list_trades(data(), 10).error(), "storeRowMalformed");
    EXPECT_EQ(store_.stats_shown(data(), std::nullopt).error(), "storeRowMalformed");
}

TEST_F(StoreRecalc, NaNOutcomeIsRefusedSoReadersKeepWorking) {
    ASSERT_TRUE(store_.settle_close(data(), sample_trade(), "sig-1", "tradingview").ok());
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(
        store_.save_recalc(data(), 1, TradeRecalc{nan, "tp", 1, 1, 1, std::nullopt}, 1).error(),
        "storeWriteFailed");
    EXPECT_TRUE(store_.list_trades(data(), 10).ok());
}

PineClaim claim(std::string key, int64_t created, std::string body = "{}") {
    return PineClaim{std::move(key), "hash", "BTCUSDT", std::move(body), created - 1, created};
}

TEST_F(StorePine, ClaimIsOnceAndPrunesOldRows) {
    constexpr int64_t T = 10'000'000'000;
    EXPECT_TRUE(*store_.pine_claim(data(), claim("old", T - pine::kKeepMs - 1)));
    EXPECT_TRUE(*store_.pine_claim(data(), claim("edge", T - pine::kKeepMs)));
    EXPECT_TRUE(*store_.pine_claim(data(), claim("k", T, "first")));
    EXPECT_FALSE(*store_.pine_claim(data(), claim("k", T, "second")));
    EXPECT_EQ(*store_.pine_results(data(), 10), (std::vector<std::string>{"first", "{}"}));
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM pine_actions WHERE key = 'old'"), 0);

    // A small created time prunes nothing.
    fakes::TempDir other;
    StoreManager store(clock_);
    EXPECT_TRUE(*store.pine_claim(other.path(), claim("a", 1)));
    EXPECT_TRUE(*store.pine_claim(other.path(), claim("b", 2)));
    EXPECT_EQ(store.pine_results(other.path(), 10)->size(), 2u);
}

TEST_F(StorePine, UpdatePendingResultsAndOpens) {
    ASSERT_TRUE(*store_.pine_claim(data(), claim("a", 100, "a0")));
    ASSERT_TRUE(*store_.pine_claim(data(), claim("b", 200, "b0")));
    ASSERT_TRUE(*store_.pine_claim(data(), claim("c", 200, "c0")));

    ASSERT_TRUE(store_.pine_update(data(), "b", "b1", true, std::string("wait")).ok());
    ASSERT_TRUE(store_.pine_update(data(), "a", "a1", true, std::string("later")).ok());
    ASSERT_TRUE(store_.pine_update(data(), "missing", "x", true, std::nullopt).ok());
    EXPECT_EQ(*store_.pine_pending(data()),
              (std::vector<PinePendingRow>{{"a", "later", "a1"}, {"b", "wait", "b1"}}));

    ASSERT_TRUE(store_.pine_update(data(), "a", "a2", false, std::nullopt).ok());
    EXPECT_EQ(store_.pine_pending(data())->size(), 1u);
    EXPECT_EQ(*store_.pine_opens_since(data(), 200), 1u);  // at the bound counts
    EXPECT_EQ(*store_.pine_opens_since(data(), 201), 0u);

    // Newest claim first, the later insert first among equal times.
    EXPECT_EQ(*store_.pine_results(data(), 1), (std::vector<std::string>{"c0"}));
    EXPECT_EQ(*store_.pine_results(data(), 3), (std::vector<std::string>{"c0", "b1", "a2"}));
    EXPECT_TRUE(store_.pine_results(data(), 0)->empty());
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM pine_actions"), 3);
}

}  // namespace
}  // namespace vorlo::store::testing
