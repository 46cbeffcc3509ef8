/*
 * Exercises the vault manager directly, below the commands: passwords, edits of the key list, idle
 * locking, reveals, the pending Ed25519 key and threads that call at once. The session in memory,
 * the file and the salt in the keychain have to stay in step, so several tests make a save, a
 * keychain write or a path fail and check that the rest is as before. make_manager gives another
 * manager over the same keychain, which starts without a session and so shows what was really
 * stored. Idle time passes when a test advances the fake clock.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/crypto.h"
#include "platform/files.h"
#include "vault/file.h"
#include "vault_fixture.h"

namespace vorlo::vault {
namespace {

using testing::kPassword;
using testing::kService;
using testing::make_cred;

class VaultManagerTest : public ::testing::Test, public testing::VaultFixture {
  protected:
    void SetUp() override { ASSERT_TRUE(vault->create(path, kPassword).ok()); }
    std::string code(const Status& s) { return s.ok() ? "ok" : s.error(); }
    // The vault must be open, since the list is read without a check. The order is the vault's
    // own, so a test can also see whether an edit moved an entry.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        auto list = vault->list();
        for (auto& m : *list) out.push_back(m.exchange_id + "/" + m.label);
        return out;
    }
    // A sibling that is a non-empty folder makes every save fail.
    void break_saves() { std::filesystem::create_directories(files::temp_sibling(path) / "x"); }
    void heal_saves() { std::filesystem::remove_all(files::temp_sibling(path)); }
};

TEST_F(VaultManagerTest, CredentialsSurviveLockUnlockChangeAndReopen) {
    auto a = make_cred("binance", "main");
    // This credential has its optional fields filled, while the second one keeps the defaults of
    // make_cred, so both forms go through the file.
    a.passphrase = SecretString(std::string_view("pp"));
    a.exchange_created_at = 42;
    a.ip_restricted = true;
    a.key_type = KeyType::Ed25519;
    ASSERT_TRUE(vault->add(path, a).ok());
    ASSERT_TRUE(vault->add(path, make_cred("okx", "second", "other")).ok());
    vault->lock();
    EXPECT_EQ(vault->status(path).state, VaultState::Locked);
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    EXPECT_EQ(code(vault->change_password(path, "not it", "new password!")), "vaultWrongPassword");
    ASSERT_TRUE(vault->change_password(path, kPassword, "new password!").ok());
    vault->lock();
    EXPECT_EQ(code(vault->unlock(path, kPassword)), "vaultWrongPassword");

    // A new manager has no session to fall back on: what it returns comes from the file, opened
    // with the new password.
    auto reopened = make_manager();
    ASSERT_TRUE(reopened->unlock(path, "new password!").ok());
    auto got = reopened->credential("binance");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->api_key.view(), a.api_key.view());
    EXPECT_EQ(got->api_secret.view(), "s3cr3t");
    EXPECT_EQ(got->passphrase->view(), "pp");
    EXPECT_EQ(got->exchange_created_at, std::optional<uint64_t>(42));
    EXPECT_EQ(got->ip_restricted, std::optional<bool>(true));
    EXPECT_EQ(got->key_type, KeyType::Ed25519);
    EXPECT_EQ(reopened->credential("okx")->api_secret.view(), "other");
    auto st = reopened->status(path);
    EXPECT_EQ(st.state, VaultState::Unlocked);
    EXPECT_EQ(st.credential_count, 2u);
    EXPECT_EQ(st.idle_timeout_minutes, 5u);
}

TEST_F(VaultManagerTest, CreateRefusesAnExistingFileAndTouchesNothing) {
    std::string salt = salt_text();
    auto other = make_manager();
    EXPECT_EQ(code(other->create(path, "x")), "vaultExists");
    EXPECT_EQ(salt_text(), salt);
    EXPECT_EQ(other->status(path).state, VaultState::Locked);
    // Nothing stands at this name, so create gets past the check that refused above and fails at
    // the keychain.
    secrets.set_fail_writes(true);
    EXPECT_EQ(code(make_manager()->create(dir / "sub" / "v2.fenu", "x")), "keychainWriteFailed");
}

// What stands at the vault's name and cannot be read shows as "unreadable",
// as unlock says, not as "absent": a create there is refused, so no new salt
// replaces the one of the vault the name stood for, and nothing is created
// where a link points.
TEST_F(VaultManagerTest, AVaultNameNothingCanBeReadAtIsUnreadable) {
    namespace fs = std::filesystem;
    const std::string salt = salt_text();
    // The folder of the link's target exists, so a create that followed the link could write a
    // file there. The last check in the loop shows that none did.
    const fs::path gone = dir / "gone" / "vault.fenu";
    fs::create_directories(gone.parent_path());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"link to nowhere", [&](const fs::path& at) { fs::create_symlink(gone, at); }},
        {"looping link", [](const fs::path& at) { fs::create_symlink(at.filename(), at); }},
        {"folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own for each case, so what one leaves behind does not stand in the way of
        // the next.
        const fs::path at = dir / (std::string(c.name) + ".fenu");
        c.make(at);
        auto m = make_manager();
        EXPECT_EQ(Json(m->status(at))["state"], "unreadable");
        EXPECT_EQ(code(m->unlock(at, kPassword)), "vaultFileUnreadable");
        EXPECT_EQ(code(m->create(at, kPassword)), "vaultFileUnreadable");
        EXPECT_EQ(m->status(at).state, VaultState::Unreadable);
        EXPECT_EQ(salt_text(), salt);
        EXPECT_FALSE(fs::exists(gone));
    }
}

// A vault whose folder is out of reach (a link to nowhere as a drive not
// mounted gives, a file in the folder's place, a folder the app may not look
// into) or whose file may not be read is no absent vault: the status says
// what unlock finds, a create there is refused and the keychain's salt stays,
// so the real password still opens the vault once its folder is back.
TEST_F(VaultManagerTest, AVaultOutOfReachIsNeitherAbsentNorReplaced) {
    namespace fs = std::filesystem;
    const bool root = ::geteuid() == 0;  // permission bits stop no read of root's
    const std::string salt = salt_text();
    const fs::path real = dir / "real";
    fs::create_directories(real);
    // The real vault moves to a folder of its own and is reached through "data", which a case can
    // aim at nothing, replace by a file or close by permissions.
    fs::rename(path, real / "vault.fenu");
    const fs::path data = dir / "data";
    const fs::path at = data / "vault.fenu";
    struct Case {
        const char* name;
        bool needs_permissions;
        std::function<void()> hide;
        std::function<void()> restore;
    };
    const std::vector<Case> cases{
        {"folder a link to nowhere", false,
         [&] { fs::create_symlink(dir / "unmounted" / "data", data); }, [&] { fs::remove(data); }},
        {"a file as the folder", false, [&] { std::ofstream(data) << "x"; },
         [&] { fs::remove(data); }},
        {"folder not searchable", true,
         [&] {
             // Without the search bit the names inside a folder cannot be looked up, so it stays
             // unknown whether the file exists. That must not be read as absent.
             fs::create_symlink(real, data);
             fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
         },
         [&] {
             fs::permissions(real, fs::perms::owner_all);
             fs::remove(data);
         }},
        {"file not readable", true,
         [&] {
             fs::create_symlink(real, data);
             fs::permissions(real / "vault.fenu", fs::perms::none);
         },
         [&] {
             fs::permissions(real / "vault.fenu", fs::perms::owner_read | fs::perms::owner_write);
             fs::remove(data);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_permissions && root) continue;
        c.hide();
        auto m = make_manager();
        EXPECT_EQ(m->status(at).state, VaultState::Unreadable);
        EXPECT_EQ(code(m->unlock(at, kPassword)), "vaultFileUnreadable");
        // Were this create to go through, a new salt would replace the old one and the real
        // password would no longer open the real file.
        EXPECT_EQ(code(m->create(at, "a new password")), "vaultFileUnreadable");
        EXPECT_EQ(salt_text(), salt);
        c.restore();
        // Stands for the folder's return. The same manager has to find the vault again, so the
        // refused calls left nothing behind in it. The remove at the end takes away the link and
        // not the folder it points to.
        fs::create_symlink(real, data);
        EXPECT_EQ(m->status(at).state, VaultState::Locked);
        EXPECT_TRUE(m->unlock(at, kPassword).ok());
        fs::remove(data);
    }
}

// The new salt is kept only once the new vault is written: a failed save
// leaves the earlier salt, and a salt the keychain refused leaves no vault.
TEST_F(VaultManagerTest, ACreateKeepsItsSaltOnlyWithItsVault) {
    const std::string salt = salt_text();
    const auto other = dir / "other.fenu";
    std::filesystem::create_directories(files::temp_sibling(other) / "x");
    EXPECT_EQ(code(make_manager()->create(other, "x")), "vaultWriteFailed");
    EXPECT_EQ(salt_text(), salt);
    EXPECT_EQ(make_manager()->status(other).state, VaultState::Absent);
    // The vault is locked first so that the unlock has to work from the file and the keychain: it
    // shows that the salt there still fits the first vault.
    vault->lock();
    EXPECT_TRUE(vault->unlock(path, kPassword).ok());

    const auto third = dir / "third.fenu";
    secrets.set_fail_writes(true);
    auto m = make_manager();
    EXPECT_EQ(code(m->create(third, "x")), "keychainWriteFailed");
    EXPECT_EQ(m->status(third).state, VaultState::Absent);
    EXPECT_FALSE(std::filesystem::exists(third));
    EXPECT_EQ(salt_text(), salt);
}

TEST_F(VaultManagerTest, ListEditsAndTheirRefusals) {
    ASSERT_TRUE(vault->add(path, make_cred("binance", "main")).ok());
    // An exchange holds one key. The same label gives credentialExists, and another label is told
    // which one is already there.
    EXPECT_EQ(code(vault->add(path, make_cred("binance", "main"))), "credentialExists");
    EXPECT_EQ(code(vault->add(path, make_cred("binance", "other"))),
              "credentialExchangeTaken|main");
    ASSERT_TRUE(vault->add(path, make_cred("okx", "o")).ok());

    auto repl = make_cred("binance", "main", "new secret");
    // The stored added_at survives a replacement: the 1 sent here is dropped in favour of the time
    // of the first add.
    repl.added_at = 1;
    repl.updated_at = 99;
    ASSERT_TRUE(vault->replace(path, repl).ok());
    auto got = vault->credential("binance");
    EXPECT_EQ(got->added_at, 1'700'000'000'000u);
    EXPECT_EQ(got->api_secret.view(), "new secret");
    EXPECT_EQ(code(vault->replace(path, make_cred("binance", "nope"))), "credentialNotFound");

    EXPECT_EQ(code(vault->rename(path, "okx", "o", std::string(41, 'a'))),
              "credentialLabelInvalid|40");
    EXPECT_EQ(code(vault->rename(path, "okx", "o", "   ")), "credentialLabelInvalid|40");
    EXPECT_EQ(code(vault->rename(path, "okx", "x", "y")), "credentialNotFound");
    // 43 characters as sent, 40 once trimmed: the limit applies to the trimmed label. The blank
    // label above fails because nothing is left of it.
    ASSERT_TRUE(vault->rename(path, "okx", "o", "  " + std::string(40, 'b') + " ").ok());
    EXPECT_EQ(labels(), (std::vector<std::string>{"binance/main", "okx/" + std::string(40, 'b')}));

    ASSERT_TRUE(vault
                    ->set_key_facts(path, "okx", std::string(40, 'b'),
                                    {std::nullopt, CredentialPermission::Unknown, false})
                    .ok());
    EXPECT_EQ(vault->credential("okx")->permission, CredentialPermission::Unknown);
    EXPECT_EQ(vault->credential("okx")->ip_restricted, std::optional<bool>(false));

    EXPECT_EQ(code(vault->remove(path, "okx", "o")), "credentialNotFound");
    ASSERT_TRUE(vault->remove(path, "binance", "main").ok());
    EXPECT_EQ(labels(), (std::vector<std::string>{"okx/" + std::string(40, 'b')}));
    vault->lock();
    // The calls run while this list of statuses is built, after the lock. Being locked is the
    // answer even for "abc", which the command's length rule would refuse.
    for (auto st :
         {vault->add(path, make_cred("x", "y")), vault->remove(path, "okx", "o"),
          vault->rename(path, "okx", "o", "p"), vault->change_password(path, kPassword, "abc")})
        EXPECT_EQ(code(st), "vaultLocked");
    EXPECT_EQ(vault->list().error(), "vaultLocked");
}

TEST_F(VaultManagerTest, FailedSaveLeavesTheListExactlyAsBefore) {
    // Three keys, with the edits aimed at the middle one: a rollback that took "b" out and put it
    // back at the end would show in the order.
    for (auto ex : {"a", "b", "c"}) ASSERT_TRUE(vault->add(path, make_cred(ex, "l")).ok());
    std::string before = *files::read_file(path);
    break_saves();
    // An edit has to be undone in memory when its save fails, or the next good save would write a
    // change the caller was told had failed.
    EXPECT_EQ(code(vault->add(path, make_cred("d", "l"))), "vaultWriteFailed");
    EXPECT_EQ(code(vault->remove(path, "b", "l")), "vaultWriteFailed");
    EXPECT_EQ(code(vault->rename(path, "b", "l", "m")), "vaultWriteFailed");
    EXPECT_EQ(code(vault->replace(path, make_cred("b", "l", "changed"))), "vaultWriteFailed");
    EXPECT_EQ(code(vault->set_key_facts(path, "b", "l", {7, CredentialPermission::Unknown, true})),
              "vaultWriteFailed");
    EXPECT_EQ(code(vault->change_password(path, kPassword, "another one")), "vaultWriteFailed");
    EXPECT_EQ(labels(), (std::vector<std::string>{"a/l", "b/l", "c/l"}));
    auto b = vault->credential("b");
    EXPECT_EQ(b->api_secret.view(), "s3cr3t");
    EXPECT_EQ(b->permission, CredentialPermission::TradeOnly);
    EXPECT_FALSE(b->exchange_created_at.has_value());
    EXPECT_EQ(*files::read_file(path), before);
    heal_saves();
    vault->lock();
    EXPECT_TRUE(vault->unlock(path, kPassword).ok());  // the old password still holds
}

TEST_F(VaultManagerTest, IdleRuleWithAFakeClock) {
    IdleTimer t(clock, std::chrono::minutes(5));
    EXPECT_FALSE(t.expired());
    // Before this touch, and again after clear(), there is no running period that could expire. In
    // between, the timer expires at the full 300'000 ms and not one earlier.
    t.touch();
    clock.advance(299'999);
    EXPECT_FALSE(t.expired());
    clock.advance(1);
    EXPECT_TRUE(t.expired());
    t.clear();
    EXPECT_FALSE(t.expired());

    // A vault without keys never locks itself.
    clock.advance(10 * 24 * 3'600'000LL);
    EXPECT_FALSE(vault->lock_if_idle());
    EXPECT_FALSE(vault->touch_if_unlocked());
    ASSERT_TRUE(vault->add(path, make_cred("binance", "main")).ok());

    // The quiet lookup does not extend the session.
    clock.advance(200'000);
    // At 200 s the quiet lookup works but is no touch: another 100 s make 300 s since the add, and
    // the vault locks. An ordinary lookup here would have left 200 s to go.
    EXPECT_TRUE(vault->credential_quiet("binance").has_value());
    clock.advance(100'000);
    EXPECT_FALSE(vault->credential_quiet("binance").has_value());
    EXPECT_EQ(vault->status(path).state, VaultState::Locked);

    // An ordinary lookup after the budget finds the vault locked and keeps it so.
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    // A pending key is made so that the idle lock further down can be seen to drop it.
    ASSERT_TRUE(vault->generate_ed25519().ok());
    clock.advance(299'000);
    EXPECT_TRUE(vault->credential("binance").has_value());  // a touch
    // Now 299 s after the lookup but 598 s after the unlock: the vault is still open because the
    // lookup restarted the period. One more second completes it.
    clock.advance(299'000);
    EXPECT_FALSE(vault->lock_if_idle());
    clock.advance(1'000);
    EXPECT_FALSE(vault->credential("binance").has_value());
    EXPECT_FALSE(vault->credential("binance").has_value());
    EXPECT_FALSE(vault->pending_ed25519_public().has_value());

    // A shorter budget applies to the running idle period.
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    // The budget is compared at the moment of the check. Ten idle minutes are fine under 60, and
    // the same ten are too long once it is cut to 5, with no touch in between.
    vault->idle().set_budget(std::chrono::minutes(60));
    clock.advance(10 * 60'000);
    EXPECT_FALSE(vault->lock_if_idle());
    vault->idle().set_budget(std::chrono::minutes(5));
    EXPECT_TRUE(vault->lock_if_idle());
    EXPECT_FALSE(vault->lock_if_idle());
}

TEST_F(VaultManagerTest, EveryLockIsCounted) {
    // Counted from here, so what SetUp did plays no part. A lock by call and a lock by idling add
    // one each, and an unlock adds none.
    const uint64_t start = vault->locks();
    ASSERT_TRUE(vault->add(path, make_cred("binance", "main")).ok());
    vault->lock();
    EXPECT_EQ(vault->locks(), start + 1);
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    EXPECT_EQ(vault->locks(), start + 1);
    clock.advance(300'000);
    EXPECT_TRUE(vault->lock_if_idle());
    EXPECT_EQ(vault->locks(), start + 2);
}

TEST_F(VaultManagerTest, RevealLocksOutAfterThreeWrongPasswords) {
    ASSERT_TRUE(vault->add(path, make_cred("binance", "main")).ok());
    auto reveal = [&](const char* pw) {
        auto r = vault->reveal("binance", "main", pw);
        return r.ok() ? std::string("ok:") + std::string(r->api_secret.view()) : r.error();
    };
    EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    EXPECT_EQ(reveal(kPassword), "ok:s3cr3t");  // resets the count
    EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    EXPECT_EQ(reveal("bad"), "vaultRevealLockout");
    EXPECT_EQ(reveal(kPassword), "vaultRevealLockout");
    EXPECT_EQ(vault->refuse_reveal_after_lockout().error(), "vaultRevealLockout");
    // The lockout is checked before the label is looked up, so an unknown key gets the same
    // answer. Once the lockout is cleared, the same call gives credentialNotFound.
    EXPECT_EQ(vault->reveal("binance", "other", kPassword).error(), "vaultRevealLockout");
    // The vault is still open here: the manager refuses reveals but leaves locking to its caller.
    // Unlocking again with the right password clears the lockout.
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    EXPECT_EQ(reveal(kPassword), "ok:s3cr3t");
    EXPECT_EQ(vault->reveal("binance", "other", kPassword).error(), "credentialNotFound");
    vault->lock();
    EXPECT_EQ(reveal(kPassword), "vaultLocked");
}

TEST_F(VaultManagerTest, PendingEd25519KeyMatchesItsSeed) {
    auto first = vault->generate_ed25519();
    auto pem = vault->generate_ed25519();
    ASSERT_TRUE(pem.ok());
    // The second call replaces the first pending key, so the public key kept is the last one made.
    EXPECT_NE(*first, *pem);
    EXPECT_EQ(vault->pending_ed25519_public(), *pem);
    // Header, line break, 60 Base64 characters, line break and footer, with no break at the end.
    // The 60 characters hold 44 bytes: 12 that describe the key type and the 32 of the key itself.
    EXPECT_EQ(pem->size(), 26u + 1 + 60 + 1 + 24);
    EXPECT_EQ(pem->substr(0, 27), "-----BEGIN PUBLIC KEY-----\n");

    // The BIO reads pem's memory in place without a copy, so "pem" must stay unchanged until the
    // BIO is freed.
    BIO* bio = BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size()));
    EVP_PKEY* pub = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(pub, nullptr);
    auto seed = vorlo::crypto::base64_decode_strict(vault->pending_ed25519_seed()->view());
    ASSERT_EQ(seed->size(), 32u);
    EVP_PKEY* priv = EVP_PKEY_new_raw_private_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed->data()), 32);
    // Compares the public halves, which ties the PEM text to the seed. EVP_PKEY_eq returns 1 for a
    // match and 0 or a negative value otherwise, so the test asks for exactly 1.
    EXPECT_EQ(EVP_PKEY_eq(pub, priv), 1);
    EVP_PKEY_free(pub);
    EVP_PKEY_free(priv);

    vault->lock();
    EXPECT_FALSE(vault->pending_ed25519_seed().has_value());
    EXPECT_EQ(vault->generate_ed25519().error(), "vaultLocked");
}

TEST_F(VaultManagerTest, ResetRemovesFileAndSalt) {
    ASSERT_TRUE(vault->reset(path).ok());
    EXPECT_EQ(vault->status(path).state, VaultState::Absent);
    EXPECT_FALSE(secrets.contains(kService, keychain::kVaultSalt));
    // Plants a salt with no file beside it: reset has to clear the keychain even when there is no
    // vault to remove.
    ASSERT_TRUE(secrets.set(kService, keychain::kVaultSalt, "x"));
    ASSERT_TRUE(vault->reset(path).ok());  // no file: fine, and the salt goes
    EXPECT_FALSE(secrets.contains(kService, keychain::kVaultSalt));
}

TEST_F(VaultManagerTest, ConcurrentUnlockAndAddLeaveAVaultThatOpens) {
    std::atomic<bool> stop{false};
    // Unlocking an open vault replaces its session with what the file holds.
    std::thread relocker([&] {
        // An unlock reads the file and then installs what it found. If an add could save between
        // those two steps, the session would be older than the file and the next save would drop
        // that key.
        while (!stop) {
            (void)vault->unlock(path, kPassword);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::string> stored;
    for (int i = 0; i < 12; ++i) {
        std::string ex = "ex" + std::to_string(i);
        // An add may be tried again, but a name enters "stored" once, after its add reported
        // success, so the list holds exactly what the vault has promised to keep.
        for (int tries = 0; tries < 200; ++tries) {
            if (vault->add(path, make_cred(ex, "l")).ok()) {
                stored.push_back(ex);
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    stop = true;
    relocker.join();
    ASSERT_FALSE(stored.empty());
    // One more save from memory: a session built from an older file would
    // drop keys here.
    ASSERT_TRUE(vault->add(path, make_cred("last", "l")).ok());
    stored.push_back("last");
    auto fresh = make_manager();
    ASSERT_TRUE(fresh->unlock(path, kPassword).ok());
    auto list = fresh->list();
    ASSERT_EQ(list->size(), stored.size());
    for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ((*list)[i].exchange_id, stored[i]);
}

TEST(VaultConcurrency, TwoCreatesAtOnceLeaveOneVaultMatchingTheSalt) {
    // The clash depends on timing, so several rounds give it more chances to happen.
    for (int round = 0; round < 5; ++round) {
        testing::VaultFixture fx;
        std::filesystem::path p = fx.dir / "race.fenu";
        std::atomic<int> ok{0};
        std::thread t1([&] { ok += fx.vault->create(p, "first password").ok(); });
        std::thread t2([&] { ok += fx.vault->create(p, "second password").ok(); });
        t1.join();
        t2.join();
        ASSERT_EQ(ok.load(), 1);
        auto fresh = fx.make_manager();
        // Had the refused create left its own salt in the keychain, neither password would open
        // the file. Exactly one may, so the salt and the file must come from the same create.
        bool first = fresh->unlock(p, "first password").ok();
        bool second = fresh->unlock(p, "second password").ok();
        EXPECT_TRUE(first != second);
    }
}

}  // namespace
}  // namespace vorlo::vault
