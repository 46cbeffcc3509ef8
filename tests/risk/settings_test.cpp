// The risk settings file: first run, reading, unreadable files set aside,
// saving (also when the save fails) and the page's commands.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "app/env.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/setup.h"
#include "platform/files.h"
#include "platform/keychain.h"
#include "risk/commands.h"
#include "risk/manager.h"

namespace vorlo::risk {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}
std::string read(const fs::path& p) {
    return *files::read_file(p);
}
model::RiskLevel load_text(const fs::path& p) {
    return model::read_config_text(read(p))->level;
}

class RiskSettings : public ::testing::Test {
  protected:
    std::unique_ptr<RiskManager> load() { return RiskManager::load(tmp.path(), clock); }
    fs::path file() const { return tmp / kConfigFile; }
    fakes::TempDir tmp;
    fakes::FakeClock clock{1'700'000'000'123};
};

TEST_F(RiskSettings, FirstRunAnswersTheDefaultsAndWritesNothing) {
    auto m = load();
    EXPECT_EQ(Json(m->state()).dump(),
              R"({"limits":{"level":"cautious","maxLeverage":2,"maxConcurrentPositions":3,)"
              R"("maxCapitalPct":2.0,"dailyLossLimitPct":2.0,"frThresholdPct":0.05,)"
              R"("maxDepthSharePct":5.0},"balance":1000.0,"closeOnStop":true,)"
              R"("maxCapitalQuote":20.0,"dailyLossOverridePct":null,)"
              R"("effectiveDailyLossPct":2.0,"dailyLossOverrideCapped":false,)"
              R"("viewThresholds":{"sameDirectionPct":80.0,"singleCoinPct":40.0,)"
              R"("stress20Pct":25.0}})");
    EXPECT_FALSE(m->unreadable());
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RiskSettings, AFileWithOnlyTheLevelTakesDefaultsForTheRest) {
    write(file(), R"(  {"level": "greedy", "extra": 1}  )");
    write(tmp / "other.json", "{}");
    auto m = load();
    auto s = m->state();
    EXPECT_EQ(s.limits.level, model::RiskLevel::Greedy);
    EXPECT_EQ(s.balance, 1000.0);
    EXPECT_TRUE(s.close_on_stop);
    EXPECT_EQ(s.view_thresholds, model::ViewThresholds{});
    EXPECT_FALSE(m->unreadable());
}

TEST_F(RiskSettings, ASmallSavedBalanceLoadsAsOne) {
    write(file(), R"({"level":"calm","balance":0.5})");
    EXPECT_EQ(load()->balance(), 1.0);
}

TEST_F(RiskSettings, AnUnreadableFileIsSetAsideAndNotedUntilASave) {
    const char* bad[] = {R"({"balance": 5})", R"({"level":"medium"})", R"({"level":"calm"} x)",
                         R"({"level":"calm","level":"calm"})", R"({"level":"calm","balance":"1"})"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        fakes::TempDir dir;
        write(dir / kConfigFile, text);
        auto m = RiskManager::load(dir.path(), clock);
        const std::string name = "config.json.unreadable.1700000000123";
        EXPECT_EQ(m->unreadable(), name);
        EXPECT_EQ(read(dir / name), text);
        EXPECT_EQ(read(dir / kConfigFile), text);  // left as it was
        EXPECT_EQ(m->limits().level, model::RiskLevel::Cautious);
        EXPECT_EQ(Json(m->state())["configUnreadable"], name);

        auto s = m->set_level(dir.path(), model::RiskLevel::Calm);
        ASSERT_TRUE(s.ok()) << s.error();
        EXPECT_FALSE(Json(*s).contains("configUnreadable"));
        EXPECT_FALSE(m->unreadable());
        EXPECT_EQ(load_text(dir / kConfigFile), model::RiskLevel::Calm);
    }
}

