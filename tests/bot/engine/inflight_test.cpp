/*
 * Runs the in-flight journal against a real file in a temporary directory and checks the two
 * things it tracks: records on disk and active ids in memory. A begin writes the record and
 * returns a guard. Finishing the guard removes the record, while merely dropping it clears the
 * active id and leaves the file. Several tests write the file by hand to see how load and begin
 * take content the journal did not produce.
 */
#include "bot/engine/inflight.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "bot/engine/engine_test_util.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "platform/files.h"

namespace vorlo::bot::engine {
namespace {

namespace fs = std::filesystem;

// Declaration order matters: data is built from dir and journal from data, so each must come after
// the one it needs.
class Journal : public ::testing::Test {
  protected:
    // Equal arguments give equal entries, so a loaded record can be compared with a freshly made
    // one.
    InflightEntry entry(const std::string& id, const std::string& venue = "binance") {
        auto p = testing::paper_long();
        p.exchange_id = venue;
        return InflightEntry::make(p, id, std::nullopt, 42);
    }
    fs::path file() const { return dir.path() / kInflightFile; }
    // The read is dereferenced unchecked, so the file must exist when this is called.
    std::string text() const { return *files::read_file(file()); }

    fakes::TempDir dir;
    DataDir data{dir.path()};
    InflightJournal journal{data};
    std::vector<std::string> notes;
    NoteFn note = [this](std::string_view, std::string_view code, std::string) {
        notes.emplace_back(code);
    };
};

TEST_F(Journal, FirstBeginCreatesAndFinishDeletes) {
    auto g = journal.begin(entry("oe1"));
    ASSERT_TRUE(g) << g.error();
    EXPECT_TRUE(journal.has_records());
    EXPECT_TRUE(journal.is_active("oe1"));
    auto list = inflight_file::load(dir.path());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0], entry("oe1"));
    EXPECT_NE(text().find("\n  {\n    \"venue\": \"binance\""), std::string::npos);
    EXPECT_NE(text().find("\"levels\": null"), std::string::npos);
    // Finishing consumes the guard, and removing the last record deletes the file instead of
    // leaving an empty array.
    std::move(*g).finish(note);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(journal.is_active("oe1"));
    EXPECT_TRUE(notes.empty());
}

TEST_F(Journal, SameIdTwiceKeepsTheNewerRecordAndTwoActiveCopies) {
    auto a = journal.begin(entry("oe1"));
    auto e2 = entry("oe1");
    e2.at_ms = 99;
    auto b = journal.begin(e2);
    ASSERT_TRUE(a && b);
    auto list = *journal.load();
    // The file keeps one record per id, so 99 replaces the first begin's time, while the active
    // count goes up with each begin.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at_ms, 99u);
    EXPECT_EQ(journal.active_count(), 2u);
    { auto drop = std::move(*a); }
    EXPECT_EQ(journal.active_count(), 0u);  // every copy goes with one guard
    EXPECT_TRUE(journal.has_records());     // dropping never touches the file
}

TEST_F(Journal, RemoveOfAnUnknownIdWritesNothing) {
    EXPECT_TRUE(journal.remove("nope"));
    EXPECT_FALSE(fs::exists(file()));
    auto g = journal.begin(entry("oe1"));
    struct stat before {};
    ::stat(file().c_str(), &before);
    EXPECT_TRUE(journal.remove("nope"));
    struct stat after {};
    ::stat(file().c_str(), &after);
    // A file swapped in by rename would have a new inode, so equal numbers rule that out; a
    // rewrite in place would not show here.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(Journal, ClosingRefusesWithoutTouchingAnything) {
    journal.set_closing();
    auto g = journal.begin(entry("oe1"));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "liveAppClosing");
    EXPECT_EQ(journal.active_count(), 0u);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Journal, UnreadableJournalRefusesAndIsKept) {
    std::ofstream(file()) << R"([{"venue":"binance"}])";
    auto g = journal.begin(entry("oe1"));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "liveInflightWriteFailed");
    EXPECT_EQ(journal.active_count(), 0u);
    EXPECT_EQ(text(), R"([{"venue":"binance"}])");
    // An unreadable file still counts as having records although the per-venue list is empty, so
    // an empty list alone does not prove that nothing is pending.
    EXPECT_TRUE(journal.has_records());
    EXPECT_TRUE(journal.records_on("binance").empty());
    EXPECT_FALSE(journal.remove("oe1"));
}

