// The data health gate: the risk settings block first, then the data
// directory, then the database; the database is opened on every call.
#include "app/services/data_health.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "store/fixture.h"

namespace vorlo::app::services::testing {
namespace {

class Gate : public ::testing::Test {
  protected:
    // Builds a new gate for each call over the same store, so tests vary only the risk answer and
    // the directory.
    std::optional<std::string> blocked(bool risk_unreadable, const DataDir& dir) {
        data_health::Gate gate([risk_unreadable] { return risk_unreadable; }, store, dir);
        return gate.trading_blocked();
    }
    // Creates the database directly, outside the store, with a schema version higher than the
    // store accepts.
    void make_newer_schema() {
        auto db = store::testing::open_raw(tmp / store::kDbFileName);
        store::testing::exec(*db, "PRAGMA user_version = 7;");
    }
    bool db_exists() const { return std::filesystem::exists(tmp / store::kDbFileName); }

    // Declaration order matters: `data_dir` is initialised from `tmp`, and `store` from `clock`.
    fakes::TempDir tmp;
    DataDir data_dir{tmp.path()};
    fakes::FakeClock clock;
    store::StoreManager store{clock};
};

TEST_F(Gate, EverythingReadableLetsTradingGoOnWithTheDatabaseOpen) {
    EXPECT_EQ(blocked(false, data_dir), std::nullopt);
    EXPECT_TRUE(db_exists());
}

// The file's existence shows that a risk block does not skip opening the database.
TEST_F(Gate, UnreadableRiskSettingsBlockAndTheDatabaseIsStillOpened) {
    EXPECT_EQ(blocked(true, data_dir), "riskConfigUnreadable");
    EXPECT_TRUE(db_exists());
}

// Both causes apply here, and only the risk code is reported.
TEST_F(Gate, UnreadableRiskSettingsWinOverAnUnopenableDatabase) {
    make_newer_schema();
    EXPECT_EQ(blocked(true, data_dir), "riskConfigUnreadable");
}

TEST_F(Gate, ADatabaseOfANewerSchemaBlocksWithTheStoresCode) {
    make_newer_schema();
    EXPECT_EQ(blocked(false, data_dir), "storeSchemaNewer|7");
}

TEST_F(Gate, AnUnresolvableDataDirectoryBlocks) {
    DataDir none(Err{"appDataDirUnavailable"});
    EXPECT_EQ(blocked(false, none), "appDataDirUnavailable");
    // The risk code also wins over a directory error.
    EXPECT_EQ(blocked(true, none), "riskConfigUnreadable");
}

TEST_F(Gate, TheBlockLiftsAsSoonAsItsCauseIsGone) {
    bool unreadable = true;
    // One gate is kept across both calls, so the second answer shows that the risk callback is
    // asked again and no earlier block is remembered.
    data_health::Gate gate([&unreadable] { return unreadable; }, store, data_dir);
    EXPECT_EQ(gate.trading_blocked(), "riskConfigUnreadable");
    unreadable = false;
    EXPECT_EQ(gate.trading_blocked(), std::nullopt);
}

}  // namespace
}  // namespace vorlo::app::services::testing
