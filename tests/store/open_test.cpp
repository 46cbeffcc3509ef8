#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "fixture.h"
#include "platform/files.h"

namespace vorlo::store::testing {
namespace {

using StoreOpen = StoreFixture;

int mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return static_cast<int>(st.st_mode & 0777);
}

std::string bytes_of(const std::filesystem::path& p) {
    auto r = files::read_file(p);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::string();
}

std::set<std::string> schema_names(Db& db) {
    std::set<std::string> out;
    auto st = db.prepare(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE "
        "'sqlite_%'");
    EXPECT_TRUE(st.ok());
    while (*st->step()) {
        std::string n;
        EXPECT_TRUE(st->read(0, n).ok());
        out.insert(n);
    }
    return out;
}

std::vector<std::string> trade_columns(Db& db) {
    std::vector<std::string> out;
    auto st = db.prepare("SELECT name FROM pragma_table_info('trades')");
    EXPECT_TRUE(st.ok());
    while (*st->step()) {
        std::string n;
        EXPECT_TRUE(st->read(0, n).ok());
        out.push_back(n);
    }
    return out;
}

TEST_F(StoreOpen, FreshFileGetsTheWholeSchemaPrivately) {
    // A missing data directory is created with its parents.
    std::filesystem::path dir = tmp_ / "a" / "b";
    EXPECT_TRUE(store_.open(dir).ok());

    EXPECT_EQ(mode_of(dir), 0700);
    EXPECT_EQ(mode_of(dir / kDbFileName), 0600);
    auto db = open_raw(dir / kDbFileName);
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
    EXPECT_EQ(trade_columns(*db).size(), 33u);
    std::set<std::string> want{
        "trades",         "idx_trades_closed_at", "idx_trades_opened_at", "meta",
        "open_positions", "signal_skips",         "signal_skips_signal",  "signal_skips_once",
        "manual_trades",  "trade_recalcs",        "pine_actions",         "pine_actions_created"};
    EXPECT_EQ(schema_names(*db), want);
}

TEST_F(StoreOpen, ExistingFileIsMadeOwnerOnly) {
    std::filesystem::create_directories(data());
    {
        auto db = raw();
        exec(*db, "CREATE TABLE other (x INTEGER)");
    }
    ASSERT_EQ(::chmod(db_file().c_str(), 0644), 0);
    EXPECT_TRUE(store_.open(data()).ok());
    EXPECT_EQ(mode_of(db_file()), 0600);
}

TEST_F(StoreOpen, NewerSchemaIsRefusedAndLeftUntouched) {
    std::filesystem::create_directories(data());
    {
        auto db = raw();
        exec(
            *db,
            "CREATE TABLE keep (x INTEGER); INSERT INTO keep VALUES (7); PRAGMA user_version = 2;");
    }
    std::string before = bytes_of(db_file());

    EXPECT_EQ(store_.open(data()).error(), "storeSchemaNewer|2");
    // Every operation reports it, and none of them writes.
    EXPECT_EQ(store_.set_meta(data(), "k", "v").error(), "storeSchemaNewer|2");
    EXPECT_EQ(store_.list_trades(data(), 10).error(), "storeSchemaNewer|2");
    EXPECT_EQ(bytes_of(db_file()), before);
    auto db = raw();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'trades'"), 0);
}

TEST_F(StoreOpen, FileThatIsNotADatabaseFailsAtTheVersionRead) {
    std::filesystem::create_directories(data());
    {
        std::ofstream(db_file())
            << "this is not a database, just some text that is long enough to matter\n";
    }
    std::string before = bytes_of(db_file());

    EXPECT_EQ(store_.open(data()).error(), "storeOpenFailed");
    EXPECT_EQ(store_.get_meta(data(), "k").error(), "storeOpenFailed");
    EXPECT_EQ(bytes_of(db_file()), before);
}

// What stands where the database belongs and is no regular file fails the
// open at once, every time: no read of it waits, and the store is not held.
TEST_F(StoreOpen, AFifoOrAFolderForTheDatabaseFailsAtOnce) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "fifo" : "folder");
        std::filesystem::create_directories(data());
        if (fifo)
            ASSERT_EQ(::mkfifo(db_file().c_str(), 0600), 0);
        else
            std::filesystem::create_directory(db_file());
        auto store = std::make_shared<StoreManager>(clock_);
        auto done = std::make_shared<std::promise<Status>>();
        auto got = done->get_future();
        // On a thread of its own, left behind should an open never return;
        // every try fails the same, however many (a FIFO fills up).
        std::thread([store, done, dir = data()] {
            Status last;
            for (int i = 0; i < 100; ++i) last = store->open(dir);
            done->set_value(last);
        }).detach();
        ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(got.get().error(), "storeOpenFailed");
        std::filesystem::remove(db_file());
        EXPECT_TRUE(store->open(data()).ok());
        std::filesystem::remove_all(data());
    }
}

