// Terms acceptance: tied to exactly the running version, kept in the meta
// table, and a record that does not read cleanly counts as no acceptance.
#include "app/services/terms.h"
#include "fixture.h"
#include "platform/build_info.h"
#include "store/fixture.h"

namespace vorlo::app::services::testing {
namespace {

using Terms = ServicesFixture;

TEST_F(Terms, FreshInstallIsNotAccepted) {
    EXPECT_EQ(call_ok("terms_status").dump(), R"({"accepted":false,"acceptedVersion":null})");
}

TEST_F(Terms, AcceptingRecordsTheRunningVersionAndTheTime) {
    const Json accepted = call_ok("terms_accept");
    // Put together from the build's own version, so the test holds when that version changes.
    const std::string want =
        R"({"accepted":true,"acceptedVersion":")" + std::string(build::kVersion) + R"("})";
    EXPECT_EQ(accepted.dump(), want);
    EXPECT_EQ(call_ok("terms_status").dump(), want);

    // Reads the table directly, because the status answer does not contain the time. The text is
    // compared exactly, including key order and atMs as a bare number.
    auto stored = store.get_meta(tmp.path(), terms::kMetaKey);
    ASSERT_TRUE(stored.ok() && stored->has_value());
    EXPECT_EQ(**stored, R"({"version":")" + std::string(build::kVersion) + R"(","atMs":)" +
                            std::to_string(clock.now_ms()) + "}");
}

TEST_F(Terms, AcceptingAgainKeepsTheLaterTime) {
    call_ok("terms_accept");
    clock.advance(60'000);
    call_ok("terms_accept");
    // The first star opens the store's result, the second the optional inside it. Both hold a
    // value here because an acceptance was just written.
    auto record = json::read_text<terms::Acceptance>(**store.get_meta(tmp.path(), terms::kMetaKey));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->at_ms, static_cast<uint64_t>(clock.now_ms()));
}

TEST_F(Terms, AClockBefore1970IsRecordedAsZero) {
    // A negative time has to be stored as 0: a record with a negative atMs does not read cleanly,
    // so the acceptance would be lost as soon as it was written.
    clock.set_now(-5);
    call_ok("terms_accept");
    auto record = json::read_text<terms::Acceptance>(**store.get_meta(tmp.path(), terms::kMetaKey));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->at_ms, 0u);
}

TEST(TermsStatusOf, StoredRecordsAgainstTheRunningVersion) {
    // The version is the one reported back, which can be set while accepted is false: the user
    // accepted, but for another version.
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool accepted;
        std::optional<std::string> version;
    };
    // The cases fall into two groups. Readable records are compared as exact text, so "v1.4.0" and
    // "1.4" do not match 1.4.0 but are still reported. Records with a missing, repeated or wrongly
    // typed field report no version at all, even when the version itself would match. Unknown keys
    // and another key order do no harm.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, false, std::nullopt},
        {"same version", R"({"version":"1.4.0","atMs":1700000000000})", true, "1.4.0"},
        {"older version", R"({"version":"1.3.9","atMs":1})", false, "1.3.9"},
        {"leading v", R"({"version":"v1.4.0","atMs":1})", false, "v1.4.0"},
        {"pre-release suffix", R"({"version":"1.4.0-beta","atMs":1})", false, "1.4.0-beta"},
        {"prefix of the running one", R"({"version":"1.4","atMs":1})", false, "1.4"},
        {"extra keys", R"({"atMs":5,"by":"me","version":"1.4.0"})", true, "1.4.0"},
        {"atMs missing", R"({"version":"1.4.0"})", false, std::nullopt},
        {"version missing", R"({"atMs":1})", false, std::nullopt},
        {"negative atMs", R"({"version":"1.4.0","atMs":-1})", false, std::nullopt},
        {"fractional atMs", R"({"version":"1.4.0","atMs":1.5})", false, std::nullopt},
        {"atMs as text", R"({"version":"1.4.0","atMs":"1"})", false, std::nullopt},
        {"version not text", R"({"version":140,"atMs":1})", false, std::nullopt},
        {"not JSON", "yes", false, std::nullopt},
        {"text after the record", R"({"version":"1.4.0","atMs":1} x)", false, std::nullopt},
        {"duplicate version", R"({"version":"1.4.0","version":"1.4.0","atMs":1})", false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto s = terms::status_of(c.stored, "1.4.0");
        EXPECT_EQ(s.accepted, c.accepted) << c.name;
        EXPECT_EQ(s.accepted_version, c.version) << c.name;
    }
}