TEST_F(RiskSettings, ABadFileThatCannotBeCopiedAsideIsNeverReplaced) {
    write(file(), "{oops");
    const fs::path aside = tmp / "config.json.unreadable.1700000000123";
    fs::create_directory(aside);  // the copy cannot be renamed over a folder
    auto m = load();
    EXPECT_EQ(m->unreadable(), "");
    testing::internal::CaptureStderr();
    auto s = m->set_level(tmp.path(), model::RiskLevel::Greedy);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.error(), kCopyAsideFailed);
    EXPECT_EQ(m->limits().level, model::RiskLevel::Cautious);
    EXPECT_EQ(read(file()), "{oops");
    EXPECT_EQ(m->unreadable(), "");

    fs::remove(aside);
    s = m->set_level(tmp.path(), model::RiskLevel::Calm);
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(read(aside), "{oops");
    EXPECT_EQ(load_text(file()), model::RiskLevel::Calm);
    EXPECT_FALSE(m->unreadable());
}

// A FIFO in the file's place holds no bytes: the load does not wait for a
// writer, runs on the defaults with the note and the line, and the first save
// puts a real file there.
TEST_F(RiskSettings, AFifoInTheFilesPlaceIsUnreadableAndReplacedByTheFirstSave) {
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    auto m = load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kUnreadableLine) + "\n");
    EXPECT_EQ(m->unreadable(), "");
    EXPECT_EQ(m->limits().level, model::RiskLevel::Cautious);
    EXPECT_FALSE(fs::exists(tmp / "config.json.unreadable.1700000000123"));

    auto s = m->set_level(tmp.path(), model::RiskLevel::Calm);
    EXPECT_TRUE(s.ok());
    EXPECT_FALSE(m->unreadable());
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_EQ(load_text(file()), model::RiskLevel::Calm);
}

// A link to nowhere in the file's place reads as unreadable, like any other
// file that cannot be read; the first save writes the file the link names
// and leaves the link in place.
TEST_F(RiskSettings, ALinkToNowhereIsUnreadableAndTheSaveKeepsTheLink) {
    fs::create_directory(tmp / "kept");
    const fs::path real = tmp / "kept/risk.json";
    fs::create_symlink(real, file());
    testing::internal::CaptureStderr();
    auto m = load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kUnreadableLine) + "\n");
    EXPECT_EQ(m->unreadable(), "");
    EXPECT_EQ(m->balance(), 1000);

    auto s = m->set_balance(tmp.path(), 5000);
    EXPECT_TRUE(s.ok());
    EXPECT_FALSE(m->unreadable());
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), real);
    EXPECT_EQ(load()->balance(), 5000);
}

// A link to a readable file is read through, and a save keeps the link.
TEST_F(RiskSettings, ALinkedFileIsReadAndSavedThroughTheLink) {
    const fs::path real = tmp / "risk.json";
    write(real, R"({"level":"calm","balance":5000})");
    fs::create_symlink("risk.json", file());
    auto m = load();
    EXPECT_FALSE(m->unreadable());
    EXPECT_EQ(m->balance(), 5000);
    EXPECT_TRUE(m->set_level(tmp.path(), model::RiskLevel::Greedy).ok());
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(load_text(real), model::RiskLevel::Greedy);
}

TEST_F(RiskSettings, TheWrittenFileIsIndentedInFieldOrderAndOwnerOnly) {
    auto m = load();
    (void)m->set_daily_loss_override(tmp.path(), 3.0);
    EXPECT_EQ(read(file()), R"({
  "level": "cautious",
  "balance": 1000.0,
  "closeOnStop": true,
  "dailyLossOverridePct": 3.0,
  "viewThresholds": {
    "sameDirectionPct": 80.0,
    "singleCoinPct": 40.0,
    "stress20Pct": 25.0
  }
})");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Round trip through the file.
    (void)m->set_level(tmp.path(), model::RiskLevel::Ambitious);
    (void)m->set_close_on_stop(tmp.path(), false);
    auto again = load();
    EXPECT_EQ(Json(again->state()).dump(), Json(m->state()).dump());
}

