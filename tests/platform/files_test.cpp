#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include "fakes/temp_dir.h"
#include "platform/files.h"

using namespace vorlo;
namespace fs = std::filesystem;

namespace {
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(PrivateAtomicWrite, CreatesFoldersAndReplacesWithOwnerOnlyMode) {
    fakes::TempDir dir;
    fs::path target = dir / "a/b/vault.fenu";
    ASSERT_TRUE(files::write_private_atomic(target, "one"));
    EXPECT_EQ(files::read_file(target).value(), "one");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(dir / "a/b"), 0700u);

    // A wider file and a stale sibling from a crash are both replaced.
    fs::permissions(target, fs::perms::all);
    { std::ofstream(files::temp_sibling(target)) << "stale"; }
    ASSERT_TRUE(files::write_private_atomic(target, "two"));
    EXPECT_EQ(files::read_file(target).value(), "two");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_FALSE(fs::exists(files::temp_sibling(target)));
}

// A link at the path stays a link: the file it ends at is replaced, or made
// when the link points to nowhere; reading a link to nowhere says so.
TEST(PrivateAtomicWrite, ALinkStaysAndItsTargetIsWritten) {
    fakes::TempDir dir;
    fs::create_directory(dir / "kept");
    fs::create_symlink(dir / "kept/real.json", dir / "far");
    fs::create_symlink("far", dir / "near");  // relative, and two links deep
    EXPECT_EQ(files::read_file(dir / "near").error(), files::kDanglingLink);
    EXPECT_EQ(files::read_file(dir / "none").error(), "notFound");

    for (const char* text : {"one", "two"}) {
        ASSERT_TRUE(files::write_private_atomic(dir / "near", text));
        EXPECT_TRUE(fs::is_symlink(dir / "near"));
        EXPECT_TRUE(fs::is_symlink(dir / "far"));
        EXPECT_EQ(files::read_file(dir / "kept/real.json").value(), text);
        EXPECT_EQ(mode_of(dir / "kept/real.json"), 0600u);
        EXPECT_FALSE(fs::exists(dir / "kept/real.json.tmp"));
        EXPECT_FALSE(fs::exists(dir / "near.tmp"));
    }
    // A link into a folder that is missing is not followed by making folders.
    fs::create_symlink(dir / "gone/real.json", dir / "lost");
    EXPECT_FALSE(files::write_private_atomic(dir / "lost", "x"));
    EXPECT_TRUE(fs::is_symlink(dir / "lost"));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    // A loop of links is an error, not a hang.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(files::write_private_atomic(dir / "loop-a", "x"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}

TEST(PrivateAtomicWrite, FailedWriteKeepsTheOldContentAndLeavesNoSibling) {
    fakes::TempDir dir;
    fs::path target = dir / "config.json";
    ASSERT_TRUE(files::write_private_atomic(target, "old"));
    // Renaming over a directory fails after the sibling was written.
    fs::path blocked = dir / "blocked";
    fs::create_directories(blocked / "inner");
    auto r = files::write_private_atomic(blocked, "new");
    EXPECT_FALSE(r);
    EXPECT_FALSE(fs::exists(files::temp_sibling(blocked)));
    // A read-only folder refuses the sibling; the target is untouched.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {
        EXPECT_FALSE(files::write_private_atomic(target, "new"));
        EXPECT_EQ(files::read_file(target).value(), "old");
    }
    fs::permissions(dir.path(), fs::perms::owner_all);
}

TEST(PrivateAtomicWrite, SiblingNamesAndRemoval) {
    EXPECT_EQ(files::temp_sibling("/x/vault.fenu"), fs::path("/x/vault.fenu.tmp"));
    EXPECT_EQ(files::temp_sibling("/x/"), fs::path("/x/.tmp"));
    fakes::TempDir dir;
    EXPECT_TRUE(files::remove_with_temp(dir / "vault.fenu"));  // both missing
    ASSERT_TRUE(files::write_private_atomic(dir / "vault.fenu", "x"));
    EXPECT_TRUE(files::remove_with_temp(dir / "vault.fenu"));
    EXPECT_FALSE(fs::exists(dir / "vault.fenu"));
}

TEST(Files, CopyAsideAndPrivateDir) {
    fakes::TempDir dir;
    ASSERT_TRUE(files::write_private_atomic(dir / "config.json", "{bad"));
    auto copy = files::copy_aside_unreadable(dir / "config.json", 1234);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->filename(), "config.json.unreadable.1234");
    EXPECT_EQ(files::read_file(*copy).value(), "{bad");
    fs::create_directories(dir / "data");
    fs::permissions(dir / "data", fs::perms::all);
    ASSERT_TRUE(files::ensure_private_dir(dir / "data"));
    EXPECT_EQ(mode_of(dir / "data"), 0700u);
    EXPECT_EQ(files::read_file(dir / "missing").error(), "notFound");
}

// What stands in a file's place and is no regular file is refused at once:
// a FIFO nobody writes to would otherwise hold the reader for good.
TEST(Files, ReadRefusesWhatIsNoRegularFile) {
    fakes::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink("/dev/zero", dir / "device");
    fs::create_symlink(dir / "fifo", dir / "link-to-fifo");

    for (const char* name : {"fifo", "folder", "sock", "device", "link-to-fifo"}) {
        SCOPED_TRACE(name);
        // On a thread of its own, left behind should the read never return.
        auto done = std::make_shared<std::promise<Result<std::string>>>();
        auto got = done->get_future();
        std::thread([done, path = dir / name] {
            done->set_value(files::read_file(path));
        }).detach();
        ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        auto r = got.get();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), files::kNotRegularFile);
    }
    ::close(sock);
    ASSERT_TRUE(files::write_private_atomic(dir / "plain", "text"));
    fs::create_symlink(dir / "plain", dir / "link-to-plain");
    EXPECT_EQ(files::read_file(dir / "link-to-plain").value(), "text");
}