// A link to nowhere, or one that loops, where the database or its journal
// belongs fails the open and creates nothing behind it: a new, empty store
// there would pass for a fresh install. A link to an existing database is
// opened through; once the link is mended the next operation opens.
TEST_F(StoreOpen, ALinkToNowhereForTheDatabaseOrItsJournalFailsTheOpen) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* link;  // in the data directory
        bool loop;
    };
    for (const Case c : {Case{"database to nowhere", kDbFileName, false},
                         Case{"database looping", kDbFileName, true},
                         Case{"journal to nowhere", "fenu.db-journal", false},
                         Case{"wal looping", "fenu.db-wal", true}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(data() / "kept");
        const fs::path link = data() / c.link;
        const fs::path target = data() / "kept" / "missing";
        if (c.loop)
            fs::create_symlink(c.link, link);
        else
            fs::create_symlink(target, link);
        StoreManager store(clock_);
        EXPECT_EQ(store.open(data()).error(), "storeOpenFailed");
        EXPECT_EQ(store.set_meta(data(), "k", "v").error(), "storeOpenFailed");
        EXPECT_NE(store.open_failure().find(c.link), std::string::npos) << store.open_failure();
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        fs::remove(link);
        EXPECT_TRUE(store.set_meta(data(), "k", "v").ok());
        EXPECT_EQ(store.open_failure(), "");
        fs::remove_all(data());
    }

    // Through a link to a database that exists.
    fs::create_directories(data() / "kept");
    StoreManager first(clock_);
    ASSERT_TRUE(first.set_meta(data() / "kept", "k", "linked").ok());
    fs::create_symlink(data() / "kept" / kDbFileName, db_file());
    StoreManager linked(clock_);
    EXPECT_EQ(*linked.get_meta(data(), "k"), std::optional<std::string>("linked"));
}

// An empty database file is damage, not a fresh install: the store begins
// anew in it but keeps it aside and names the copy, once. A fresh folder, and
// a store that opens as it is, start over nothing.
TEST_F(StoreOpen, AnEmptyDatabaseFileStartsOverAndIsKeptAside) {
    namespace fs = std::filesystem;
    {
        StoreManager fresh(clock_);
        ASSERT_TRUE(fresh.set_meta(data(), "k", "v").ok());
        EXPECT_EQ(fresh.started_over(), std::nullopt);
    }
    StoreManager reopened(clock_);
    ASSERT_TRUE(reopened.open(data()).ok());
    EXPECT_EQ(reopened.started_over(), std::nullopt);

    fs::resize_file(db_file(), 0);
    clock_.set_now(1'767'312'000'123);
    StoreManager store(clock_);
    ASSERT_TRUE(store.open(data()).ok());
    const std::string kept = "fenu.db.unreadable.1767312000123";
    EXPECT_EQ(store.started_over(), std::optional<std::string>(kept));
    EXPECT_TRUE(fs::is_regular_file(data() / kept));
    EXPECT_EQ(*store.get_meta(data(), "k"), std::nullopt);
    EXPECT_GT(fs::file_size(db_file()), 0u);

    StoreManager after(clock_);
    ASSERT_TRUE(after.open(data()).ok());
    EXPECT_EQ(after.started_over(), std::nullopt);
}

