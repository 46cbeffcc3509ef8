#pragma once
// Shared helpers: a store in a temporary data directory and a second, raw
// connection to poke at the file the way an older or damaged copy would look.
#include <sqlite3.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "store/store.h"

namespace vorlo::store::testing {

inline std::unique_ptr<Db> open_raw(const std::filesystem::path& file) {
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    auto db = std::make_unique<Db>(h);
    EXPECT_EQ(rc, SQLITE_OK);
    return db;
}

inline void exec(Db& db, const char* sql) {
    auto st = db.exec(sql);
    ASSERT_TRUE(st.ok()) << st.error() << " in: " << sql;
}

inline int64_t scalar(Db& db, const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error());
    if (!st) return -1;
    auto row = st->step();
    EXPECT_TRUE(row.ok() && *row);
    int64_t v = -1;
    EXPECT_TRUE(st->read(0, v).ok());
    return v;
}

// The lines of SQLite's plan for `sql` on the store's own connection.
inline Result<std::string> query_plan(StoreManager& store, const std::filesystem::path& dir,
                                      std::string_view sql) {
    return store.with_connection(dir, [&](Db& db) -> Result<std::string> {
        auto st = db.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
        if (!st) return Err{st.error()};
        std::string all;
        while (*st->step()) {
            std::string detail;
            VORLO_TRY(st->read(3, detail));
            all += detail + "\n";
        }
        return all;
    });
}

inline TradeRecord sample_trade(std::string signal_id = "sig-1",
                                uint64_t closed_at = 1'700'000'100'000) {
    TradeRecord t;
    t.signal_id = std::move(signal_id);
    t.bot_kind = "tradingview";
    t.symbol = "BTCUSDT";
    t.direction = signal::Direction::Short;
    t.entry = 50'000;
    t.exit = 49'000;
    t.leverage = 5;
    t.capital = 100;
    t.pnl_pct = 9.5;
    t.pnl_quote = 9.5;
    t.exit_reason = "tp";
    t.opened_at = closed_at >= 60'000 ? closed_at - 60'000 : 0;
    t.closed_at = closed_at;
    return t;
}

class StoreFixture : public ::testing::Test {
  protected:
    std::filesystem::path data() const { return tmp_ / "data"; }
    std::filesystem::path db_file() const { return data() / kDbFileName; }
    std::unique_ptr<Db> raw() { return open_raw(db_file()); }

    fakes::TempDir tmp_;
    fakes::FakeClock clock_;
    StoreManager store_{clock_};
};

}  // namespace vorlo::store::testing
