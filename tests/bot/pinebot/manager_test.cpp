/*
 * Pins down what PineManager remembers between runs: the status per symbol, script titles, the
 * last bar handled, the halt and the run permit. The fixture wires a manager to a real store in a
 * temporary directory with a fake clock. Tests drive the manager directly, and read or write the
 * stored halt behind its back to tell the memory copy from the saved one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "bot/pinebot/manager.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"

using namespace vorlo;
using namespace vorlo::bot;
using namespace vorlo::bot::pinebot;

namespace {

class Manager : public ::testing::Test {
  protected:
    // Goes straight to the store, past the manager's memory; value() throws if the read itself
    // fails.
    std::optional<std::string> stored_halt() {
        return store.get_meta(tmp.path(), "pine.halted").value();
    }
    fakes::TempDir tmp;
    fakes::FakeClock clock;
    store::StoreManager store{clock};
    DataDir data_dir{tmp.path()};
    PineManager manager{store, data_dir};
};

}  // namespace

TEST_F(Manager, SymbolStatusFollowsRunsFailuresAndNotes) {
    manager.note("BTCUSDT", "pineStale");
    // 300, 42 and 99 come back below as bars_used, run_ms and last_run_at. A good run also wipes
    // the earlier note.
    manager.ran("BTCUSDT", 10, 300, 42, {{"alert#0", "Long", PineAction::Buy}}, 99);
    auto s = manager.statuses({"BTCUSDT", "ETHUSDT"});
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].last_run_at, 99u);
    EXPECT_EQ(s[0].bars_used, 300u);
    EXPECT_FALSE(s[0].last_note);
    EXPECT_EQ(s[0].last_fired.size(), 1u);
    // A symbol that never ran still gets a row, with nothing but its name filled in.
    EXPECT_EQ(s[1], PineSymbolStatus{.symbol = "ETHUSDT"});

    manager.failed("BTCUSDT", PineRunError{"timeout", "pineRunTimeout", 0, 0, 20, 120});
    manager.note("BTCUSDT", "pineBarMissing");
    s = manager.statuses({"BTCUSDT"});
    EXPECT_EQ(s[0].last_run_at, 120u);
    EXPECT_EQ(s[0].last_bar_time, 20u);
    EXPECT_EQ(s[0].bars_used, 300u);  // kept from the last successful run
    EXPECT_EQ(s[0].run_ms, 42u);
    EXPECT_TRUE(s[0].last_fired.empty());
    EXPECT_EQ(s[0].last_error->kind, "timeout");
    EXPECT_EQ(s[0].last_note, "pineBarMissing");
}

TEST_F(Manager, TitlesBelongToOneScriptHash) {
    manager.locked([](PineManager::Inner& in) { in.titles = {"h1", {{"alert#0", "Long"}}}; });
    EXPECT_EQ(manager.title("h1", "alert#0"), "Long");
    EXPECT_EQ(manager.title("h1", "alert#1"), "");
    EXPECT_EQ(manager.title("h2", "alert#0"), "");
}

TEST_F(Manager, DoneHoldsTheLatestBarPerSymbol) {
    manager.mark_done("BTCUSDT", "h1", 100);
    EXPECT_TRUE(manager.is_done("BTCUSDT", "h1", 100));
    EXPECT_FALSE(manager.is_done("BTCUSDT", "h2", 100));
    EXPECT_FALSE(manager.is_done("ETHUSDT", "h1", 100));
    manager.mark_done("BTCUSDT", "h1", 200);
    // Marking 200 replaces 100, so the older bar no longer counts as done.
    EXPECT_FALSE(manager.is_done("BTCUSDT", "h1", 100));
    EXPECT_TRUE(manager.is_done("BTCUSDT", "h1", 200));
}

TEST_F(Manager, HaltIsReadOnceAndWrittenThrough) {
    ASSERT_TRUE(store.set_meta(tmp.path(), "pine.halted", "pineHalted|3"));
    EXPECT_EQ(manager.halted(), "pineHalted|3");
    ASSERT_TRUE(store.set_meta(tmp.path(), "pine.halted", ""));
    EXPECT_EQ(manager.halted(), "pineHalted|3");  // the memory copy is the truth now

    manager.locked([](PineManager::Inner& in) { in.failed_in_a_row = 5; });
    manager.set_halt(std::string("pineHalted|3"));
    // Setting a halt leaves the failure count alone; on_start resets both.
    EXPECT_EQ(manager.failed_in_a_row(), 5u);
    EXPECT_EQ(stored_halt(), "pineHalted|3");
    on_start(manager);
    EXPECT_FALSE(manager.halted());
    EXPECT_EQ(manager.failed_in_a_row(), 0u);
    // A cleared halt is stored as an empty string, which a new manager must read as no halt.
    EXPECT_EQ(stored_halt(), "");

    PineManager fresh{store, data_dir};
    EXPECT_FALSE(fresh.halted());
}

TEST_F(Manager, AStoreFailureMeansNoHaltUntilOneIsSet) {
    // A plain file stands where the store needs a directory, so reads and writes there fail.
    std::ofstream(tmp / "file") << "x";
    DataDir broken{tmp / "file"};
    PineManager m{store, broken};
    EXPECT_FALSE(m.halted());
    EXPECT_FALSE(m.halted());
    m.set_halt(std::string("pineHalted|3"));  // the write fails, memory holds it
    EXPECT_EQ(m.halted(), "pineHalted|3");
    DataDir none{Err{"appDataDirUnavailable"}};
    PineManager n{store, none};
    EXPECT_FALSE(n.halted());
}

TEST_F(Manager, TheRunPermitIsTakenOnce) {
    EXPECT_TRUE(manager.try_begin_run());
    EXPECT_FALSE(manager.try_begin_run());
    manager.end_run();
    EXPECT_TRUE(manager.try_begin_run());
    manager.end_run();
}