// A save that fails is answered with its code, and nothing changes: what is
// in force is what the file holds and what the page was last told. The
// next good save goes through.
TEST_F(RiskSettings, AFailedSaveAnswersItsCodeAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> spoil;  // the directory to save to
    };
    const std::vector<Case> cases{
        {"folder is a file",
         [](const fs::path& d) {
             write(d / "not-a-dir", "x");
             return d / "not-a-dir" / "sub";
         }},
        {"settings a looping link",
         [](const fs::path& d) {
             fs::create_symlink(kConfigFile, d / kConfigFile);
             return d;
         }},
        {"settings a link to a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "folder");
             fs::create_symlink("folder", d / kConfigFile);
             return d;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TempDir dir;
        const fs::path to = c.spoil(dir.path());
        testing::internal::CaptureStderr();
        auto m = RiskManager::load(dir.path(), clock);
        auto s = m->set_balance(to, 5000);
        auto level = m->set_level(to, model::RiskLevel::Greedy);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s.error(), kSaveFailed);
        EXPECT_EQ(level.error(), kSaveFailed);
        EXPECT_EQ(m->balance(), 1000.0);
        EXPECT_EQ(m->limits().level, model::RiskLevel::Cautious);
        EXPECT_NE(err.find("risk settings not saved"), std::string::npos);
        auto ok = m->set_balance(dir.path() / "good", 10);
        ASSERT_TRUE(ok.ok()) << ok.error();
        EXPECT_EQ(m->balance(), 10.0);
    }
}

TEST_F(RiskSettings, ABalanceBelowTheLeastIsRefusedWithItNeverRaised) {
    auto m = load();
    ASSERT_TRUE(m->set_balance(tmp.path(), 2500).ok());
    for (double v : {0.5, 0.0, -100.0, 0.999, std::nan(""), -HUGE_VAL}) {
        auto s = m->set_balance(tmp.path(), v);
        ASSERT_FALSE(s.ok()) << v;
        EXPECT_EQ(s.error(), "riskBalanceBelowMin|1") << v;
        EXPECT_EQ(m->balance(), 2500.0) << v;
    }
    EXPECT_EQ(load()->balance(), 2500.0);
    auto least = m->set_balance(tmp.path(), 1.0);
    ASSERT_TRUE(least.ok()) << least.error();
    EXPECT_EQ(least->balance, 1.0);
}

TEST_F(RiskSettings, BalanceAndOverrideRules) {
    auto m = load();
    (void)m->set_level(tmp.path(), model::RiskLevel::Calm);
    struct Case {
        std::optional<double> pct;
        double eff;
        bool capped;
    };
    for (const Case& c : {Case{20.0, 4.0, true}, Case{3.0, 3.0, false}, Case{0.0, 4.0, false},
                          Case{std::nullopt, 4.0, false}}) {
        auto s = m->set_daily_loss_override(tmp.path(), c.pct);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(s->daily_loss_override_pct, c.pct);
        EXPECT_EQ(s->effective_daily_loss_pct, c.eff);
        EXPECT_EQ(s->daily_loss_override_capped, c.capped);
        EXPECT_EQ(m->effective_daily_loss_pct(), c.eff);
    }
}

class RiskCommands : public ::testing::Test {
  protected:
    RiskCommands() { (void)run_setup(state); }
    Result<Json> call(std::string_view name, const Json& args = Json::object()) {
        return state.commands.call(name, args);
    }
    fakes::TempDir tmp;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    // Start-up reads the exchanges' markets: none may be reached from here.
    fakes::OfflineTransport offline;
    AppState state{AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(tmp.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false},
                          .exchange_transport = &offline}};
};

