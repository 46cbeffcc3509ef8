#include <cmath>
#include <limits>

#include "fixture.h"
#include "store/recalc.h"

namespace vorlo::store::testing {
namespace {

using StoreTrades = StoreFixture;

TEST_F(StoreTrades, SettleWritesTradeMarkAndRemovesPosition) {
    ASSERT_TRUE(store_.upsert_position(data(), "sig-1", "tradingview", "{}", 1).ok());
    TradeRecord t = sample_trade();
    t.manual = true;
    t.live = true;
    t.fill_entry = 50'010.5;
    t.veto_reason_code = "late";
    t.funding_pct = -0.25;
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());
    // Settling the same record again adds a second row but no second mark.
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());

    EXPECT_TRUE(store_.load_positions(data())->empty());
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM manual_trades"), 1);

    auto rows = store_.list_trades(data(), 50);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_NE((*rows)[0].id, (*rows)[1].id);
    TradeRecord back = (*rows)[0];
    TradeRecord want = t;
    want.id = back.id;
    want.pnl_usdt = t.pnl_quote;
    want.pnl_pct_of_capital = t.pnl_pct;
    EXPECT_EQ(back, want);
}

TEST_F(StoreTrades, IsSettledMatchesTheOpenTimeExactly) {
    TradeRecord t = sample_trade();
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());
    auto opened = static_cast<int64_t>(t.opened_at);
    EXPECT_TRUE(*store_.is_settled(data(), "sig-1", "tradingview", opened));
    EXPECT_FALSE(*store_.is_settled(data(), "sig-1", "tradingview", opened + 1));
    EXPECT_FALSE(*store_.is_settled(data(), "sig-1", "pine", opened));
}

TEST_F(StoreTrades, FailedSettlementLeavesNothingAndKeepsThePosition) {
    ASSERT_TRUE(store_.upsert_position(data(), "sig-1", "tradingview", "{}", 1).ok());
    exec(*raw(),
         "CREATE TRIGGER refuse_delete BEFORE DELETE ON open_positions BEGIN SELECT RAISE(ABORT, "
         "'no'); END;");
    TradeRecord t = sample_trade();
    t.manual = true;
    EXPECT_EQ(store_.settle_close(data(), t, "sig-1", "tradingview").error(), "storeWriteFailed");

    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM trades"), 0);
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM manual_trades"), 0);
    EXPECT_EQ(store_.load_positions(data())->size(), 1u);

    // Once the cause is gone the same close settles.
    exec(*raw(), "DROP TRIGGER refuse_delete");
    EXPECT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());
    EXPECT_TRUE(store_.load_positions(data())->empty());
}

TEST_F(StoreTrades, UnstorableValuesAreRefusedNotLost) {
    ASSERT_TRUE(store_.upsert_position(data(), "sig-1", "tradingview", "{}", 1).ok());
    double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::function<void(TradeRecord&)>> breaks = {
        [&](TradeRecord& t) { t.pnl_pct = nan; },
        [&](TradeRecord& t) { t.exit = nan; },
        [](TradeRecord& t) { t.closed_at = std::numeric_limits<uint64_t>::max(); },
    };
    for (size_t i = 0; i < breaks.size(); ++i) {
        TradeRecord t = sample_trade();
        breaks[i](t);
        EXPECT_EQ(store_.settle_close(data(), t, "sig-1", "tradingview").error(),
                  "storeWriteFailed")
            << i;
    }
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM trades"), 0);
    EXPECT_EQ(store_.load_positions(data())->size(), 1u);
    EXPECT_TRUE(store_.list_trades(data(), 10).ok());
}

