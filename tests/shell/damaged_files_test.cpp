// The whole app started on a data folder whose files are damaged: it comes up,
// says what it could not read, answers every call and quits when asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fakes/temp_dir.h"
#include "shell/app_child.h"

namespace vorlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppChild;
using testing::ShellAddress;

class DamagedFilesAtStart : public ::testing::Test {
  protected:
    DamagedFilesAtStart() {
        fs::create_directories(data_dir());
        fs::permissions(data_dir(), fs::perms::owner_all, fs::perm_options::replace);
    }
    fs::path data_dir() const { return home.path() / "com.quorvaneovald.fenu"; }
    // A FIFO nobody writes to, where a data file belongs.
    void fifo_at(const char* name) const {
        ASSERT_EQ(::mkfifo((data_dir() / name).c_str(), 0600), 0);
    }
    // Starts the app; its address once it serves.
    std::optional<ShellAddress> start() {
        app.emplace(std::vector<std::string>{"--test-shell", "0"}, home.path().string());
        auto url = app->read_line(60s);
        if (!url) return std::nullopt;
        return ShellAddress::from_line(*url);
    }
    // Everything on stderr so far, waiting up to `limit` for `want`.
    std::string stderr_with(std::string_view want, std::chrono::seconds limit = 30s) {
        std::string all;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (all.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
            all += app->drain_stderr();
            std::this_thread::sleep_for(20ms);
        }
        return all;
    }
    void quits(const ShellAddress& at) {
        auto res = at.invoke("app_quit");
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
        auto code = app->wait(30s);
        ASSERT_TRUE(code.has_value()) << "quit never ended";
        EXPECT_EQ(*code, 0);
    }

    fakes::TempDir home;
    std::optional<AppChild> app;
};

// The risk settings read as unreadable: the defaults, the note and the line.
TEST_F(DamagedFilesAtStart, AFifoForTheRiskSettingsStartsOnTheDefaults) {
    fifo_at("config.json");
    auto at = start();
    ASSERT_TRUE(at) << "no address: the start hangs\n" << app->drain_stderr();
    EXPECT_NE(stderr_with("risk settings unreadable")
                  .find("risk settings unreadable: running on the defaults until the user saves\n"),
              std::string::npos);
    auto risk = at->invoke("risk_get");
    ASSERT_TRUE(risk);
    EXPECT_NE(risk->body.find(R"("level":"cautious")"), std::string::npos) << risk->body;
    EXPECT_NE(risk->body.find(R"("configUnreadable":"")"), std::string::npos) << risk->body;
    quits(*at);
}

// A link to nowhere as the risk settings reports itself like any other
// unreadable file, rather than passing for a first run.
TEST_F(DamagedFilesAtStart, ALinkToNowhereForTheRiskSettingsSaysSo) {
    fs::create_symlink(home.path() / "elsewhere" / "config.json", data_dir() / "config.json");
    auto at = start();
    ASSERT_TRUE(at) << "no address: the start hangs\n" << app->drain_stderr();
    EXPECT_NE(stderr_with("risk settings unreadable")
                  .find("risk settings unreadable: running on the defaults until the user saves\n"),
              std::string::npos);
    auto risk = at->invoke("risk_get");
    ASSERT_TRUE(risk);
    EXPECT_NE(risk->body.find(R"("configUnreadable":"")"), std::string::npos) << risk->body;
    EXPECT_TRUE(fs::is_symlink(data_dir() / "config.json"));
    quits(*at);
}

// The vault reads as unreadable on unlock, and the calls after it answer.
TEST_F(DamagedFilesAtStart, AFifoForTheVaultIsUnreadableOnUnlock) {
    fifo_at("vault.fenu");
    auto at = start();
    ASSERT_TRUE(at) << app->drain_stderr();
    auto unlock = at->invoke("vault_unlock", R"({"password":"correct horse battery"})", 30s);
    ASSERT_TRUE(unlock) << "vault_unlock unanswered: " << httplib::to_string(unlock.error());
    EXPECT_EQ(unlock->body, R"({"ok":false,"error":"vaultFileUnreadable"})");
    auto status = at->invoke("app_version", "{}", 30s);
    ASSERT_TRUE(status) << httplib::to_string(status.error());
    EXPECT_EQ(status->status, 200);
    quits(*at);
}

// The store does not open, and every call that reads it says so.
TEST_F(DamagedFilesAtStart, AFifoForTheDatabaseStartsWithTheStoreUnopened) {
    fifo_at("fenu.db");
    auto at = start();
    ASSERT_TRUE(at) << "no address: the start hangs\n" << app->drain_stderr();
    for (const char* cmd : {"terms_status", "strategy_list", "backtest_list"}) {
        auto res = at->invoke(cmd, "{}", 30s);
        ASSERT_TRUE(res) << cmd << " unanswered: " << httplib::to_string(res.error());
        EXPECT_EQ(res->body, R"({"ok":false,"error":"storeOpenFailed"})") << cmd;
    }
    quits(*at);
}

// A link to nowhere as the database opens no new store behind it: the start
// says why, every call that reads the store answers the code, and nothing is
// created where the link points.
TEST_F(DamagedFilesAtStart, ALinkToNowhereForTheDatabaseSaysSoAndCreatesNothing) {
    const fs::path target = home.path() / "elsewhere" / "fenu.db";
    fs::create_directories(target.parent_path());
    fs::create_symlink(target, data_dir() / "fenu.db");
    auto at = start();
    ASSERT_TRUE(at) << "no address: the start hangs\n" << app->drain_stderr();
    EXPECT_NE(stderr_with("store unavailable").find("store unavailable: storeOpenFailed ("),
              std::string::npos);
    for (const char* cmd : {"terms_status", "strategy_list", "backtest_list"}) {
        auto res = at->invoke(cmd, "{}", 30s);
        ASSERT_TRUE(res) << cmd << " unanswered: " << httplib::to_string(res.error());
        EXPECT_EQ(res->body, R"({"ok":false,"error":"storeOpenFailed"})") << cmd;
    }
    quits(*at);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(data_dir() / "fenu.db"));
}

}  // namespace
}  // namespace vorlo
