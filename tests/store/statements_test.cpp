// Statements the connection keeps prepared: handed out again reset and
// unbound, never twice at once, out of the way of transactions and of other
// connections, and without a byte of difference in the file they write.
#include <sqlite3.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "bot/strategy/bot_fixtures.h"
#include "bot/strategy/store/strategy.h"
#include "fakes/temp_dir.h"
#include "fixture.h"
#include "store/db.h"
#include "store/store.h"

namespace vorlo::store {
namespace {

namespace st = store::strategy;
namespace bt = bot::strategy::testing;
using testing::exec;
using testing::open_raw;
using testing::scalar;

class KeptStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        db = open_raw(dir / "kept.db");
        exec(*db, "CREATE TABLE t (v INTEGER)");
        exec(*db, "INSERT INTO t VALUES (1), (2), (3)");
    }
    fakes::TempDir dir;
    std::unique_ptr<Db> db;
};

TEST_F(KeptStatements, ARunStatementIsHandedOutAgainResetAndUnbound) {
    sqlite3_stmt* first = nullptr;
    {
        auto s = db->prepare("SELECT ?1, v FROM t ORDER BY v");
        ASSERT_TRUE(s.ok());
        first = s->handle();
        s->bind(1, int64_t{42});
        ASSERT_TRUE(*s->step());  // left after one row of three
    }
    auto s = db->prepare("SELECT ?1, v FROM t ORDER BY v");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->handle(), first);
    ASSERT_TRUE(*s->step());
    EXPECT_TRUE(s->is_null(0));  // the old binding is gone
    int64_t v = 0;
    ASSERT_TRUE(s->read(1, v).ok());
    EXPECT_EQ(v, 1);  // from the first row again
    EXPECT_EQ(db->kept_count(), 1u);
}

// A statement still stepping is not handed out a second time: the second
// asker gets one of its own, and both walk their rows independently.
TEST_F(KeptStatements, AStatementStillSteppingIsNeverSharedWithASecondAsker) {
    const char* sql = "SELECT v FROM t ORDER BY v";
    auto outer = db->prepare(sql);
    ASSERT_TRUE(outer.ok());
    ASSERT_TRUE(*outer->step());
    std::vector<int64_t> inner_rows;
    {
        auto inner = db->prepare(sql);
        ASSERT_TRUE(inner.ok());
        EXPECT_NE(inner->handle(), outer->handle());
        while (*inner->step()) {
            int64_t v = 0;
            ASSERT_TRUE(inner->read(0, v).ok());
            inner_rows.push_back(v);
        }
    }
    EXPECT_EQ(inner_rows, (std::vector<int64_t>{1, 2, 3}));
    std::vector<int64_t> outer_rows;
    do {
        int64_t v = 0;
        ASSERT_TRUE(outer->read(0, v).ok());
        outer_rows.push_back(v);
    } while (*outer->step());
    EXPECT_EQ(outer_rows, (std::vector<int64_t>{1, 2, 3}));
    sqlite3_stmt* kept = outer->handle();
    outer = db->prepare("SELECT 1");  // the first one goes back
    EXPECT_EQ(db->prepare(sql)->handle(), kept);
    EXPECT_EQ(db->kept_count(), 2u);
}

// A statement given back holds no read lock: another connection can take
// the file for writing at once.
TEST_F(KeptStatements, AStatementGivenBackHoldsNoLockOnTheFile) {
    {
        auto s = db->prepare("SELECT v FROM t");
        ASSERT_TRUE(s.ok());
        ASSERT_TRUE(*s->step());
    }
    auto other = open_raw(dir / "kept.db");
    sqlite3_busy_timeout(other->handle(), 0);
    EXPECT_TRUE(other->exec("BEGIN EXCLUSIVE").ok());
    EXPECT_TRUE(other->exec("COMMIT").ok());
}