TEST_F(Journal, EmptyArrayAndMissingKeys) {
    std::ofstream(file()) << "[]";
    EXPECT_TRUE(journal.load()->empty());
    EXPECT_TRUE(journal.has_records());
    // Without "levels" a record reads; without "atMs" the whole file does not.
    auto j = Json(entry("oe1"));
    j.erase("levels");
    std::ofstream(file(), std::ios::trunc) << Json::array({j}).dump();
    ASSERT_TRUE(journal.load());
    EXPECT_FALSE(journal.load()->front().levels);
    j.erase("atMs");
    std::ofstream(file(), std::ios::trunc) << Json::array({j}).dump();
    EXPECT_FALSE(journal.load());
}

TEST_F(Journal, LevelsAndVenues) {
    auto e = entry("oe1");
    e.levels = LevelPair{Level::pct(3), Level::price(95)};
    auto a = journal.begin(e);
    auto b = journal.begin(entry("oe2", "okx"));
    auto c = journal.begin(entry("oe3", "binance"));
    // Three records on two venues give two names: binance is listed once.
    EXPECT_EQ(journal.record_venues(), (std::vector<std::string>{"binance", "okx"}));
    EXPECT_EQ(journal.records_on("binance").size(), 2u);
    EXPECT_EQ(journal.records_on("BINANCE").size(), 0u);
    EXPECT_EQ(journal.load()->front().levels, e.levels);
    EXPECT_NE(text().find(R"("kind": "pct")"), std::string::npos);
}

TEST_F(Journal, StaleTempFileIsIgnoredAndReplaced) {
    auto g = journal.begin(entry("oe1"));
    std::ofstream(dir.path() / "inflight-entries.json.tmp") << "garbage";
    EXPECT_EQ(journal.load()->size(), 1u);
    auto h = journal.begin(entry("oe2"));
    ASSERT_TRUE(h);
    EXPECT_EQ(journal.load()->size(), 2u);
    EXPECT_FALSE(fs::exists(dir.path() / "inflight-entries.json.tmp"));
}

TEST_F(Journal, NonFiniteRecordIsRefused) {
    auto e = entry("oe1");
    // JSON has no number for NaN, so begin fails before any file is created.
    e.planned.entry = std::nan("");
    EXPECT_EQ(journal.begin(e).error(), "liveInflightWriteFailed");
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Journal, NoDataDirectory) {
    DataDir none{Result<fs::path>(Err{"appDataDirUnavailable"})};
    InflightJournal j(none);
    // The caller sees the journal's own write error, not the directory's code.
    EXPECT_EQ(j.begin(entry("oe1")).error(), "liveInflightWriteFailed");
    EXPECT_FALSE(j.has_records());
    EXPECT_TRUE(j.record_venues().empty());
}

TEST_F(Journal, WaitIdle) {
    fakes::FakeClock clock;
    EXPECT_TRUE(journal.wait_idle(10'000, clock, clock));
    // Waiting sets closing and leaves it set; without the clear below, the next begin would be
    // refused.
    EXPECT_TRUE(journal.closing());
    journal.clear_closing();
    auto g = journal.begin(entry("oe1"));
    const int64_t start = clock.mono_ms();
    // The guard still held keeps one entry active, so the wait uses up its full 10,000 ms of fake
    // time and reports failure.
    EXPECT_FALSE(journal.wait_idle(10'000, clock, clock));
    EXPECT_EQ(clock.mono_ms() - start, 10'000);
}

}  // namespace
}  // namespace vorlo::bot::engine
