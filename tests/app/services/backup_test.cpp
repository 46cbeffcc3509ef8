// Backups: folder names and their reading, a copy that opens as a store,
// pruning to the newest five, and backups taken at the same moment.
#include "app/services/backup.h"

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "fixture.h"

namespace vorlo::app::services::testing {
namespace {

namespace fs = std::filesystem;
using Backups = ServicesFixture;

// 2023-11-14 22:13:20 UTC.
constexpr int64_t kT0 = 1'700'000'000'000;

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// when this returns. An existing file is replaced.
void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

// Masks off the file type and keeps the permission bits. A failed stat marks the test as failed
// and yields 0 from the zeroed struct.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST(BackupNames, FoldersReadOrRefused) {
    // A row without a `kind` is a name that must be refused; its other fields are then not looked
    // at.
    struct Case {
        const char* name;
        std::optional<std::string> kind, from, to;
        uint64_t at_ms = 0;
    };
    const Case cases[] = {
        {"manual-20231114221320", "manual", std::nullopt, std::nullopt, kT0},
        {"pre-0.4.0-to-0.5.0rc.1-20231114221320", "update", "0.4.0", "0.5.0rc.1", kT0},
        {"manual-19700101000000", "manual", std::nullopt, std::nullopt, 0},
        {"manual-20240229000000", "manual", std::nullopt, std::nullopt, 1'709'164'800'000},
        {"manual-2023111422132"},            // 13 digits
        {"manual-20230230000000"},           // 30 February
        {"manual-20230229000000"},           // not a leap year
        {"manual-20230431000000"},           // 31 April
        {"manual-20231114241320"},           // hour 24
        {"manual-19691231235959"},           // before 1970
        {"pre--to-0.5.0-20231114221320"},    // empty from
        {"pre-0.4.0-to--20231114221320"},    // empty to
        {"pre-0.4.0-0.5.0-20231114221320"},  // no "-to-"
        {"other-20231114221320"},
        {"manual-20231114221320.partial"},
    };
    for (const auto& c : cases) {
        auto p = backup::parse_folder(c.name);
        if (!c.kind) {
            EXPECT_FALSE(p.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(p.has_value()) << c.name;
        EXPECT_EQ(p->kind, *c.kind) << c.name;
        EXPECT_EQ(p->from_version, c.from) << c.name;
        EXPECT_EQ(p->to_version, c.to) << c.name;
        EXPECT_EQ(p->at_ms, c.at_ms) << c.name;
    }
}

TEST(BackupNames, StampsAndVersions) {
    // The stamp has whole seconds, so the 999 ms are dropped and the name equals that of kT0.
    EXPECT_EQ(backup::stamp_of(kT0 + 999), "20231114221320");
    EXPECT_EQ(backup::stamp_of(0), "19700101000000");
    // 9999-12-31 23:59:59 UTC, the last second whose year still fits the four digits of a stamp.
    EXPECT_EQ(backup::parse_stamp(backup::stamp_of(253'402'300'799'000)), 253'402'300'799'000u);
    // Hyphens separate the parts of a folder name, so a version must not bring its own. Slashes go
    // too, a result with nothing left becomes "unknown", and the length is cut to 32.
    EXPECT_EQ(backup::clean_version("0.4.0-beta.1"), "0.4.0beta.1");
    EXPECT_EQ(backup::clean_version("1.0+build/7"), "1.0+build7");
    EXPECT_EQ(backup::clean_version(""), "unknown");
    EXPECT_EQ(backup::clean_version("--//"), "unknown");
    EXPECT_EQ(backup::clean_version(std::string(40, '9')), std::string(32, '9'));
    // Round trips at the edges: counted from 1970-01-01, -1 is the day before, 11'016 is
    // 2000-02-29, 19'675 is the day of kT0 and 2'932'896 is 9999-12-31.
    for (int64_t d : {-719'468LL, -1LL, 0LL, 11'016LL, 19'675LL, 2'932'896LL}) {
        const auto c = backup::civil_from_days(d);
        EXPECT_EQ(backup::days_from_civil(c.y, c.m, c.d), d);
    }
}

TEST_F(Backups, ACompleteBackupIsAStoreCopyAndTheFilesOwnerOnly) {
    clock.set_now(kT0);
    // Puts a value into the store that the copy must still hold at the end.
    ASSERT_TRUE(store.set_meta(tmp.path(), "probe", "kept").ok());
    write(tmp.path() / "config.json", "{}");
    write(tmp.path() / "vault.fenu", "sealed");
    write(tmp.path() / "desk-id", "desk");
    fs::create_directory(tmp.path() / "vault.fenu.d");  // a folder is not a file to copy

    const Json entry = call_ok("backup_now");
    EXPECT_EQ(entry["name"], "manual-20231114221320");
    EXPECT_EQ(entry["kind"], "manual");
    EXPECT_TRUE(entry["fromVersion"].is_null());
    EXPECT_TRUE(entry["toVersion"].is_null());
    EXPECT_EQ(entry["atMs"], kT0);
    // Files are listed in name order, and the folder `vault.fenu.d` is absent although its name
    // starts like the vault file's.
    EXPECT_EQ(entry["files"], Json::parse(R"(["config.json","desk-id","fenu.db","vault.fenu"])"));

    const fs::path folder = tmp.path() / "backups" / "manual-20231114221320";
    uint64_t total = 0;
    for (const char* f : {"config.json", "desk-id", "fenu.db", "vault.fenu"}) {
        // The originals were written with the default mode, so the owner-only mode has to come
        // from the backup itself.
        EXPECT_EQ(mode_of(folder / f), 0600u) << f;
        total += fs::file_size(folder / f);
    }
    EXPECT_EQ(entry["sizeBytes"], total);

    // The copy opens as a store of its own and holds what the original held.
    fakes::FakeClock other_clock;
    // A separate manager reads the copied database, so the answer cannot come from the fixture's
    // open store.
    store::StoreManager copy{other_clock};
    auto probe_value = copy.get_meta(folder, "probe");
    ASSERT_TRUE(probe_value.ok()) << probe_value.error();
    EXPECT_EQ(probe_value->value_or(""), "kept");

    // The entry returned when the backup was taken must equal the one read back from disk.
    EXPECT_EQ(call_ok("backup_list"), Json::array({entry}));
}

// The test never touches the store, yet the backup contains a database file.
TEST_F(Backups, OnlyTheDatabaseWhenNothingElseIsThere) {
    const Json entry = call_ok("backup_now");
    EXPECT_EQ(entry["files"], Json::array({"fenu.db"}));
}

TEST_F(Backups, TheSameSecondTwiceIsRefusedAndLeavesNoStagingFolder) {
    clock.set_now(kT0);
    call_ok("backup_now");
    // kT0 is a whole second, so 500 ms later the stamp and hence the folder name are the same. The
    // second backup is refused rather than written over the first.
    clock.advance(500);
    auto second = registry().call("backup_now", Json::object());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "backupExists");
    EXPECT_FALSE(fs::exists(tmp.path() / "backups" / "manual-20231114221320.partial"));
    EXPECT_EQ(call_ok("backup_list").size(), 1u);
}

TEST_F(Backups, PruningKeepsTheNewestFiveAndLeavesForeignFolders) {
    const fs::path root = tmp.path() / "backups";
    fs::create_directories(root);
    // These do not parse as backup names, so they neither count towards the five nor get removed.
    const char* foreign[] = {"manual-2023111422132", "manual-20230230000000",
                             "pre--to-1-20231114221320", "notes"};
    for (const char* f : foreign) fs::create_directory(root / f);
    // A staging folder left half-written, which the next backup clears away.
    fs::create_directory(root / "whatever.partial");
    write(root / "whatever.partial" / "fenu.db", "half");

    clock.set_now(kT0);
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back(call_ok("backup_now")["name"]);
        // A minute apart gives each backup its own name and a clear age.
        clock.advance(60'000);
    }
    const Json listed = call_ok("backup_list");
    ASSERT_EQ(listed.size(), 5u);
    // The listing is newest first: listed[0] is names[5] and listed[4] is names[1], while names[0]
    // was pruned.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(listed[i]["name"], names[5 - i]);
    EXPECT_FALSE(fs::exists(root / names[0]));
    EXPECT_FALSE(fs::exists(root / "whatever.partial"));
    for (const char* f : foreign) EXPECT_TRUE(fs::exists(root / f)) << f;
}

TEST_F(Backups, AnUpdateBackupSortsBeforeAManualOneOfTheSameSecond) {
    clock.set_now(kT0);
    call_ok("backup_now");
    // The update backup has a different name prefix, so it does not collide with the manual one of
    // the same second. With equal times, the update entry is listed first.
    auto pre = backup::take_now(backup::Deps{.data_dir = data_dir, .store = store, .clock = clock},
                                backup::Reason::pre_update("0.4.0", "0.5.0-rc.1"));
    ASSERT_TRUE(pre.ok()) << pre.error();
    EXPECT_EQ(pre->name, "pre-0.4.0-to-0.5.0rc.1-20231114221320");
    const Json listed = call_ok("backup_list");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["kind"], "update");
    EXPECT_EQ(listed[0]["fromVersion"], "0.4.0");
    EXPECT_EQ(listed[0]["toVersion"], "0.5.0rc.1");
    EXPECT_EQ(listed[1]["kind"], "manual");
}

TEST_F(Backups, AUserFileIsCountedAndASubfolderIsNot) {
    clock.set_now(kT0);
    call_ok("backup_now");
    const fs::path folder = tmp.path() / "backups" / "manual-20231114221320";
    write(folder / "note.txt", "12345");
    fs::create_directory(folder / "sub");
    write(folder / "sub" / "deep", "ignored");
    // The entry reflects the folder as it is at listing time: the added file contributes its 5
    // bytes, while `sub` and its content count for nothing.
    const Json e = call_ok("backup_list")[0];
    EXPECT_EQ(e["files"], Json::array({"fenu.db", "note.txt"}));
    EXPECT_EQ(e["sizeBytes"], fs::file_size(folder / "fenu.db") + 5);
}

// Without one lock over taking and pruning, one backup's pruning removes the
// other's staging folder while it is still being written.
TEST_F(Backups, TwoAtOnceBothFinish) {
    // A larger vault file lengthens the copying, which gives the two threads more time to overlap.
    write(tmp.path() / "vault.fenu", std::string(200'000, 'v'));
    const backup::Deps deps{.data_dir = data_dir, .store = store, .clock = clock};
    clock.set_now(kT0);
    for (int round = 0; round < 8; ++round) {
        // Each thread writes only its own result, and both are joined before the results are read,
        // so these need no lock.
        Result<backup::BackupEntry> a = Err{""}, b = Err{""};
        std::thread ta([&] { a = backup::take_now(deps, backup::Reason::manual()); });
        // A different reason from the other thread's, so both can succeed within the same second.
        std::thread tb([&] { b = backup::take_now(deps, backup::Reason::pre_update("1", "2")); });
        ta.join();
        tb.join();
        ASSERT_TRUE(a.ok()) << a.error();
        ASSERT_TRUE(b.ok()) << b.error();
        // Moves to a new second; otherwise the next round would fail with "backupExists".
        clock.advance(1000);
    }
    // Eight rounds of two make 16 backups, of which pruning leaves five.
    EXPECT_EQ(backup::list(tmp.path() / "backups").size(), 5u);
}

TEST_F(Backups, ListingWithoutAFolderIsEmptyAndOpeningCreatesIt) {
    EXPECT_EQ(call_ok("backup_list"), Json::array());
    EXPECT_TRUE(call_ok("backup_open_dir").is_null());
    EXPECT_TRUE(fs::is_directory(tmp.path() / "backups"));
    EXPECT_EQ(opener.opened().back(), (tmp.path() / "backups").native());
    opener.fail_with("no file manager");
    auto r = registry().call("backup_open_dir", Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no file manager");
}

TEST_F(Backups, AnUnresolvedDataDirectory) {
    // Replaced before the first command, because the fixture builds its registry on first use.
    data_dir = DataDir(Err{"appDataDirUnavailable"});
    for (const char* c : {"backup_now", "backup_list", "backup_open_dir"}) {
        auto r = registry().call(c, Json::object());
        ASSERT_FALSE(r.ok()) << c;
        // The reason the directory could not be resolved follows the service's own code after the
        // bar.
        EXPECT_EQ(r.error(), "backupDirFailed|appDataDirUnavailable") << c;
    }
}

}  // namespace
}  // namespace vorlo::app::services::testing
