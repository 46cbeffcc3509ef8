#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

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
