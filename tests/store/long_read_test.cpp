// Reads over every trade (the shown figures' rebuild, the stored view, the
// exports, the trade list, the trades still to recalculate) run on a
// connection of their own, a page at a time, and a backup copies a few pages
// at a time: the writes of the live paths go through while such a read is
// under way.
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include "fakes/page_hold.h"
#include "fixture.h"

namespace vorlo::store::testing {
namespace {

constexpr int64_t kDay = 86'400'000;

using fakes::PageHold;

template <class T>
Status answered(const Result<T>& r) {
    if (!r) return Err{r.error()};
    return {};
}

class LongReads : public StoreFixture {
  protected:
    void SetUp() override {
        clock_.set_now(20'000 * kDay + 3'600'000);
        // More than a page of trades, many sharing a close time, so that
        // close times run across the pages' ends.
        std::vector<BookWrite> writes;
        for (int i = 0; i < kTrades; ++i) {
            auto t = sample_trade("s" + std::to_string(i),
                                  static_cast<uint64_t>(clock_.now_ms() - 1'000 - i / 7 * 60'000));
            t.pnl_quote = i % 3 == 0 ? 2.5 : -1 - (i % 5);
            t.exit_reason = i % 3 == 0 ? "tp" : "sl";
            t.bot_kind = i % 2 ? "pine" : "tradingview";
            t.manual = i % 2 == 0;
            writes.push_back({{t.signal_id, t.bot_kind, "{}", 1}, t});
        }
        ASSERT_TRUE(store_.write_book(data(), writes).ok());
        // More than a page of recalculated outcomes and of kept ones, none
        // on the three newest trades.
        exec(*raw(),
             "INSERT INTO trade_recalcs (trade_id, status, exit, exit_reason, closed_at, pnl_pct, "
             "pnl_quote, checked_at) SELECT id, 'recalculated', 1, 'tp', closed_at - 5, 1, 1, 1 "
             "FROM trades WHERE id > 3 AND id % 2 = 0;"
             "INSERT OR IGNORE INTO trade_recalcs (trade_id, status, checked_at) SELECT id, "
             "'matches', 1 "
             "FROM trades WHERE id > 3 AND id % 3 = 1;");
    }
    // The fixture's marks and outcomes, by trade.
    static bool manual(const TradeRecord& t) { return std::stoi(t.signal_id.substr(1)) % 2 == 0; }
    static bool recalculated(int64_t id) { return id > 3 && id % 2 == 0; }
    static bool checked(int64_t id) { return recalculated(id) || (id > 3 && id % 3 == 1); }
    // One read of the listing on the writer's connection.
    std::vector<TradeRecord> listing() {
        auto rows = store_.with_connection(
            data(), [](Db& db) { return trades::list(db, std::numeric_limits<uint32_t>::max()); });
        EXPECT_TRUE(rows.ok());
        return rows.ok() ? *rows : std::vector<TradeRecord>{};
    }
    static constexpr int kTrades = 2'500;
};

// Each long read, held between two pages: a close and a position's rewrite
// go through meanwhile, and the read still answers.
TEST_F(LongReads, WritesGoThroughWhileOneIsUnderWay) {
    int n = 0;
    struct Read {
        const char* what;
        std::function<Status()> run;
    };
    const Read reads[] = {
        {"shown figures", [&] { return answered(store_.stats_shown(data(), std::nullopt)); }},
        {"shown figures by bot", [&] { return answered(store_.stats_by_bot(data(), false)); }},
        {"stored figures", [&] { return answered(store_.stats_for(data(), false)); }},
        {"trades export", [&] { return answered(store_.export_csv(data())); }},
        {"trade list", [&] { return answered(store_.list_trades(data(), 200)); }},
        {"trades to recalculate",
         [&] { return answered(store_.recalc_pending(data(), clock_.now_ms(), 300)); }},
        {"backup", [&] { return store_.backup_into(data(), tmp_ / "copy.db"); }},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        // A write through another connection: the shown figures are read
        // again too.
        exec(*raw(), "INSERT OR REPLACE INTO meta (key, value) VALUES ('elsewhere', 'x')");
        Status answer = Err{"no answer"};
        fakes::while_held(
            store_, [&] { answer = read.run(); },
            [&] {
                auto t = sample_trade("during-" + std::to_string(n++), clock_.now_ms());
                EXPECT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
                EXPECT_TRUE(store_.upsert_position(data(), "open", "pine", "{}", 2).ok());
            });
        EXPECT_TRUE(answer.ok()) << answer.error();
    }
}

// A close that lands while the figures are read again is in the answer, and
// in the figures kept afterwards.
TEST_F(LongReads, ACloseDuringARebuildIsCounted) {
    PageHold hold(store_);
    Result<PnlStats> answer = Err{"no answer"};
    std::thread reader([&] { answer = store_.stats_shown(data(), std::nullopt); });
    ASSERT_TRUE(hold.wait_held());
    auto t = sample_trade("late", clock_.now_ms());
    t.pnl_quote = -100;
    ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    hold.let_go();
    reader.join();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->total_trades, kTrades + 1u);
    auto kept = store_.stats_shown(data(), std::nullopt);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(Json(*kept).dump(), Json(*answer).dump());
}

// Read a page at a time, the rows come as one read of the table gives them:
// the listing's order for the export, the book's close order for the stored
// figures (whose drawdown follows that order).
TEST_F(LongReads, PagesGiveTheRowsOfOneRead) {
    auto one_read =
        store_.with_connection(data(), [](Db& db) -> Result<std::pair<std::string, PnlStats>> {
            VORLO_ASSIGN_OR_RETURN(auto rows,
                                   trades::list(db, std::numeric_limits<uint32_t>::max()));
            auto st = db.prepare(
                "SELECT pnl_quote, pnl_pct, exit_reason, closed_at FROM trades WHERE live = 0 "
                "ORDER BY closed_at ASC");
            std::vector<trades::StatsRow> book;
            while (*st->step()) {
                trades::StatsRow r;
                VORLO_TRY(st->read(0, r.pnl_quote));
                VORLO_TRY(st->read(1, r.pnl_pct));
                VORLO_TRY(st->read(2, r.exit_reason));
                VORLO_TRY(st->read(3, r.closed_at));
                book.push_back(std::move(r));
            }
            return std::pair{trades::csv_text(rows), trades::aggregate(book, 0)};
        });
    ASSERT_TRUE(one_read.ok()) << one_read.error();
    ASSERT_EQ(one_read->second.total_trades, static_cast<uint32_t>(kTrades));
    auto csv = store_.export_csv(data());
    ASSERT_TRUE(csv.ok());
    EXPECT_TRUE(*csv == one_read->first);
    clock_.set_now(0);
    auto stored = store_.stats_for(data(), false);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(Json(*stored).dump(), Json(one_read->second).dump());
}

// The trade list read a page at a time is the listing of one read, each
// trade with its mark and its recalculated outcome, also when it ends on a
// page's end; the trades still to recalculate are the listing's unchecked
// paper trades before the cut-off, newest first.
TEST_F(LongReads, TheTradeListAndTheRecalculationQueueReadAsOneRead) {
    const auto one = listing();
    ASSERT_EQ(one.size(), static_cast<size_t>(kTrades));
    for (uint32_t limit : {3u, trades::kPageRows, trades::kPageRows + 1, uint32_t{kTrades},
                           std::numeric_limits<uint32_t>::max()}) {
        SCOPED_TRACE(limit);
        auto listed = store_.list_trades(data(), limit);
        ASSERT_TRUE(listed.ok()) << listed.error();
        ASSERT_EQ(listed->size(), std::min<size_t>(limit, one.size()));
        for (size_t i = 0; i < listed->size(); ++i) {
            TradeRecord t = (*listed)[i];
            EXPECT_EQ(t.manual, manual(t)) << t.id;
            ASSERT_EQ(t.recalc.has_value(), recalculated(t.id)) << t.id;
            if (t.recalc) {
                EXPECT_EQ(t.recalc->closed_at, t.closed_at - 5);
            }
            t.manual = false;
            t.recalc.reset();
            EXPECT_EQ(t, one[i]);
        }
    }
    const uint64_t cutoff = one[40].closed_at;
    for (size_t limit : {size_t{0}, size_t{5}, size_t{300}, size_t{100'000}}) {
        SCOPED_TRACE(limit);
        std::vector<int64_t> want;
        for (const auto& t : one)
            if (want.size() < limit && t.closed_at < cutoff && !checked(t.id)) want.push_back(t.id);
        auto pending = store_.recalc_pending(data(), cutoff, limit);
        ASSERT_TRUE(pending.ok()) << pending.error();
        std::vector<int64_t> got;
        for (const auto& t : *pending) got.push_back(t.id);
        EXPECT_EQ(got, want);
    }
}

// A backup held between two of its steps: what was written meanwhile is in
// the copy, which holds the database as it stood when the copy ended.
TEST_F(LongReads, ABackupHoldsWhatWasWrittenWhileItCopied) {
    const auto pages = store_.with_connection(
        data(), [](Db& db) -> Result<int64_t> { return scalar(db, "PRAGMA page_count"); });
    ASSERT_GT(*pages, 2 * StoreManager::kBackupPages);
    const auto target = tmp_ / "backup" / "fenu.db";
    std::filesystem::create_directories(target.parent_path());
    Status copied = Err{"no answer"};
    fakes::while_held(
        store_, [&] { copied = store_.backup_into(data(), target); },
        [&] {
            auto t = sample_trade("during", clock_.now_ms());
            t.manual = true;
            EXPECT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
            EXPECT_TRUE(store_.upsert_position(data(), "open", "pine", "{\"held\":1}", 2).ok());
            EXPECT_TRUE(store_.set_meta(data(), "during", "yes").ok());
        });
    ASSERT_TRUE(copied.ok()) << copied.error();
    EXPECT_FALSE(std::filesystem::exists(target.string() + "-journal"));
    {
        auto db = open_raw(target);
        auto check = db->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.ok() && *check->step());
        std::string verdict;
        ASSERT_TRUE(check->read(0, verdict).ok());
        EXPECT_EQ(verdict, "ok");
        EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
    }
    StoreManager copy(clock_);
    const auto max = std::numeric_limits<uint32_t>::max();
    auto rows = copy.list_trades(target.parent_path(), max);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), kTrades + 1u);
    EXPECT_TRUE(*rows == *store_.list_trades(data(), max));
    EXPECT_EQ(*copy.load_positions(target.parent_path()), *store_.load_positions(data()));
    EXPECT_EQ(*copy.get_meta(target.parent_path(), "during"), std::optional<std::string>("yes"));
}

// A recalculation's save that shows every trade as it was shown keeps the
// figures; one that shows a trade otherwise has them read again.
TEST_F(LongReads, ASaveThatChangesNothingShownKeepsTheFigures) {
    int reads = 0;
    store_.set_between_pages([&] { ++reads; });
    auto ids = store_.list_trades(data(), 3);
    ASSERT_TRUE(ids.ok() && ids->size() == 3u);
    const int64_t a = (*ids)[0].id, b = (*ids)[1].id, c = (*ids)[2].id;
    const TradeRecalc outcome{1, "tp", static_cast<uint64_t>(clock_.now_ms() - 10),
                              4, 3,    std::nullopt};
    ASSERT_TRUE(store_.save_recalc(data(), b, outcome, 1).ok());
    struct Save {
        const char* what;
        std::function<Status()> save;
        bool read_again;
    };
    const Save saves[] = {
        {"a trade kept as stored", [&] { return store_.save_recalc_kept(data(), a, "matches", 2); },
         false},
        {"the same outcome again", [&] { return store_.save_recalc(data(), b, outcome, 3); },
         false},
        {"an outcome on another trade", [&] { return store_.save_recalc(data(), c, outcome, 4); },
         true},
        {"a recalculated trade kept after all",
         [&] { return store_.save_recalc_kept(data(), b, "matches", 5); }, true},
        {"a refused outcome",
         [&] { return store_.save_recalc(data(), a, TradeRecalc{.pnl_quote = std::nan("")}, 6); },
         false},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(store_.stats_shown(data(), std::nullopt).ok());
        const int before = reads;
        (void)s.save();
        ASSERT_TRUE(store_.stats_shown(data(), std::nullopt).ok());
        EXPECT_EQ(reads > before, s.read_again);
    }
    store_.set_between_pages({});
}

}  // namespace
}  // namespace vorlo::store::testing
