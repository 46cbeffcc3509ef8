#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/child_process.h"
#include "fakes/temp_dir.h"
#include "platform/keychain.h"

namespace vorlo {
namespace {

// The behaviour every SecretStore shares, run against the store given.
void exercise_store(SecretStore& s, const std::string& service) {
    const std::string account = "vault-salt";
    EXPECT_TRUE(s.lookup(service, account).is_not_found());
    EXPECT_EQ(s.get(service, account), std::nullopt);

    ASSERT_TRUE(s.set(service, account, "c2FsdA=="));
    auto l = s.lookup(service, account);
    ASSERT_TRUE(l.is_found());
    EXPECT_EQ(l.secret, "c2FsdA==");
    EXPECT_EQ(s.get(service, account), "c2FsdA==");
    // Another account or service is another item.
    EXPECT_TRUE(s.lookup(service, "membership-session").is_not_found());
    EXPECT_TRUE(s.lookup(service + ".testnet", account).is_not_found());

    // A second set replaces the value of the one item.
    ASSERT_TRUE(s.set(service, account, "second \xc3\xa9"));
    EXPECT_EQ(s.get(service, account), "second \xc3\xa9");

    s.remove(service, account);
    EXPECT_TRUE(s.lookup(service, account).is_not_found());
    s.remove(service, account);  // absent: fine
    s.remove(service, "never-set");

    EXPECT_FALSE(s.set("", account, "x"));
    EXPECT_FALSE(s.set(service, "", "x"));
}

TEST(ShellCoreKeychain, ServiceNameIsSetOnce) {
    EXPECT_EQ(keychain::service(), "com.quorvaneovald.fenu");
    EXPECT_EQ(keychain::kDefaultService.size(), 22u);
    keychain::init("com.quorvaneovald.fenu.testnet");
    EXPECT_EQ(keychain::service(), "com.quorvaneovald.fenu.testnet");
    keychain::init("com.other.app");
    EXPECT_EQ(keychain::service(), "com.quorvaneovald.fenu.testnet");
}

TEST(ShellCoreKeychain, MemoryStore) {
    MemorySecretStore s;
    exercise_store(s, "com.quorvaneovald.fenu");
    EXPECT_EQ(s.size(), 0u);
}

TEST(ShellCoreKeychain, MemoryStoreUnavailable) {
    MemorySecretStore s;
    ASSERT_TRUE(s.set("svc", "acc", "v"));
    s.set_unavailable(true);
    EXPECT_TRUE(s.lookup("svc", "acc").is_unavailable());
    EXPECT_EQ(s.get("svc", "acc"), std::nullopt);
    EXPECT_FALSE(s.set("svc", "acc", "w"));
    s.remove("svc", "acc");
    s.set_unavailable(false);
    EXPECT_EQ(s.get("svc", "acc"), "v");  // nothing changed while unreachable

    s.set_fail_writes(true);
    EXPECT_FALSE(s.set("svc", "acc", "w"));
    EXPECT_EQ(s.get("svc", "acc"), "v");
}

// The Secret Service tests run in a child of this binary, inside a private
// D-Bus session, so nothing touches the user's own keyring.
constexpr const char* kChildVar = "VORLO_KEYCHAIN_CHILD";

bool in_child(const char* mode) {
    const char* v = std::getenv(kChildVar);
    return v && std::string(v) == mode;
}

bool have(const char* program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        if (std::filesystem::exists(std::filesystem::path(dir) / program)) return true;
    }
    return false;
}

std::string self_exe() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

TEST(ShellCoreKeychain, OsKeychainWithoutSecretServiceIsUnavailable) {
    if (in_child("unavailable")) {
        OsKeychain k;
        EXPECT_TRUE(k.lookup("com.quorvaneovald.fenu", "vault-salt").is_unavailable());
        EXPECT_EQ(k.get("com.quorvaneovald.fenu", "vault-salt"), std::nullopt);
        EXPECT_FALSE(k.set("com.quorvaneovald.fenu", "vault-salt", "x"));
        k.remove("com.quorvaneovald.fenu", "vault-salt");
        return;
    }
    fakes::TempDir home;
    testing::ChildProcess child(
        {self_exe(),
         "--gtest_filter=ShellCoreKeychain.OsKeychainWithoutSecretServiceIsUnavailable"},
        {{kChildVar, "unavailable"},
         {"HOME", home.path().string()},
         {"XDG_RUNTIME_DIR", (home / "run").string()},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()}},
        {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(child.started());
    const auto out = child.read_all();
    const int st = child.wait();
    ASSERT_TRUE(WIFEXITED(st)) << out;
    EXPECT_EQ(WEXITSTATUS(st), 0) << out;
    // Nothing was written to a file in place of the keychain.
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << out;
}

TEST(ShellCoreKeychain, OsKeychainOverRealSecretService) {
    if (in_child("live")) {
        OsKeychain k;
        exercise_store(k, "com.quorvaneovald.fenu.test");
        // Items written by one store are found by another (the next build).
        ASSERT_TRUE(k.set("com.quorvaneovald.fenu.test", "telegram-bot-token", "123:abc"));
        OsKeychain other;
        EXPECT_EQ(other.get("com.quorvaneovald.fenu.test", "telegram-bot-token"), "123:abc");
        return;
    }
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon")) {
        GTEST_SKIP() << "no dbus-run-session or gnome-keyring-daemon";
    }
    fakes::TempDir home;
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    // A fresh keyring daemon, unlocked with a throw-away password, serving
    // only the secrets component; then this test again, inside that session.
    // libsecret leaks a few bytes per item proxy it creates; keep the
    // sanitizer's leak check for our code only.
    {
        std::ofstream supp(home / "lsan.supp");
        supp << "leak:secret_item_new_for_dbus_path\n";
    }
    const std::string script =
        "printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null "
        "2>&1 || exit 77; "
        "exec \"$0\" --gtest_filter=ShellCoreKeychain.OsKeychainOverRealSecretService";
    testing::ChildProcess child({"dbus-run-session", "--", "sh", "-c", script, self_exe()},
                                {{kChildVar, "live"},
                                 {"HOME", home.path().string()},
                                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"ASAN_OPTIONS", "fast_unwind_on_malloc=0"},
                                 {"LSAN_OPTIONS", "suppressions=" + (home / "lsan.supp").string()}},
                                {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(child.started());
    const auto out = child.read_all();
    const int st = child.wait();
    ASSERT_TRUE(WIFEXITED(st)) << out;
    if (WEXITSTATUS(st) == 77) GTEST_SKIP() << "the keyring daemon did not start: " << out;
    EXPECT_EQ(WEXITSTATUS(st), 0) << out;
}

}  // namespace
}  // namespace vorlo
