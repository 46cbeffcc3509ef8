// The position book's store writes and the in-flight resolver settling
// journal records left by an earlier run, against the fake Binance.
#include <gtest/gtest.h>

#include <fstream>

#include "bot/engine/book.h"
#include "bot/engine/resolver.h"
#include "fakes/temp_dir.h"
#include "live_fixture.h"
#include "store/store.h"

namespace vorlo::bot::engine {
namespace {

using testing::LiveTest;

class ResolverTest : public LiveTest {
  public:
    // A record for the signal's entry as the entry path writes it.
    InflightEntry record(uint64_t at_ms) {
        model::OpenPosition planned = testing::paper_long(65'000, 64'000, 67'000);
        planned.signal_id = sig.id;
        planned.bot_kind = model::BotKind::TradingView;
        planned.notional_usdt = 500;
        return InflightEntry::make(planned, "oesig1", std::nullopt, at_ms);
    }
    void journal_record(const InflightEntry& e) {
        ASSERT_TRUE(inflight_file::store(tmp.path(), {e}).ok());
    }
    uint64_t now() const { return static_cast<uint64_t>(clock.now_ms()); }

    fakes::TempDir tmp;
    DataDir data_dir{Result<std::filesystem::path>(tmp.path())};
    store::StoreManager store{clock};
    PositionBook book{desk, store, data_dir, clock};
    InflightJournal journal{data_dir};
    ResolverEnv renv{journal, env, desk, book};
};

TEST_F(ResolverTest, NoJournalMeansNoExchangeCall) {
    resolve_records(renv);
    EXPECT_EQ(fake.accepted_signed(), 0u);
}

TEST_F(ResolverTest, FillLeftByACrashIsAdoptedAndProtected) {
    journal_record(record(now()));
    // The order went out and filled; the app died before booking it.
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    clock.advance(10'000);
    resolve_records(renv);
    ASSERT_EQ(desk.book.size(), 1u);
    const auto& p = desk.book[0];
    EXPECT_TRUE(p.live);
    EXPECT_NEAR(p.qty, 0.007, 1e-12);
    EXPECT_DOUBLE_EQ(p.entry, 65'000);
    ASSERT_TRUE(p.stop_algo_id);
    EXPECT_TRUE(p.tp_algo_id);
    EXPECT_FALSE(p.unprotected);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightAdopted"});
    ASSERT_EQ(desk.lines.size(), 1u);
    EXPECT_NE(desk.lines[0].find("it now has its exchange stop"), std::string::npos);
    EXPECT_FALSE(journal.has_records());
    EXPECT_EQ(desk.loops, 1);
    // The position is stored too.
    auto rows = store.load_positions(tmp.path());
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows->size(), 1u);
    // A second pass has nothing left to do; the order is never sent again.
    resolve_records(renv);
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), 1u);
    EXPECT_EQ(desk.book.size(), 1u);
}

TEST_F(ResolverTest, UnknownOrderIsDroppedOnlyAfterTwoMinutes) {
    journal_record(record(now()));
    clock.advance(119'999);
    resolve_records(renv);
    EXPECT_TRUE(journal.has_records());
    clock.advance(1);
    resolve_records(renv);
    EXPECT_FALSE(journal.has_records());
    EXPECT_TRUE(desk.skips.empty());
    EXPECT_TRUE(desk.book.empty());
}

TEST_F(ResolverTest, FillAlreadyClosedOnTheExchangeIsDroppedWithANote) {
    journal_record(record(now()));
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    ASSERT_TRUE(exchange.reduce_market(cred(), "BTCUSDT", true, 0.007).ok());
    resolve_records(renv);
    EXPECT_FALSE(journal.has_records());
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightClosedMeanwhile"});
    EXPECT_TRUE(desk.lines.empty());
    EXPECT_TRUE(desk.book.empty());
}

// The entry filled before a kill and its position is still held, but the
// account answers of two passes list none and no fill closed it: the record
// is kept, and the next pass adopts and protects it.
TEST_F(ResolverTest, AFillTheAccountListsFlatWithoutACloseIsKeptAndAdopted) {
    journal_record(record(now()));
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    clock.advance(10'000);
    fake.hide_positions_next(2);
    for (int pass = 0; pass < 2; ++pass) {
        resolve_records(renv);
        EXPECT_TRUE(journal.has_records());
        EXPECT_TRUE(desk.skips.empty());
        EXPECT_TRUE(desk.book.empty());
        EXPECT_TRUE(fake.resting_algos("BTCUSDT").empty());
    }
    resolve_records(renv);
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_TRUE(desk.book[0].stop_algo_id);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightAdopted"});
    EXPECT_FALSE(journal.has_records());
}

// Killed mid-entry after its stop landed: the restart keeps that stop, and
// the user's own reduce-only stop on the symbol is never touched.
TEST_F(ResolverTest, RestartMidEntryKeepsItsOwnStopAndTouchesNoOtherOrder) {
    fake.limit_closing_orders(true);
    journal_record(record(now()));
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    auto own = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    ASSERT_TRUE(own.ok());
    const int64_t users = fake.add_foreign_stop("BTCUSDT", "SELL", 63'000, 0.003);
    clock.advance(10'000);
    resolve_records(renv);
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_EQ(desk.book[0].stop_algo_id, own->id);
    EXPECT_TRUE(desk.book[0].tp_algo_id);
    EXPECT_EQ(fake.resting_stops("BTCUSDT"), std::vector<double>{64'000});
    EXPECT_EQ(sent("DELETE", "/fapi/v1/algoOpenOrders"), 0u);
    EXPECT_EQ(sent("DELETE", "/fapi/v1/allOpenOrders"), 0u);
    EXPECT_EQ(fake.foreign_touched(), 0);
    auto kept = exchange.algo_status(cred(), "BTCUSDT", users);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, "NEW");
}

// Killed mid-entry after its stop landed, and the user then moved that stop
// on the exchange's own page (cancelled it, put in a close-position stop of
// their own). Binance refuses the app's stop beside the user's: the fill is
// adopted under the user's stop, not closed, and that is said; the user's
// stop stays, and the take-profit is placed.
TEST_F(ResolverTest, RestartMidEntryUnderTheUsersCloseStopClosesNothing) {
    fake.limit_closing_orders(true);
    journal_record(record(now()));
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    ASSERT_TRUE(exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false).ok());
    ASSERT_TRUE(fake.cancel_resting_stops("BTCUSDT"));
    const int64_t users = fake.add_foreign_close_stop("BTCUSDT", "SELL", 63'500);
    ASSERT_NE(users, 0);
    clock.advance(10'000);
    fake.http().clear_requests();
    resolve_records(renv);
    EXPECT_FALSE(journal.has_records());
    ASSERT_EQ(desk.book.size(), 1u);
    EXPECT_FALSE(desk.book[0].unprotected);
    EXPECT_TRUE(desk.book[0].tp_algo_id);
    EXPECT_NEAR(fake.position_amt("BTCUSDT"), 0.007, 1e-12);
    for (const auto& q : fake.http().requests("POST", "/fapi/v1/order"))
        EXPECT_NE(q.param("reduceOnly"), "true");
    EXPECT_EQ(desk.skips,
              (std::vector<std::string>{"liveProtectedByUserStop", "liveInflightAdopted"}));
    EXPECT_EQ(fake.foreign_touched(), 0);
    auto kept = exchange.algo_status(cred(), "BTCUSDT", users);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, "NEW");
}

// The entry's stop landed after the position was closed elsewhere, just
// before a kill: the restart cancels that stop, not the user's.
TEST_F(ResolverTest, OwnStopLeftOnAFlatSymbolIsCancelledBeforeTheRecordGoes) {
    journal_record(record(now()));
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    ASSERT_TRUE(exchange.reduce_market(cred(), "BTCUSDT", true, 0.007).ok());
    auto own = exchange.place_protective(cred(), "BTCUSDT", 64'000, true, false);
    ASSERT_TRUE(own.ok());
    const int64_t users = fake.add_foreign_stop("BTCUSDT", "SELL", 63'000, 0.003);
    // While the cancel cannot be made the record stays.
    fake.refuse_next("GET", "/fapi/v1/openAlgoOrders", 503, "");
    resolve_records(renv);
    EXPECT_TRUE(journal.has_records());
    resolve_records(renv);
    EXPECT_FALSE(journal.has_records());
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightClosedMeanwhile"});
    EXPECT_TRUE(fake.flat_symbols_with_orders().empty());
    EXPECT_EQ(fake.foreign_touched(), 0);
    auto kept = exchange.algo_status(cred(), "BTCUSDT", users);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->status, "NEW");
}

TEST_F(ResolverTest, RecordsThatMustWaitAreKept) {
    journal_record(record(now()));
    ASSERT_TRUE(exchange.open_market(cred(), "BTCUSDT", true, 0.007, "oesig1").ok());
    {
        desk.locked = true;
        resolve_records(renv);
        EXPECT_TRUE(journal.has_records());
        desk.locked = false;
    }
    {
        // The same id begun by this process: the resolver leaves it alone.
        auto guard = journal.begin(record(now()));
        ASSERT_TRUE(guard.ok());
        const size_t reads = fake.http().count("GET", "/fapi/v1/order");
        resolve_records(renv);
        EXPECT_EQ(fake.http().count("GET", "/fapi/v1/order"), reads);
        EXPECT_TRUE(journal.has_records());
    }
    EXPECT_TRUE(desk.book.empty());
}

TEST_F(ResolverTest, KeyResetAfterTheRecordDropsItUntracked) {
    journal_record(record(now()));
    desk.reset_at = now();
    resolve_records(renv);
    EXPECT_FALSE(journal.has_records());
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveKeyResetUntracked"});
    EXPECT_EQ(fake.accepted_signed(), 0u);
}

TEST_F(ResolverTest, UnreadableJournalIsNotedOnceAndLeftAlone) {
    std::ofstream(tmp / kInflightFile) << "[{\"venue\":";
    resolve_records(renv);
    resolve_records(renv);
    EXPECT_EQ(desk.skips, std::vector<std::string>{"liveInflightUnreadable"});
    EXPECT_TRUE(std::filesystem::exists(tmp / kInflightFile));
}

class BookTest : public ResolverTest {};

TEST_F(BookTest, ClosedTradeWhoseWriteFailedIsKeptAndWrittenLater) {
    // The data folder is a file for now: every store write fails.
    fakes::TempDir other;
    const auto blocked = other / "data";
    std::ofstream(blocked) << "x";
    DataDir dir{Result<std::filesystem::path>(blocked)};
    store::StoreManager failing{clock};
    PositionBook b{desk, failing, dir, clock};
    auto p = testing::paper_long();
    desk.book.push_back(p);
    store::TradeRecord r;
    r.signal_id = p.signal_id;
    r.bot_kind = "futures";
    r.symbol = p.symbol;
    r.exit_reason = "tp";
    b.close_with_record(p, r);
    EXPECT_TRUE(desk.book.empty());
    EXPECT_EQ(b.unsettled(), 1u);
    ASSERT_EQ(desk.skips.size(), 1u);
    EXPECT_EQ(desk.skips[0], "storeWriteFailed");
    b.retry_unsettled();
    EXPECT_EQ(b.unsettled(), 1u);  // still failing: still kept
    std::filesystem::remove(blocked);
    b.retry_unsettled();
    EXPECT_EQ(b.unsettled(), 0u);
    auto trades = failing.list_trades(blocked, 10);
    ASSERT_TRUE(trades.ok());
    EXPECT_EQ(trades->size(), 1u);
}

TEST_F(BookTest, EntryThatCannotBeStoredIsNotLeftInTheBook) {
    fakes::TempDir other;
    const auto blocked = other / "data";
    std::ofstream(blocked) << "x";
    DataDir dir{Result<std::filesystem::path>(blocked)};
    store::StoreManager failing{clock};
    PositionBook b{desk, failing, dir, clock};
    EXPECT_FALSE(b.open_position_if_free(testing::paper_long()));
    EXPECT_TRUE(desk.book.empty());
    EXPECT_FALSE(b.open_position(testing::paper_long()));
    EXPECT_TRUE(desk.book.empty());

    EXPECT_TRUE(book.open_position_if_free(testing::paper_long()));
    auto lower = testing::paper_long();
    lower.signal_id = "sig-2";
    EXPECT_FALSE(book.open_position_if_free(lower));  // same symbol, same kind
    lower.bot_kind = model::BotKind::Pine;
    EXPECT_TRUE(book.open_position_if_free(lower));
}

}  // namespace
}  // namespace vorlo::bot::engine
