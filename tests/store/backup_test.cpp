#include <sys/stat.h>

#include <fstream>

#include "fixture.h"

namespace vorlo::store::testing {
namespace {

using StoreBackup = StoreFixture;

TEST_F(StoreBackup, CopyOpensWithTheSameRows) {
    ASSERT_TRUE(store_.set_meta(data(), "bot_config.pine", "{\"a\":1}").ok());
    ASSERT_TRUE(store_.settle_close(data(), sample_trade(), "sig-1", "tradingview").ok());
    ASSERT_TRUE(store_.upsert_position(data(), "p", "pine", "{}", 5).ok());

    std::filesystem::path target = tmp_ / "backup" / "fenu.db";
    std::filesystem::create_directories(target.parent_path());
    ASSERT_TRUE(store_.backup_into(data(), target).ok());

    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The copy is a store of its own with the same contents.
    auto db = open_raw(target);
    EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
    StoreManager copy(clock_);
    auto rows = copy.list_trades(target.parent_path(), 10);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(*rows, *store_.list_trades(data(), 10));
    EXPECT_EQ(*copy.get_meta(target.parent_path(), "bot_config.pine"),
              std::optional<std::string>("{\"a\":1}"));
    EXPECT_EQ(*copy.load_positions(target.parent_path()), *store_.load_positions(data()));
}

TEST_F(StoreBackup, NeverOpenedStoreOpensFirst) {
    std::filesystem::path target = tmp_ / "copy.db";
    ASSERT_TRUE(store_.backup_into(data(), target).ok());
    EXPECT_TRUE(std::filesystem::exists(data() / kDbFileName));
    EXPECT_EQ(scalar(*open_raw(target), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'trades'"),
              1);
}

TEST_F(StoreBackup, RefusesAnExistingFileAndABadPath) {
    std::filesystem::path target = tmp_ / "taken.db";
    { std::ofstream(target) << "already here"; }
    auto r = store_.backup_into(data(), target);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("backupDbFailed|", 0), 0u) << r.error();

    std::filesystem::path bad = tmp_ / std::string("bad\xff.db");
    EXPECT_EQ(store_.backup_into(data(), bad).error(), "backupPathInvalid");
    EXPECT_FALSE(std::filesystem::exists(bad));
}

}  // namespace
}  // namespace vorlo::store::testing
