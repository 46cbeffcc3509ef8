#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "app/instance_lock.h"
#include "child_process.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "platform/files.h"

namespace vorlo::app::instance {
namespace {

using namespace std::chrono_literals;

// Fake time that also counts the waits and can act on the n-th one.
struct CountingSleeper : Sleeper {
    fakes::FakeClock& clock;
    int sleeps = 0;
    std::function<void(int)> on_sleep;
    explicit CountingSleeper(fakes::FakeClock& c) : clock(c) {}
    void sleep_ms(int64_t ms) override {
        EXPECT_EQ(ms, kRetryMs);
        ++sleeps;
        clock.advance(ms);
        if (on_sleep) on_sleep(sleeps);
    }
};

struct Holder {
    testing::ChildProcess proc;
    explicit Holder(const std::filesystem::path& dir) : proc({VORLO_LOCK_HOLDER, dir.string()}) {}
};

TEST(ShellCoreLock, SecondProcessIsRefusedUntilTheHolderExits) {
    fakes::TempDir tmp;
    const auto dir = tmp / "data" / "nested";
    Holder holder(dir);
    ASSERT_TRUE(holder.proc.started());
    ASSERT_EQ(holder.proc.read_line(), "held");

    fakes::FakeClock clock;
    CountingSleeper sleeper(clock);
    const int64_t t0 = clock.mono_ms();
    auto r = acquire(dir, 3000ms, clock, sleeper);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "alreadyRunning");
    EXPECT_EQ(sleeper.sleeps, 30);  // 31 attempts over the 3 s
    EXPECT_EQ(clock.mono_ms() - t0, 3000);

    holder.proc.close_stdin();
    const int st = holder.proc.wait();
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);

    sleeper.sleeps = 0;
    auto again = acquire(dir, 3000ms, clock, sleeper);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(sleeper.sleeps, 0);
    // A child we start must not inherit the lock.
    EXPECT_TRUE(::fcntl(*again, F_GETFD) & FD_CLOEXEC);
    // Our own process now holds it: a helper cannot take it.
    Holder late(dir);
    EXPECT_EQ(late.proc.read_line(), "alreadyRunning");
}

TEST(ShellCoreLock, KilledHolderLeavesTheLockFree) {
    fakes::TempDir tmp;
    Holder holder(tmp.path());
    ASSERT_EQ(holder.proc.read_line(), "held");
    holder.proc.kill(SIGKILL);
    holder.proc.wait();

    fakes::FakeClock clock;
    CountingSleeper sleeper(clock);
    auto r = acquire(tmp.path(), 3000ms, clock, sleeper);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(sleeper.sleeps, 0);
}

TEST(ShellCoreLock, ReleaseDuringTheWaitIsSeenAtTheNextAttempt) {
    fakes::TempDir tmp;
    const auto path = tmp / kLockFile;
    int other = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB),
              0);  // a separate open file: excludes us as another copy would

    fakes::FakeClock clock;
    CountingSleeper sleeper(clock);
    sleeper.on_sleep = [&](int n) {
        if (n == 5) ::close(other);
    };
    auto r = acquire(tmp.path(), 3000ms, clock, sleeper);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(sleeper.sleeps, 5);
}

TEST(ShellCoreLock, OtherFailuresAreReportedAtOnce) {
    fakes::TempDir tmp;
    ASSERT_TRUE(files::write_private_atomic(tmp / "plainfile", "x").ok());
    std::filesystem::create_directories(tmp / "lockdir" / kLockFile);
    struct Case {
        const char* what;
        std::filesystem::path dir;
    } cases[] = {
        {"data directory is a file", tmp / "plainfile"},
        {"data directory below a file", tmp / "plainfile" / "sub"},
        {"fenu.lock is a folder", tmp / "lockdir"},
    };
    for (const auto& c : cases) {
        fakes::FakeClock clock;
        CountingSleeper sleeper(clock);
        auto r = acquire(c.dir, 3000ms, clock, sleeper);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), "instanceLockFailed") << c.what;
        EXPECT_EQ(sleeper.sleeps, 0) << c.what;
    }
}

TEST(ShellCoreLock, ReadOnlyLockFileFails) {
    if (::geteuid() == 0) GTEST_SKIP() << "root opens read-only files for writing";
    fakes::TempDir tmp;
    ASSERT_TRUE(files::write_private_atomic(tmp / kLockFile, "").ok());
    ::chmod((tmp / kLockFile).c_str(), 0400);
    fakes::FakeClock clock;
    CountingSleeper sleeper(clock);
    auto r = acquire(tmp.path(), 3000ms, clock, sleeper);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "instanceLockFailed");
    EXPECT_EQ(sleeper.sleeps, 0);
}

TEST(ShellCoreLock, ExistingLockFileIsKeptAsIs) {
    fakes::TempDir tmp;
    ASSERT_TRUE(files::write_private_atomic(tmp / kLockFile, "left by an older copy").ok());
    auto r = acquire(tmp.path(), 0ms);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*files::read_file(tmp / kLockFile), "left by an older copy");
}

TEST(ShellCoreLock, NewDirectoryAndLockFileAreOwnerOnly) {
    fakes::TempDir tmp;
    const auto dir = tmp / "data";
    auto r = acquire(dir, 0ms);
    ASSERT_TRUE(r.ok()) << r.error();
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / kLockFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(*r);
}

}  // namespace
}  // namespace vorlo::app::instance