TEST_F(StoreTrades, BookWritesGoInOrderAndAllOrNothing) {
    ASSERT_TRUE(store_.upsert_position(data(), "sig-1", "tradingview", "{}", 1).ok());
    // A rewrite, the close of the rewritten row, and a row that is new.
    std::vector<BookWrite> writes = {
        {{"sig-1", "tradingview", R"({"a":2})", 2}, std::nullopt},
        {{"sig-1", "tradingview", "", 0}, sample_trade()},
        {{"sig-2", "pine", R"({"b":1})", 3}, std::nullopt},
    };
    TradeRecord bad = sample_trade("sig-2");
    bad.exit = std::numeric_limits<double>::quiet_NaN();
    auto refused = writes;
    refused.push_back({{"sig-2", "pine", "", 0}, bad});
    EXPECT_EQ(store_.write_book(data(), refused).error(), "storeWriteFailed");
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM trades"), 0);
    EXPECT_EQ(*store_.load_positions(data()),
              (std::vector<PositionRow>{{"sig-1", "tradingview", "{}"}}));

    ASSERT_TRUE(store_.write_book(data(), writes).ok());
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM trades"), 1);
    EXPECT_EQ(*store_.load_positions(data()),
              (std::vector<PositionRow>{{"sig-2", "pine", R"({"b":1})"}}));
}

TEST_F(StoreTrades, TextsThatAreNotUtf8StayListable) {
    TradeRecord t = sample_trade("sig-\xff");
    t.veto_reason_text = std::string("venue said \xc3(");
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-\xff", "tradingview").ok());
    auto rows = store_.list_trades(data(), 10);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    // The stored bytes are kept as given ...
    EXPECT_EQ((*rows)[0].signal_id, "sig-\xff");
    // ... and the reply still has a JSON text.
    std::string out;
    ASSERT_NO_THROW(out = Json(*rows).dump());
    EXPECT_NE(out.find("\"signalId\":\"sig-\xEF\xBF\xBD\""), std::string::npos) << out;
}

TEST_F(StoreTrades, RowsOfTheWrongShapeAreMalformed) {
    struct Case {
        const char* name;
        const char* update;
    };
    const Case cases[] = {
        {"leverage above 255", "UPDATE trades SET leverage = 300"},
        {"negative close time", "UPDATE trades SET closed_at = -1"},
        {"unknown direction", "UPDATE trades SET direction = 'sideways'"},
        {"direction of another type", "UPDATE trades SET direction = 1"},
        {"leverage stored as text", "UPDATE trades SET leverage = '5x'"},
        {"price stored as text", "UPDATE trades SET entry = 'abc'"},
        {"symbol stored as blob", "UPDATE trades SET symbol = x'00'"},
        {"flag stored as real", "UPDATE trades SET live = 0.5"},
    };
    for (const auto& c : cases) {
        fakes::TempDir dir;
        StoreManager store(clock_);
        ASSERT_TRUE(store.settle_close(dir.path(), sample_trade(), "sig-1", "tradingview").ok());
        exec(*open_raw(dir / kDbFileName), c.update);
        EXPECT_EQ(store.list_trades(dir.path(), 10).error(), "storeRowMalformed") << c.name;
        EXPECT_EQ(store.stats_shown(dir.path(), std::nullopt).error(), "storeRowMalformed")
            << c.name;
        EXPECT_EQ(store.export_csv(dir.path()).error(), "storeRowMalformed") << c.name;
    }
}

TEST_F(StoreTrades, ListIsNewestFirstAndLimited) {
    for (uint64_t closed : {3'000, 1'000, 2'000}) {
        auto t = sample_trade("s" + std::to_string(closed), closed + 100'000);
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    }
    auto rows = store_.list_trades(data(), 2);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].signal_id, "s3000");
    EXPECT_EQ((*rows)[1].signal_id, "s2000");
    EXPECT_TRUE(store_.list_trades(data(), 0)->empty());
}

TEST_F(StoreTrades, ManualMarkFromAnEarlierSettlementApplies) {
    TradeRecord t = sample_trade();
    t.manual = true;
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());
    t.manual = false;
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());
    auto rows = store_.list_trades(data(), 10);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_TRUE((*rows)[0].manual);
    EXPECT_TRUE((*rows)[1].manual);

    exec(*raw(), "INSERT INTO manual_trades VALUES ('x', 'pine', 'soon')");
    EXPECT_EQ(store_.list_trades(data(), 10).error(), "storeRowMalformed");
}

