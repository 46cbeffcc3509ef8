// Reads over every trade (the shown figures' rebuild, the stored view, the
// exports) run on a connection of their own, a page at a time: the writes of
// the live paths go through while such a read is under way.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "fixture.h"

namespace vorlo::store::testing {
namespace {

constexpr int64_t kDay = 86'400'000;
constexpr auto kLimit = std::chrono::seconds(60);

// Holds the first read that reaches the end of a page until let go (or a
// minute has passed), and says whether it is held still.
class PageHold {
  public:
    explicit PageHold(StoreManager& store) : store_(store) {
        store_.set_between_pages([this] { hold(); });
    }
    ~PageHold() {
        let_go();
        store_.set_between_pages({});
    }
    bool wait_held() {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, kLimit, [&] { return held_; });
    }
    bool held() {
        std::lock_guard lk(mu_);
        return held_;
    }
    void let_go() {
        std::lock_guard lk(mu_);
        go_ = true;
        cv_.notify_all();
    }

  private:
    void hold() {
        std::unique_lock lk(mu_);
        if (used_) return;
        used_ = true;
        held_ = true;
        cv_.notify_all();
        cv_.wait_for(lk, kLimit, [&] { return go_; });
        held_ = false;
    }

    StoreManager& store_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool used_ = false, held_ = false, go_ = false;
};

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
            writes.push_back({{t.signal_id, t.bot_kind, "{}", 1}, t});
        }
        ASSERT_TRUE(store_.write_book(data(), writes).ok());
    }
    static constexpr int kTrades = 2'500;
};

// Each long read, held between two pages: a close and a position's rewrite
// go through meanwhile, and the read still answers.
TEST_F(LongReads, WritesGoThroughWhileOneIsUnderWay) {
    struct Read {
        const char* what;
        std::function<Status()> run;
    };
    const Read reads[] = {
        {"shown figures", [&] { return answered(store_.stats_shown(data(), std::nullopt)); }},
        {"shown figures by bot", [&] { return answered(store_.stats_by_bot(data(), false)); }},
        {"stored figures", [&] { return answered(store_.stats_for(data(), false)); }},
        {"trades export", [&] { return answered(store_.export_csv(data())); }},
    };
    int n = 0;
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        // A write through another connection: the shown figures are read
        // again too.
        exec(*raw(), "INSERT OR REPLACE INTO meta (key, value) VALUES ('elsewhere', 'x')");
        PageHold hold(store_);
        Status answer = Err{"no answer"};
        std::thread reader([&] { answer = read.run(); });
        ASSERT_TRUE(hold.wait_held()) << "the read never came to a page's end";
        auto t = sample_trade("during-" + std::to_string(n++), clock_.now_ms());
        EXPECT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
        EXPECT_TRUE(store_.upsert_position(data(), "open", "pine", "{}", 2).ok());
        EXPECT_TRUE(hold.held()) << "the writes waited for the read";
        hold.let_go();
        reader.join();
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