TEST_F(StoreOpen, FailedOpenIsRetriedOnTheNextOperation) {
    // A plain file where the data directory should be.
    { std::ofstream(data()) << "x"; }
    EXPECT_EQ(store_.set_meta(data(), "k", "v").error(), "storeDirFailed");

    std::filesystem::remove(data());
    ASSERT_TRUE(store_.set_meta(data(), "k", "v").ok());
    EXPECT_EQ(*store_.get_meta(data(), "k"), std::optional<std::string>("v"));
}

TEST_F(StoreOpen, OlderFileGainsTheNewColumnsAndKeepsItsRows) {
    std::filesystem::create_directories(data());
    {
        auto db = raw();
        // The first release's trades table and a skips table with repeats.
        exec(*db,
             "CREATE TABLE trades (id INTEGER PRIMARY KEY AUTOINCREMENT, signal_id TEXT NOT NULL, "
             "bot_kind TEXT "
             "NOT NULL, symbol TEXT NOT NULL, direction TEXT NOT NULL, entry REAL NOT NULL, exit "
             "REAL NOT NULL, "
             "leverage INTEGER NOT NULL, capital REAL NOT NULL, pnl_pct REAL NOT NULL, pnl_quote "
             "REAL NOT NULL, "
             "exit_reason TEXT NOT NULL, fr_at_open REAL, ld_at_open REAL, opened_at INTEGER NOT "
             "NULL, closed_at "
             "INTEGER NOT NULL);"
             "INSERT INTO trades (signal_id, bot_kind, symbol, direction, entry, exit, leverage, "
             "capital, pnl_pct, "
             "pnl_quote, exit_reason, opened_at, closed_at) VALUES ('old', 'futures', 'ETHUSDT', "
             "'long', 10, 11, "
             "3, 50, 30, 15, 'tp', 1000, 2000);"
             "CREATE TABLE signal_skips (id INTEGER PRIMARY KEY AUTOINCREMENT, at_ms INTEGER NOT "
             "NULL, bot_kind "
             "TEXT NOT NULL, signal_id TEXT NOT NULL, symbol TEXT NOT NULL, direction TEXT NOT "
             "NULL, market TEXT "
             "NOT NULL, combo TEXT NOT NULL, reason TEXT NOT NULL, detail TEXT NOT NULL);"
             "INSERT INTO signal_skips (at_ms, bot_kind, signal_id, symbol, direction, market, "
             "combo, reason, "
             "detail) VALUES (1, 'futures', 's', 'X', 'long', 'futures', 'c', 'r', 'first'),"
             " (2, 'futures', 's', 'X', 'long', 'futures', 'c', 'r', 'repeat'),"
             " (3, 'futures', 's', 'X', 'long', 'futures', 'c', 'other', 'kept');");
    }

    auto rows = store_.list_trades(data(), 10);
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    const TradeRecord& t = rows->front();
    EXPECT_EQ(t.signal_id, "old");
    EXPECT_EQ(t.exchange_id, "binance");
    EXPECT_FALSE(t.live);
    EXPECT_EQ(t.sizing_mode, "fixed");
    EXPECT_FALSE(t.risk_capped);
    EXPECT_FALSE(t.funding_missing);
    EXPECT_EQ(t.unlevered_net_pct, std::nullopt);
    EXPECT_EQ(t.funding_pct, std::nullopt);

    auto db = raw();
    auto cols = trade_columns(*db);
    ASSERT_EQ(cols.size(), 33u);
    EXPECT_EQ(cols[15], "closed_at");
    EXPECT_EQ(cols[16], "exchange_id");  // added at the end
    EXPECT_EQ(cols.back(), "funding_missing");
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
    EXPECT_TRUE(schema_names(*db).contains("idx_trades_opened_at"));

    auto csv = store_.export_skips_csv(data());
    ASSERT_TRUE(csv.ok());
    EXPECT_EQ(*csv,
              "at_ms,bot_kind,signal_id,symbol,direction,market,combo,reason,detail\n"
              "3,futures,s,X,long,futures,c,other,kept\n"
              "1,futures,s,X,long,futures,c,r,first\n");
}