TEST_F(StoreTrades, JsonFormHasTheKeysInOrder) {
    TradeRecord t = sample_trade();
    t.id = 7;
    t.pnl_usdt = t.pnl_quote;
    t.pnl_pct_of_capital = t.pnl_pct;
    t.fr_at_open = std::numeric_limits<double>::infinity();
    Json j = t;
    EXPECT_EQ(
        j.dump(),
        R"({"id":7,"signalId":"sig-1","botKind":"tradingview","exchangeId":"binance","symbol":"BTCUSDT",)"
        R"("direction":"short","entry":50000.0,"exit":49000.0,"leverage":5,"capital":100.0,"pnlPct":9.5,)"
        R"("pnlQuote":9.5,"exitReason":"tp","frAtOpen":null,"ldAtOpen":null,"openedAt":1700000040000,)"
        R"("closedAt":1700000100000,"unleveredNetPct":null,"live":false,"fillEntry":null,"fillExit":null,)"
        R"("commissionUsdt":null,"sizingMode":"fixed","riskPct":null,"notionalUsdt":null,)"
        R"("effectiveLeverage":null,"riskCapped":false,"pnlUsdt":9.5,"pnlPctOfCapital":9.5,)"
        R"("vetoReasonCode":null,"vetoReasonText":null,"tpTarget":null,"tpFallbackFrom":null})");

    t.manual = true;
    t.recalc = TradeRecalc{48'000, "tp", 5, 1.5, 2.5, std::nullopt};
    t.funding_pct = 0.5;
    t.funding_missing = true;
    j = t;
    std::string tail = j.dump().substr(j.dump().find("\"tpFallbackFrom\""));
    EXPECT_EQ(
        tail,
        R"("tpFallbackFrom":null,"manual":true,"recalc":{"exit":48000.0,"exitReason":"tp","closedAt":5,)"
        R"("pnlPct":1.5,"pnlQuote":2.5,"unleveredNetPct":null},"fundingPct":0.5,"fundingMissing":true})");
}

TEST_F(StoreTrades, RecentKeysAreDistinctSinceTheTime) {
    auto a = sample_trade("a", 10'000'000);
    auto b = sample_trade("b", 20'000'000);
    for (const auto& t : {a, a, b})
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    auto keys = store_.with_connection(data(), [](Db& db) { return trades::recent_keys(db, 0); });
    ASSERT_TRUE(keys.ok());
    EXPECT_EQ(keys->size(), 2u);
    keys = store_.with_connection(
        data(), [&](Db& db) { return trades::recent_keys(db, static_cast<int64_t>(b.opened_at)); });
    EXPECT_EQ(*keys, (std::vector<std::pair<std::string, std::string>>{{"b", "tradingview"}}));
}

// Only the trades of the kind opened since the time are read, through the
// index on the opening time rather than over every closed trade.
TEST_F(StoreTrades, TradesOpenedSinceAreReadByKindThroughTheIndex) {
    auto old = sample_trade("old", 10'000'000);
    auto recent = sample_trade("recent", 20'000'000);
    recent.fill_entry = 50'100;
    auto other = sample_trade("other", 20'000'000);
    other.bot_kind = "pine";
    for (const auto& t : {old, recent, other})
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    auto rows = store_.with_connection(data(), [&](Db& db) {
        return trades::opened_since(db, "tradingview", static_cast<int64_t>(recent.opened_at));
    });
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows,
              (std::vector<trades::OpenedRow>{{"recent", recent.opened_at, "BTCUSDT", 50'100}}));

    auto plan = query_plan(store_, data(), trades::kOpenedSinceSql);
    ASSERT_TRUE(plan.ok()) << plan.error();
    EXPECT_NE(plan->find("USING INDEX idx_trades_opened_at"), std::string::npos) << *plan;
}

}  // namespace
}  // namespace vorlo::store::testing