// Rows written through a kept statement in a transaction rolled back are
// gone, and the same statement writes again in the next transaction.
TEST_F(KeptStatements, KeptStatementsFollowTheirTransactions) {
    const char* insert = "INSERT INTO t VALUES (?1)";
    {
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        auto s = db->prepare(insert);
        ASSERT_TRUE(s->bind(1, int64_t{10}).run().ok());
    }  // rolled back
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM t"), 3);
    {
        auto tx = Transaction::begin(*db);
        ASSERT_TRUE(tx.ok());
        auto s = db->prepare(insert);
        ASSERT_TRUE(s->bind(1, int64_t{11}).run().ok());
        s = db->prepare("SELECT 1");
        ASSERT_TRUE(tx->commit().ok());
    }
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM t WHERE v = 11"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM t WHERE v = 10"), 0);
}

// A table dropped and made again under a kept statement: the statement
// fails while the table is missing and works once it is back.
TEST_F(KeptStatements, AKeptStatementFollowsTheSchema) {
    const char* sql = "SELECT COUNT(*) FROM t";
    EXPECT_EQ(scalar(*db, sql), 3);
    exec(*db, "DROP TABLE t");
    auto s = db->prepare(sql);
    ASSERT_TRUE(s.ok());
    auto r = s->step();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("no such table"), std::string::npos) << r.error();
    s = db->prepare("SELECT 1");
    exec(*db, "CREATE TABLE t (v INTEGER)");
    EXPECT_EQ(scalar(*db, sql), 0);
}

TEST_F(KeptStatements, TheLimitBoundsHowManyTextsAreKept) {
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open_v2((dir / "kept.db").c_str(), &h, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    Db one(h, 1);
    sqlite3_stmt* a = one.prepare("SELECT 1")->handle();
    EXPECT_EQ(one.prepare("SELECT 1")->handle(), a);
    EXPECT_TRUE(one.prepare("SELECT 2").ok());
    EXPECT_EQ(one.kept_count(), 1u);
    EXPECT_EQ(scalar(one, "SELECT 3"), 3);
    EXPECT_EQ(one.kept_count(), 1u);
}

std::string bytes_of(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The same operations through a connection that keeps its statements and one
// that prepares each anew leave byte-identical files.
TEST(KeptStatementsFile, TheFileWrittenIsByteIdentical) {
    auto write_all = [](StoreManager& store, const std::filesystem::path& dir) {
        auto bot = bt::dca_bot();
        bot.run_state = bot::strategy::model::BotRunState::InCycle;
        ASSERT_TRUE(store.strategy(dir, [&](Db& db) { return st::save_bot(db, bot, 1); }).ok());
        auto c = bt::open_cycle(bot, bt::bar(0, 100, 100, 100, 100));
        for (int tick = 0; tick < 20; ++tick) {
            st::TickWrite w{.cycles = {&c}, .bot = &bot};
            for (auto o : c.open_orders()) {
                o.state = bot::strategy::model::OrderState::Open;
                w.orders.emplace_back(1, o);
            }
            w.equity = {{.ts = uint64_t(60'000 * (tick + 1)), .equity_quote = 1000.0 + tick}};
            bot.next_decision_ms = uint64_t(tick);
            ASSERT_TRUE(
                store.strategy(dir, [&](Db& db) { return st::persist(db, w, 5000 + tick); }).ok());
            ASSERT_TRUE(store.set_meta(dir, "k" + std::to_string(tick % 3), std::to_string(tick)));
            ASSERT_TRUE(store.upsert_position(dir, "sig-" + std::to_string(tick % 4), "tradingview",
                                              "{}", 1000 + tick));
            ASSERT_TRUE(store.settle_close(
                dir, testing::sample_trade("sig-" + std::to_string(tick), 1'700'000'100'000 + tick),
                "sig-" + std::to_string(tick), "tradingview"));
        }
        ASSERT_TRUE(store.list_trades(dir, 50).ok());
    };
    fakes::TempDir a, b;
    fakes::FakeClock clock;
    const ModuleMigrations modules{.strategy = st::migrate};
    {
        StoreManager fresh(clock, modules);
        fresh.keep_statements(0);
        write_all(fresh, a.path());
    }
    {
        StoreManager kept(clock, modules);
        write_all(kept, b.path());
    }
    const std::string one = bytes_of(a / kDbFileName), two = bytes_of(b / kDbFileName);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(one == two) << "the files differ";
}

}  // namespace
}  // namespace vorlo::store