TEST_F(StoreOpen, MigrationRerunChangesNothing) {
    ASSERT_TRUE(store_.open(data()).ok());
    ASSERT_TRUE(store_.settle_close(data(), sample_trade(), "sig-1", "tradingview").ok());
    std::string schema_before;
    {
        auto db = raw();
        auto st = db->prepare("SELECT group_concat(sql, ';') FROM sqlite_master");
        ASSERT_TRUE(st.ok() && *st->step());
        ASSERT_TRUE(st->read(0, schema_before).ok());
    }
    StoreManager again(clock_);
    ASSERT_TRUE(again.open(data()).ok());
    auto db = raw();
    auto st = db->prepare("SELECT group_concat(sql, ';') FROM sqlite_master");
    ASSERT_TRUE(st.ok() && *st->step());
    std::string schema_after;
    ASSERT_TRUE(st->read(0, schema_after).ok());
    EXPECT_EQ(schema_after, schema_before);
    EXPECT_EQ(again.list_trades(data(), 10)->size(), 1u);
}

TEST_F(StoreOpen, ModuleMigrationsRunInOrderAndTheirFailureRollsBack) {
    std::vector<std::string> order;
    ModuleMigrations hooks;
    hooks.strategy = [&](Db& db) -> Status {
        order.push_back("strategy");
        // The skips table exists already; the manual marks table not yet.
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'signal_skips'"), 1);
        EXPECT_EQ(scalar(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'manual_trades'"), 0);
        if (!db.exec("CREATE TABLE IF NOT EXISTS strategy_bots (id TEXT PRIMARY KEY)"))
            return Err{"strategy table migration failed"};
        return {};
    };
    hooks.backtest = [&](Db&) -> Status {
        order.push_back("backtest");
        return Err{"backtest table migration failed"};
    };
    StoreManager store(clock_, hooks);
    EXPECT_EQ(store.open(data()).error(), "backtest table migration failed");
    EXPECT_EQ(order, (std::vector<std::string>{"strategy", "backtest"}));

    auto db = raw();
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 0);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM sqlite_master"), 0);
}

TEST_F(StoreOpen, ConcurrentCallersShareOneConnection) {
    // The first calls race to open; every call must succeed on the one connection.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) {
                auto t = sample_trade("t" + std::to_string(i) + "-" + std::to_string(k));
                if (!store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok()) ++failures;
                if (!store_.set_meta(data(), "k" + std::to_string(i), std::to_string(k)).ok())
                    ++failures;
                if (!store_.list_trades(data(), 5).ok()) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(scalar(*raw(), "SELECT COUNT(*) FROM trades"), 160);
}

TEST_F(StoreOpen, RunnersShareTheConnection) {
    auto r = store_.strategy(data(), [](Db& db) -> Result<int64_t> {
        auto st = db.prepare("SELECT COUNT(*) FROM meta");
        if (!st) return Err{restore_check::err(st.error())};
        if (auto row = st->step(); !row || !*row) return Err{"no row"};
        int64_t n = 0;
        VORLO_TRY(st->read(0, n));
        return n;
    });
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, 0);

    auto bad = store_.backtests(data(), [](Db& db) -> Result<int64_t> {
        auto st = db.prepare("SELECT * FROM no_such_table");
        if (!st) return Err{restore_check::err(st.error())};
        return 0;
    });
    EXPECT_EQ(bad.error(), "no such table: no_such_table");
}

}  // namespace
}  // namespace vorlo::store::testing
