// The About facts, the help links and the data folder: what reaches the
// system opener, and what is refused before anything is opened.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/services/about.h"
#include "fixture.h"
#include "platform/build_info.h"
#include "platform/files.h"

namespace vorlo::app::services::testing {
namespace {

using About = ServicesFixture;

// The expected object has a null webview because the fixture's shell reports no version until one
// is set.
TEST_F(About, AppInfoDescribesThisBuildAndTheRunningWindow) {
    const Json info = call_ok("app_info");
    const Json want = {{"version", build::kVersion},
                       {"os", "linux"},
                       {"arch", about::build_arch()},
                       {"shell", about::kShellName},
                       {"webview", nullptr},
                       {"liveBuild", true},
                       {"identifier", build::kBundleId},
                       {"dataDir", tmp.path().string()}};
    EXPECT_EQ(info, want);
    EXPECT_EQ(info.dump(), want.dump());  // key order too
#if defined(__x86_64__)
    // The expected object takes its arch from the code under test, so this literal is what pins
    // the actual name.
    EXPECT_EQ(info["arch"], "x86_64");
#endif

    // The registry already exists here; the new version still shows because the fixture passes a
    // callback, not a value.
    shell.set_webview_version("2.44.3");
    EXPECT_EQ(call_ok("app_info")["webview"], "2.44.3");
}

// A data directory that could not be resolved does not fail the app facts, it only leaves
// `dataDir` null. Opening it returns the stored error and never reaches the opener.
TEST(AboutNoDataDir, DataDirIsNullAndOpeningItReportsWhy) {
    DataDir none(Err{"appDataDirUnavailable"});
    EXPECT_FALSE(about::app_info(none, std::nullopt).data_dir.has_value());
    Json j = about::app_info(none, std::nullopt);
    EXPECT_TRUE(j["dataDir"].is_null());

    fakes::FakeOpener opener;
    auto st = about::open_data_dir(opener, none);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "appDataDirUnavailable");
    EXPECT_TRUE(opener.opened().empty());
}

TEST(AboutHelpLinks, EveryLinkOpensItsPageUnderTheBaseWithoutTrailingSlashes) {
    struct Case {
        const char* link;
        std::string target;
    };
    const std::string src(about::kSourceRepository);
    const std::string mail = "mailto:" + std::string(about::kSupportAddress);
    const std::vector<Case> cases = {
        {"userGuide", "https://svc.example/fenu"},
        {"webAccount", "https://svc.example/account"},
        {"webApiKeys", "https://svc.example/account/api-keys"},
        {"chart", "https://svc.example/chart"},
        {"terms", "https://svc.example/terms"},
        {"privacy", "https://svc.example/privacy"},
        {"riskNotice", "https://svc.example/terms#risk"},
        {"source", src},
        {"releases", src + "/releases"},
        {"licence", std::string(about::kLicenceUrl)},
        {"support", mail},
        {"security", mail + "?subject=security"},
    };
    // A link name added to the app without a row here changes the count and fails the test.
    ASSERT_EQ(cases.size(), about::kHelpLinkNames.size());
    for (const auto& c : cases) {
        // Goes from name to enum value and back, so reading and naming must agree for each link.
        auto link = json::read_doc<about::HelpLink>(json::Value::string(c.link));
        ASSERT_TRUE(link.ok()) << c.link;
        EXPECT_EQ(about::name_of(*link), c.link);
        EXPECT_EQ(about::help_link_target(*link, "https://svc.example//"), c.target) << c.link;
    }
}

TEST_F(About, HelpLinkCommandHandsOneTargetToTheOpener) {
    EXPECT_TRUE(call_ok("open_help_link", {{"link", "terms"}}).is_null());
    EXPECT_TRUE(call_ok("open_help_link", {{"link", "security"}}).is_null());
    // The whole list is compared, so each command opened exactly one target, in call order.
    EXPECT_EQ(opener.opened(),
              (std::vector<std::string>{
                  service.base_url() + "/terms",
                  "mailto:" + std::string(about::kSupportAddress) + "?subject=security"}));
}

TEST_F(About, UnknownOrMalformedLinksAreRefusedAndNothingOpens) {
    // Names are case-sensitive, so "Terms" is refused although "terms" is a link.
    for (const Json& link : {Json("Terms"), Json("javascript:alert(1)"), Json(3), Json(nullptr)}) {
        auto r = registry().call("open_help_link", {{"link", link}});
        ASSERT_FALSE(r.ok()) << link.dump();
        // rfind with position 0 tests for a prefix; the detail that follows it is left open.
        EXPECT_EQ(r.error().rfind("invalid args `link` for command `open_help_link`", 0), 0u)
            << r.error();
    }
    auto missing = registry().call("open_help_link", Json::object());
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(opener.opened().empty());
}

TEST_F(About, OpenerFailuresComeBackAsItsOwnMessage) {
    opener.fail_with("Failed to execute child process “xdg-open” (No such file or directory)");
    auto r = registry().call("open_help_link", {{"link", "chart"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to execute child process “xdg-open” (No such file or directory)");
    // The opener is still set to fail, so both commands must hand back the same text unchanged.
    auto d = registry().call("open_data_dir");
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error(), r.error());
}

// The folder is missing before and after the call. This differs from `backup_open_dir`, which
// creates the folder it opens.
TEST_F(About, DataDirIsOpenedAsItIsWithoutBeingCreated) {
    DataDir later(tmp / "not-yet");
    fakes::FakeOpener o;
    ASSERT_TRUE(about::open_data_dir(o, later).ok());
    EXPECT_EQ(o.opened(), std::vector<std::string>{(tmp / "not-yet").string()});
    EXPECT_FALSE(std::filesystem::exists(tmp / "not-yet"));
}

// The system opener starts `xdg-open` with the target as its only argument,
// so spaces and shell syntax in a target mean nothing. A stand-in xdg-open
// on PATH writes down the arguments it was given.
TEST(SystemOpener, TargetArrivesAsOneArgumentWithNoShellInBetween) {
    fakes::TempDir bin;
    const auto record = bin / "args.txt";
    // Comes into being only if a shell interprets the target and runs its `touch` part.
    const auto marker = bin / "pwned";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".tmp'\nmv '"
               << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    // The stream was closed by the end of the block above; Linux refuses to execute a file that is
    // still open for writing. The execute bit is needed for the PATH lookup to run it.
    ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0700), 0);
    const char* old_path = std::getenv("PATH");
    // getenv points into the environment, which setenv may change, so the value is copied first.
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", (bin.path().string() + ":/usr/bin:/bin").c_str(), 1);

    const std::string target = "/tmp/a b; touch " + marker.string() + " $(id)";
    SystemOpener opener;
    auto st = opener.open(target);
    ::setenv("PATH", saved.c_str(), 1);
    // PATH is put back before this check, because a failed ASSERT leaves the test at once and
    // later tests would inherit the altered PATH.
    ASSERT_TRUE(st.ok()) << st.error();

    // The stand-in runs detached; give it a moment to write.
    for (int i = 0; i < 3000 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait is bounded at 3000 steps of 10 ms, about 30 seconds; if no record came, the read
    // fails here.
    auto text = files::read_file(record);
    ASSERT_TRUE(text.ok());
    // The first line is the argument count, the second the argument itself with its space,
    // semicolon and `$(id)` untouched.
    EXPECT_EQ(*text, "1\n" + target + "\n");
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Something that reads as an option is not passed on at all.
    EXPECT_FALSE(opener.open("--help").ok());
}

// PATH holds only an empty folder, so the handler cannot be found. Just the program's name is
// looked for, since the wording belongs to the platform.
TEST(SystemOpener, MissingHandlerGivesThePlatformsMessage) {
    fakes::TempDir empty;
    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path ? old_path : "";
    ::setenv("PATH", empty.path().c_str(), 1);
    SystemOpener opener;
    auto st = opener.open("https://svc.example/terms");
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("xdg-open"), std::string::npos) << st.error();
}

}  // namespace
}  // namespace vorlo::app::services::testing