TEST_F(Terms, AnUnreadableRecordIsReplacedByTheNextAcceptance) {
    ASSERT_TRUE(store.set_meta(tmp.path(), terms::kMetaKey, R"({"version":"x","atMs":-3})").ok());
    EXPECT_EQ(call_ok("terms_status")["accepted"], false);
    // Accepting overwrites the record without needing to understand the old one, so a damaged
    // record cannot block the user.
    EXPECT_EQ(call_ok("terms_accept")["accepted"], true);
    EXPECT_EQ(call_ok("terms_status")["acceptedVersion"], build::kVersion);
}

// Only a record that does not read is set aside at start, and it is kept.
TEST_F(Terms, AnUnreadableRecordIsSetAsideAtStart) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool set_aside;
    };
    // A record for another version reads cleanly and therefore stays in place, although it does
    // not count as acceptance of this one.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, false},
        {"another version", R"({"version":"0.0.1","atMs":1})", false},
        {"not JSON", "{\"version\":", true},
        {"negative atMs", R"({"version":"x","atMs":-3})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name of the set-aside record ends in the current milliseconds; without this step two
        // damaged cases would share one key.
        clock.advance(1);
        // Clears what the previous case may have left under the main key, such as the record for
        // another version.
        ASSERT_TRUE(store.delete_meta(tmp.path(), terms::kMetaKey).ok());
        if (c.stored) {
            ASSERT_TRUE(store.set_meta(tmp.path(), terms::kMetaKey, *c.stored).ok());
        }
        auto aside = terms::set_aside_unreadable(store, data_dir, clock);
        ASSERT_TRUE(aside.ok()) << aside.error();
        if (!c.set_aside) {
            EXPECT_EQ(*aside, std::nullopt);
            EXPECT_EQ(*store.get_meta(tmp.path(), terms::kMetaKey), c.stored);
            // Nothing was moved, so the checks below do not apply.
            continue;
        }
        const std::string key = "terms_accepted.unreadable." + std::to_string(clock.now_ms());
        EXPECT_EQ(*aside, std::optional<std::string>(key));
        // The damaged text is kept exactly as it was, under the new key; the main key is then
        // empty and the status falls back to not accepted.
        EXPECT_EQ(*store.get_meta(tmp.path(), key), c.stored);
        EXPECT_EQ(*store.get_meta(tmp.path(), terms::kMetaKey), std::nullopt);
        EXPECT_EQ(call_ok("terms_status")["accepted"], false);
    }
}

TEST_F(Terms, StoreFailuresArePassedOnUnchanged) {
    // The database is opened here before the store has had reason to create the directory.
    std::filesystem::create_directories(tmp.path());
    {
        // The inner block closes this raw connection before the commands open the same file.
        // Version 9 is newer than the store knows, and the number comes back after the bar in the
        // error.
        auto db = store::testing::open_raw(tmp / store::kDbFileName);
        store::testing::exec(*db, "PRAGMA user_version = 9;");
    }
    for (const char* name : {"terms_status", "terms_accept"}) {
        // Goes to the registry directly, since a failure is the expected outcome here.
        auto r = registry().call(name);
        ASSERT_FALSE(r.ok()) << name;
        EXPECT_EQ(r.error(), "storeSchemaNewer|9") << name;
    }
}

TEST(TermsNoDataDir, ReportsTheDataDirectorysError) {
    fakes::FakeClock clock;
    store::StoreManager store(clock);
    // Holds an error in place of a path. Reading and accepting both return that error as it is.
    DataDir none(Err{"appDataDirUnavailable"});
    EXPECT_EQ(terms::terms_status(store, none, "1.0.0").error(), "appDataDirUnavailable");
    EXPECT_EQ(terms::terms_accept(store, none, clock, "1.0.0").error(), "appDataDirUnavailable");
}

}  // namespace
}  // namespace vorlo::app::services::testing