TEST_F(RiskCommands, ThresholdsAreCheckedInOrderAndDefaulted) {
    EXPECT_EQ(
        call("risk_set_view_thresholds", {{"thresholds", {{"sameDirectionPct", 49.9}}}}).error(),
        "viewThresholdSameDirection");
    EXPECT_EQ(call("risk_set_view_thresholds",
                   {{"thresholds", {{"singleCoinPct", 5}, {"stress20Pct", 0}}}})
                  .error(),
              "viewThresholdSingleCoin");
    auto full = call("risk_set_view_thresholds",
                     {{"thresholds",
                       {{"sameDirectionPct", 100}, {"singleCoinPct", 100}, {"stress20Pct", 100}}}});
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ((*full)["viewThresholds"]["stress20Pct"], 100.0);
    auto empty = call("risk_set_view_thresholds", {{"thresholds", Json::object()}});
    EXPECT_EQ((*empty)["viewThresholds"].dump(),
              R"({"sameDirectionPct":80.0,"singleCoinPct":40.0,"stress20Pct":25.0})");
}

TEST_F(RiskCommands, SettersAnswerTheStateAndBadArgumentsChangeNothing) {
    EXPECT_EQ((*call("risk_set_level", {{"level", "balanced"}}))["limits"]["maxLeverage"], 5);
    EXPECT_FALSE(call("risk_set_level", {{"level", "Balanced"}}).ok());
    EXPECT_EQ((*call("risk_set_balance", {{"balance", 2500}}))["maxCapitalQuote"], 150.0);
    EXPECT_EQ((*call("risk_set_close_on_stop", {{"close", false}}))["closeOnStop"], false);
    EXPECT_EQ((*call("risk_set_daily_loss", {{"pct", nullptr}}))["dailyLossOverridePct"], nullptr);
    auto got = *call("risk_get");
    EXPECT_EQ(got["limits"]["level"], "balanced");
    EXPECT_EQ(got["balance"], 2500.0);
}

TEST_F(RiskCommands, ABalanceBelowTheLeastIsRefusedAndChangesNothing) {
    ASSERT_TRUE(call("risk_set_balance", {{"balance", 2500}}).ok());
    EXPECT_EQ(call("risk_set_balance", {{"balance", 0.5}}).error(), "riskBalanceBelowMin|1");
    EXPECT_EQ((*call("risk_get"))["balance"], 2500.0);
    const std::string file = read(tmp / kConfigFile);
    EXPECT_NE(file.find("\"balance\": 2500.0"), std::string::npos) << file;
}

TEST_F(RiskCommands, ASetterWhoseSaveFailsAnswersTheCode) {
    ASSERT_TRUE(call("risk_set_balance", {{"balance", 2500}}).ok());
    fs::remove(tmp / kConfigFile);
    fs::create_symlink(kConfigFile, tmp / kConfigFile);
    testing::internal::CaptureStderr();
    auto res = call("risk_set_balance", {{"balance", 5000}});
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(res.error(), "riskSaveFailed");
    EXPECT_EQ((*call("risk_get"))["balance"], 2500.0);
}

TEST_F(RiskCommands, AnUnreadableFileBlocksTradingUntilASave) {
    fakes::TempDir dir;
    write(dir / kConfigFile, "{not json");
    fakes::FakeShell shell2;
    AppState s2{AppEnv{.runtime = runtime,
                       .shell = shell2,
                       .secrets = secrets,
                       .data_dir = DataDir(dir.path()),
                       .settings = {.env = app::fixed_env({}), .testnet = false},
                       .exchange_transport = &offline}};
    (void)run_setup(s2);
    EXPECT_EQ(s2.trading_gate.trading_blocked(), "riskConfigUnreadable");
    ASSERT_TRUE(s2.commands.call("risk_set_level", {{"level", "calm"}}).ok());
    EXPECT_EQ(s2.trading_gate.trading_blocked(), std::nullopt);
}

TEST(RiskCommandsNoDir, SettersAnswerDataDirUnavailableAndChangeNothing) {
    RiskManager m;
    DataDir none(Err{"appDataDirUnavailable"});
    EXPECT_EQ(commands::risk_set_level(none, m, model::RiskLevel::Greedy).error(),
              "appDataDirUnavailable");
    EXPECT_EQ(m.limits().level, model::RiskLevel::Cautious);
}

}  // namespace
}  // namespace vorlo::risk
