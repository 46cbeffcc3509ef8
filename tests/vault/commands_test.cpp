/*
 * Drives the vault commands by name through a registry and checks the JSON or error code that
 * comes back. Around the registry stand an in-memory store, a recorder of events, a hand-moved
 * clock and switches for live exposure and key checks, so a test can prepare a state, make a call
 * and look for side effects in the activity log, the store and the events. The commands are
 * registered in SetUp, before the first call. Tests on the base fixture seed their key straight
 * through the vault, while a derived fixture adds a key checker and goes through the credential
 * commands.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/command_table.h"
#include "platform/crypto.h"
#include "platform/runtime.h"
#include "vault/commands.h"
#include "vault/watchdog.h"
#include "vault_fixture.h"

namespace vorlo::vault {
namespace {

using testing::kPassword;
using testing::kService;

class SwitchableLive final : public LiveExposure {
  public:
    bool live_exposure() override { return on; }
    std::atomic<bool> on{false};
};

// Answers a check with whatever "next" holds at that moment and counts the calls. The count lets a
// test show that a refusal came before the exchange would have been asked.
class ScriptedChecker final : public KeyChecker {
  public:
    KeyCheckOutcome check_key(const ExchangeCredential& c) override {
        ++calls;
        last_secret = std::string(c.api_secret.view());
        return next;
    }
    // Only Binance takes Ed25519 keys.
    bool takes_ed25519_keys(std::string_view exchange_id) const override {
        return exchange_id == "binance";
    }
    // A pass by default, so a test that needs no refusal can leave it alone. The 1234 comes back
    // later as exchangeCreatedAt and the "true" as ip_restricted.
    KeyCheckOutcome next = KeyCheckOutcome::passed({1234, CredentialPermission::TradeOnly, true});
    int calls = 0;
    std::string last_secret;
};

class VaultCommandsTest : public ::testing::Test, public testing::VaultFixture {
  protected:
    // The VaultFixture base supplies the clock and is built before these members, and "meta" is
    // declared ahead of "activity", so both references are valid here.
    VaultCommandsTest() : activity(meta, clock) {}
    void SetUp() override { register_vault_commands(registry, env()); }
    // With a null checker vault_add_credential is not registered, so the base fixture's tests add
    // their key directly. The two callbacks capture "this" and write to live_reset_at and unlocks,
    // where the tests read them.
    VaultCommandEnv env(KeyChecker* checker = nullptr) {
        return VaultCommandEnv{.vault = *vault,
                               .activity = activity,
                               .store = meta,
                               .events = events,
                               .live = live,
                               .data_dir = data_dir,
                               .set_live_reset_at = [this](uint64_t t) { live_reset_at = t; },
                               .on_unlocked = [this] { ++unlocks; },
                               .clock = clock,
                               .key_checker = checker};
    }
    // Folds both outcomes into one string: compact JSON on success, the error code on failure.
    // Comparing whole texts also pins the order of the fields.
    std::string call(std::string_view name, const Json& args = Json::object()) {
        auto r = registry.call(name, args);
        return r ? r->dump() : r.error();
    }
    std::string state() { return registry.call("vault_status")->at("state"); }
    // Names come out in the log's own order, newest first, so expected lists read backwards in
    // time.
    std::vector<std::string> actions() {
        std::vector<std::string> out;
        for (auto& e : activity.read()) out.emplace_back(name_of(e.action));
        return out;
    }
    // The key goes in through the vault itself and not by a command. That needs no checker and
    // leaves no "add" entry, so tests can expect an empty log right after this. It returns void
    // because the ASSERT macros need that.
    void make_vault_with_key() {
        ASSERT_TRUE(registry.call("vault_create", {{"password", kPassword}}).ok());
        ASSERT_TRUE(vault->add(path, testing::make_cred("binance", "main")).ok());
    }
    size_t auto_locked_events() {
        size_t n = 0;
        for (auto& [name, payload] : events.events()) n += name == "vault:auto-locked";
        return n;
    }

    MemoryMetaStore meta;
    ActivityLog activity;
    RecordingEvents events;
    SwitchableLive live;
    std::optional<uint64_t> live_reset_at;
    int unlocks = 0;
    const DataDir data_dir{dir.path()};
    // Declared before the registry that is built on it, and so destroyed after it.
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
};

TEST_F(VaultCommandsTest, CreateUnlockLockThroughTheTable) {
    EXPECT_EQ(call("vault_status"),
              R"({"state":"absent","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_EQ(call("vault_create", {{"password", "1234567"}}), "vaultPasswordTooShort|8");
    EXPECT_EQ(call("vault_create", {{"password", "ééééééé"}}),
              "vaultPasswordTooShort|8");  // 14 bytes, 7 letters
    // rfind with start 0 can match at the beginning alone, so this is a prefix test and the rest
    // of the message is left open.
    EXPECT_EQ(call("vault_create", Json::object())
                  .rfind("invalid args `password` for command `vault_create`", 0),
              0u);
    EXPECT_EQ(call("vault_create", {{"password", "éééééééé"}}),
              R"({"state":"unlocked","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_EQ(call("vault_create", {{"password", "éééééééé"}}), "vaultExists");
    EXPECT_EQ(call("vault_lock"),
              R"({"state":"locked","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_EQ(call("vault_unlock", {{"password", "wrong"}}), "vaultWrongPassword");
    EXPECT_EQ(unlocks, 0);
    EXPECT_EQ(call("vault_unlock", {{"password", "éééééééé"}}),
              R"({"state":"unlocked","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_EQ(unlocks, 1);  // the live paths are told at once
    EXPECT_EQ(call("vault_list_credentials"), "[]");
    EXPECT_TRUE(actions().empty());  // create, unlock, lock and list record nothing
}

// Live exposure blocks lock, removal and reset, with one exception for reset: a locked vault whose
// keychain salt is no longer the one it was made with. The test goes from open, to locked but
// openable, to locked with another salt.
TEST_F(VaultCommandsTest, LiveExposureGuards) {
    make_vault_with_key();
    live.on = true;
    EXPECT_EQ(call("vault_lock"), "vaultBusyLive");
    EXPECT_EQ(call("vault_remove_credential", {{"exchangeId", "binance"}, {"label", "main"}}),
              "vaultBusyLive");
    EXPECT_EQ(call("vault_reset", {{"confirmation", "RESET"}}), "vaultResetBusyLive");
    EXPECT_EQ(state(), "unlocked");
    EXPECT_TRUE(actions().empty());

    // Locked but still openable here: refused.
    vault->lock();
    EXPECT_EQ(call("vault_reset", {{"confirmation", "RESET"}}), "vaultResetBusyLive");
    // get_meta gives a result around an optional: the arrow passes the result, and has_value then
    // asks whether the key was stored at all.
    EXPECT_FALSE(meta.get_meta(kResetLiveAtMetaKey)->has_value());

    // Locked and the keychain salt no longer matches: the reset goes ahead.
    ASSERT_TRUE(secrets.set(kService, keychain::kVaultSalt,
                            vorlo::crypto::base64_encode("other salt 16 by")));
    clock.set_now(1'800'000'000'000);
    EXPECT_EQ(call("vault_reset", {{"confirmation", "RESET"}}),
              R"({"state":"absent","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_EQ(**meta.get_meta(kResetLiveAtMetaKey), "1800000000000");
    EXPECT_EQ(live_reset_at, std::optional<uint64_t>(1'800'000'000'000));
    EXPECT_EQ(actions(), std::vector<std::string>{"reset"});
    EXPECT_EQ(Json(activity.read()[0]).dump(), R"({"at":1800000000000,"action":"reset"})");
}

TEST_F(VaultCommandsTest, ResetNeedsTheWordAndLeavesTheLiveTimeAlone) {
    make_vault_with_key();
    // An old value is planted so that a reset without live exposure can be seen neither to
    // overwrite nor to clear it.
    ASSERT_TRUE(meta.set_meta(kResetLiveAtMetaKey, "77").ok());
    // Case and extra characters count, but white space around the word does not: "RESET!" is
    // refused, while the padded word further down is accepted.
    for (const char* bad : {"reset", "Reset", "", "RESET!"})
        EXPECT_EQ(call("vault_reset", {{"confirmation", bad}}), "resetConfirmRequired|RESET")
            << bad;
    EXPECT_EQ(state(), "unlocked");
    EXPECT_EQ(call("vault_reset", {{"confirmation", "  RESET\n"}}),
              R"({"state":"absent","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_FALSE(secrets.contains(kService, keychain::kVaultSalt));
    EXPECT_EQ(**meta.get_meta(kResetLiveAtMetaKey), "77");
}

TEST_F(VaultCommandsTest, RevealLockoutLocksTheVaultUnlessLive) {
    make_vault_with_key();
    auto reveal = [&](const char* pw) {
        return call("vault_reveal_credential",
                    {{"exchangeId", "binance"}, {"label", "main"}, {"password", pw}});
    };
    EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    // The right password sets the count of wrong ones back to zero. Over the five calls it runs 1,
    // 0, 1, 2, 3, so the lockout comes at the fifth and not at the fourth.
    EXPECT_EQ(
        reveal(kPassword),
        R"({"exchangeId":"binance","label":"main","apiKey":"AKIAKEY1234567890","apiSecret":"s3cr3t",)"
        R"("passphrase":null,"keyType":"hmac"})");
    EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    EXPECT_EQ(reveal("bad"), "vaultRevealLockout");
    EXPECT_EQ(state(), "locked");
    ASSERT_EQ(auto_locked_events(), 1u);
    // The count is 0 although one key is stored: a locked vault reports no credentials.
    EXPECT_EQ(events.events()[0].second.dump(),
              R"({"state":"locked","credentialCount":0,"idleTimeoutMinutes":5})");
    EXPECT_EQ(actions(), (std::vector<std::string>{"revealRefused", "revealRefused",
                                                   "revealRefused", "reveal", "revealRefused"}));

    // While live the vault stays open and the lockout holds even for the right password.
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    live.on = true;
    // The unlock cleared the earlier lockout, so the count starts again and two wrong passwords
    // still get the ordinary code.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(reveal("bad"), "vaultWrongPassword");
    EXPECT_EQ(reveal("bad"), "vaultRevealLockout");
    EXPECT_EQ(reveal(kPassword), "vaultRevealLockout");
    EXPECT_EQ(state(), "unlocked");
    EXPECT_EQ(auto_locked_events(), 1u);
}

TEST_F(VaultCommandsTest, TouchLocksAnIdleVaultOnceAndSaysSo) {
    ASSERT_TRUE(registry.call("vault_create", {{"password", kPassword}}).ok());
    clock.advance(3'600'000);
    EXPECT_EQ(registry.call("vault_touch")->at("state"), "unlocked");  // no keys: never locks
    ASSERT_TRUE(vault->add(path, testing::make_cred("binance", "main")).ok());
    // One millisecond short of the five-minute budget keeps the vault open, and the touch restarts
    // the period. The next 300'000 count from that touch and reach the budget exactly, which is
    // enough to lock.
    clock.advance(299'999);
    EXPECT_EQ(registry.call("vault_touch")->at("state"), "unlocked");
    clock.advance(300'000);
    EXPECT_EQ(registry.call("vault_touch")->at("state"), "locked");
    EXPECT_EQ(registry.call("vault_touch")->at("state"), "locked");
    EXPECT_EQ(auto_locked_events(), 1u);
}

TEST_F(VaultCommandsTest, ChangePasswordRules) {
    make_vault_with_key();
    // The length rule comes first: the new password also equals the current one sent, and that one
    // is wrong, yet the answer names the length.
    EXPECT_EQ(call("vault_change_password", {{"current", "1234567"}, {"newPassword", "1234567"}}),
              "vaultPasswordTooShort|8");
    EXPECT_EQ(call("vault_change_password", {{"current", kPassword}, {"newPassword", kPassword}}),
              "vaultPasswordUnchanged");
    EXPECT_EQ(
        call("vault_change_password", {{"current", "wrong one"}, {"newPassword", "brand new pw"}}),
        "vaultWrongPassword");
    EXPECT_EQ(registry
                  .call("vault_change_password",
                        {{"current", kPassword}, {"newPassword", "brand new pw"}})
                  ->at("state"),
              "unlocked");
    EXPECT_EQ(actions(), std::vector<std::string>{"passwordChange"});
    // Locking and opening again shows that the file was sealed anew under the new password, and
    // the secret read back shows that its contents came through.
    vault->lock();
    EXPECT_TRUE(vault->unlock(path, "brand new pw").ok());
    EXPECT_EQ(vault->credential("binance")->api_secret.view(), "s3cr3t");
}

TEST_F(VaultCommandsTest, RenameAndRemoveRecordWhatWasSent) {
    make_vault_with_key();
    // The new label is trimmed before it is stored and logged, so the later removal has to name it
    // without the blanks.
    auto listed =
        registry.call("vault_rename_credential",
                      {{"exchangeId", "binance"}, {"label", "main"}, {"newLabel", "  trading  "}});
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ((*listed)[0]["label"], "trading");
    EXPECT_EQ((*listed)[0]["inUse"], true);
    clock.set_now(5);
    EXPECT_EQ(call("vault_remove_credential", {{"exchangeId", "binance"}, {"label", "trading"}}),
              "[]");
    Json log = activity.read();
    EXPECT_EQ(log[0].dump(),
              R"({"at":5,"action":"remove","exchange":"binance","label":"trading"})");
    EXPECT_EQ(log[1]["action"], "rename");
    EXPECT_EQ(log[1]["label"], "trading");
    EXPECT_EQ(log[1]["from"], "main");
    EXPECT_EQ(call("vault_activity"), Json(activity.read()).dump());
}

TEST_F(VaultCommandsTest, IdleSettingIsStoredAndRestored) {
    EXPECT_EQ(call("vault_set_idle_minutes", {{"minutes", 45}}), "vaultIdleInvalid");
    EXPECT_EQ(
        registry.call("vault_set_idle_minutes", {{"minutes", 43200}})->at("idleTimeoutMinutes"),
        43200);
    EXPECT_EQ(**meta.get_meta(kIdleMinutesMetaKey), "43200");
    // A budget the store did not take must not apply either: after the failed write the status
    // still shows 43200 and not 5, so memory and store agree.
    meta.fail_writes(true);
    EXPECT_EQ(call("vault_set_idle_minutes", {{"minutes", 5}}), "storeWriteFailed");
    EXPECT_EQ(registry.call("vault_status")->at("idleTimeoutMinutes"), 43200);
    meta.fail_writes(false);

    struct Row {
        const char* stored;
        int64_t minutes;
    };
    // Blanks around the number and a leading plus are accepted, but the value must fit and be one
    // of the permitted choices. 45 parses and is still ignored, as are the 23 digits that overflow
    // 64 bits.
    for (Row r : {Row{" 60 ", 60}, Row{"+15", 15}, Row{"45", 7}, Row{"-5", 7}, Row{"word", 7},
                  Row{"", 7}, Row{"+", 7}, Row{"99999999999999999999999", 7}}) {
        // Seven minutes is a marker, put back for each row. A row that expects 7 shows that the
        // bad text left the budget alone, and nothing carries over from the row before.
        vault->idle().set_budget(std::chrono::minutes(7));
        ASSERT_TRUE(meta.set_meta(kIdleMinutesMetaKey, r.stored).ok());
        restore_idle_minutes(*vault, meta);
        EXPECT_EQ(vault->idle().budget(), std::chrono::minutes(r.minutes)) << r.stored;
    }
}

TEST_F(VaultCommandsTest, ActivityLogKeepsTheNewest200AndLosesNothingUnderRaces) {
    EXPECT_EQ(call("vault_activity"), "[]");
    ASSERT_TRUE(meta.set_meta(kActivityMetaKey, "5").ok());
    EXPECT_TRUE(activity.read().empty());
    activity.record(VaultAction::Reset);
    EXPECT_EQ(activity.read().size(), 1u);
    // An entry without "at" is not read, whereas in the next text a null label and an unknown
    // field are tolerated.
    ASSERT_TRUE(meta.set_meta(kActivityMetaKey, R"([{"action":"reset"}])").ok());
    EXPECT_TRUE(activity.read().empty());
    ASSERT_TRUE(
        meta.set_meta(kActivityMetaKey, R"([{"at":1,"action":"reset","label":null,"x":2}])").ok());
    EXPECT_EQ(activity.read().size(), 1u);

    ASSERT_TRUE(meta.set_meta(kActivityMetaKey, "[]").ok());
    std::vector<std::thread> threads;
    // The log is one list under one store key, so two records at once could overwrite each other
    // unless they take turns. Eight threads with 20 entries make 160, under the limit of 200, so a
    // missing entry cannot be put down to trimming.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                activity.record(VaultAction::Add, "ex" + std::to_string(t), std::to_string(i));
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(activity.read().size(), 160u);

    // A full log drops its oldest entries.
    Json full = Json::array();
    for (int i = 0; i < 200; ++i)
        full.push_back(VaultEvent{1, VaultAction::Remove, "x", std::to_string(i), {}});
    ASSERT_TRUE(meta.set_meta(kActivityMetaKey, full.dump()).ok());
    for (int i = 0; i < 5; ++i)
        activity.record(VaultAction::Reveal, "x", "new" + std::to_string(i));
    auto log = activity.read();
    ASSERT_EQ(log.size(), 200u);
    // Five new entries went in at the front and the old 195 to 199 fell off the end: new4 to new0
    // fill places 0 to 4, the old 0 moves to place 5 and the old 194 ends at place 199.
    EXPECT_EQ(log.front().label, std::optional<std::string>("new4"));
    EXPECT_EQ(log[5].label, std::optional<std::string>("0"));
    EXPECT_EQ(log.back().label, std::optional<std::string>("194"));
}

TEST_F(VaultCommandsTest, ActivityRecordDuringAFailedStoreReadKeepsTheLog) {
    activity.record(VaultAction::Remove, "binance", "main");
    activity.record(VaultAction::Reset);
    // A failed read must not be taken for an empty log, or the record would write a list of one
    // over the two entries. The reveal goes unlogged instead.
    meta.fail_reads(true);
    activity.record(VaultAction::Reveal, "binance", "main");
    meta.fail_reads(false);
    EXPECT_EQ(actions(), (std::vector<std::string>{"reset", "remove"}));
}

TEST_F(VaultCommandsTest, WatchdogLocksOnceAndTellsThePage) {
    make_vault_with_key();
    auto path_fn = [this]() -> Result<std::filesystem::path> { return path; };
    clock.advance(299'999);
    // A pass returns true when it has just locked the vault. One millisecond early it does
    // nothing, at 300'000 it locks and sends the event, and after that it finds nothing left to
    // lock.
    EXPECT_FALSE(idle_watchdog_pass(*vault, events, path_fn));
    clock.advance(1);
    EXPECT_TRUE(idle_watchdog_pass(*vault, events, path_fn));
    EXPECT_FALSE(idle_watchdog_pass(*vault, events, path_fn));
    ASSERT_EQ(auto_locked_events(), 1u);
    EXPECT_EQ(events.events()[0].second["state"], "locked");

    // The same through the runtime's loop, with a short interval.
    ASSERT_TRUE(vault->unlock(path, kPassword).ok());
    Runtime rt;
    spawn_idle_watchdog(rt, *vault, events, path_fn, std::chrono::milliseconds(5));
    // The loop runs in real time but the idle period on the fake clock, so one advance makes the
    // vault overdue. The wait polls up to 6000 times at 5 ms, about thirty seconds, and ends as
    // soon as the second event arrives.
    clock.advance(300'000);
    for (int i = 0; i < 6000 && auto_locked_events() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Stopped while the vault, the events and path_fn that were handed to the loop still exist.
    rt.stop();
    EXPECT_EQ(auto_locked_events(), 2u);
    EXPECT_EQ(state(), "locked");
}

// Starts a test with an open, empty vault and a checker in place. SetUp replaces the base version
// instead of calling it, because that one would register the commands without the checker.
class VaultKeyCheckTest : public VaultCommandsTest {
  protected:
    void SetUp() override {
        register_vault_commands(registry, env(&checker));
        ASSERT_TRUE(registry.call("vault_create", {{"password", kPassword}}).ok());
    }
    // Builds the nested arguments the credential commands take. Entries of "extra" are applied
    // last, so they add fields such as keyType or override a default: an apiSecret of "new"
    // replaces "sec".
    Json input(std::string ex, std::string label, Json extra = Json::object()) {
        Json in = {
            {"exchangeId", ex}, {"label", label}, {"apiKey", "KEY-123456"}, {"apiSecret", "sec"}};
        for (auto& [k, v] : extra.items()) in[k] = v;
        return {{"input", in}};
    }
    ScriptedChecker checker;
};

TEST_F(VaultKeyCheckTest, AddStoresOnlyACheckedKey) {
    // 41 characters are one over the limit. The label is judged before the exchange is asked, so
    // the checker's count stays at 0.
    EXPECT_EQ(call("vault_add_credential", input("binance", std::string(41, 'x'))),
              "credentialLabelInvalid|40");
    EXPECT_EQ(checker.calls, 0);
    checker.next = KeyCheckOutcome::refused("keyWithdrawEnabled");
    EXPECT_EQ(call("vault_add_credential", input("binance", "main")), "keyWithdrawEnabled");
    EXPECT_EQ(vault->list()->size(), 0u);

    checker.next = KeyCheckOutcome::passed({1234, CredentialPermission::TradeOnly, true});
    auto listed =
        registry.call("vault_add_credential", input("binance", "  main ", {{"passphrase", ""}}));
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ((*listed)[0]["label"], "main");
    EXPECT_EQ((*listed)[0]["permission"], "tradeOnly");
    EXPECT_EQ((*listed)[0]["exchangeCreatedAt"], 1234);
    EXPECT_EQ((*listed)[0]["hasPassphrase"], false);
    EXPECT_EQ(actions(), std::vector<std::string>{"add"});

    // Both conflicts below are found before a check is spent on them. Another label on the same
    // exchange is told which label is in the way, while the same pair gets credentialExists.
    int calls = checker.calls;
    EXPECT_EQ(call("vault_add_credential", input("binance", "other")),
              "credentialExchangeTaken|main");
    EXPECT_EQ(call("vault_add_credential", input("binance", "main")), "credentialExists");
    EXPECT_EQ(checker.calls, calls);
}

TEST_F(VaultKeyCheckTest, Ed25519KeysUseThePendingSeed) {
    // Two conditions in order: the exchange must take this key type, then a generated key must be
    // pending. bybit fails the first, binance the second.
    EXPECT_EQ(call("vault_add_credential", input("bybit", "b", {{"keyType", "ed25519"}})),
              "keyTypeUnsupported");
    EXPECT_EQ(call("vault_add_credential", input("binance", "b", {{"keyType", "ed25519"}})),
              "ed25519NoPendingKey");
    ASSERT_TRUE(registry.call("vault_ed25519_generate").ok());
    // Copied now, since a successful add uses up the pending key.
    std::string seed(vault->pending_ed25519_seed()->view());
    ASSERT_TRUE(
        registry.call("vault_add_credential", input("binance", "b", {{"keyType", "ed25519"}}))
            .ok());
    // The seed takes the place of the secret that was sent, both for the check and in the vault:
    // the "sec" from input() is not used.
    EXPECT_EQ(checker.last_secret, seed);
    EXPECT_EQ(vault->credential("binance")->api_secret.view(), seed);
    EXPECT_EQ(call("vault_ed25519_pending"), "null");
}

TEST_F(VaultKeyCheckTest, ReplaceAndRecheck) {
    ASSERT_TRUE(registry.call("vault_add_credential", input("okx", "k")).ok());
    uint64_t added = vault->credential("okx")->added_at;
    clock.advance(1000);
    live.on = true;
    // Live exposure stops the replacement before the key is checked, so this count must not move.
    int calls = checker.calls;
    EXPECT_EQ(call("vault_replace_credential", input("okx", "k", {{"apiSecret", "new"}})),
              "vaultBusyLive");
    EXPECT_EQ(checker.calls, calls);
    live.on = false;
    EXPECT_EQ(call("vault_replace_credential", input("okx", "nope")), "credentialNotFound");
    ASSERT_TRUE(
        registry.call("vault_replace_credential", input("okx", "k", {{"apiSecret", "new"}})).ok());
    auto c = vault->credential("okx");
    EXPECT_EQ(c->api_secret.view(), "new");
    EXPECT_EQ(c->added_at, added);
    EXPECT_EQ(c->updated_at, std::optional<uint64_t>(added + 1000));

    // A check that could not be made says nothing about the key, so the stored permission stays. A
    // refusal does say something, and further down it sets the permission to Unknown.
    checker.next = KeyCheckOutcome::failed("keyCheckUnavailable");
    EXPECT_EQ(call("vault_recheck_credential", {{"exchangeId", "okx"}, {"label", "k"}}),
              "keyCheckUnavailable");
    EXPECT_EQ(vault->credential("okx")->permission, CredentialPermission::TradeOnly);
    checker.next = KeyCheckOutcome::refused("keyWithdrawEnabled");
    EXPECT_EQ(call("vault_recheck_credential", {{"exchangeId", "okx"}, {"label", "k"}}),
              "keyWithdrawEnabled");
    c = vault->credential("okx");
    EXPECT_EQ(c->permission, CredentialPermission::Unknown);
    EXPECT_EQ(c->ip_restricted, std::optional<bool>(true));  // other facts kept
    EXPECT_EQ(call("vault_recheck_credential", {{"exchangeId", "okx"}, {"label", "K"}}),
              "credentialNotFound");
    // One "replace" stands for three calls, so the one refused under live exposure and the one for
    // an unknown label were not logged.
    EXPECT_EQ(actions(), (std::vector<std::string>{"recheck", "recheck", "replace", "add"}));
}

TEST(VaultCommandsRegistration, KeyCommandsNeedAKeyChecker) {
    testing::VaultFixture fx;
    MemoryMetaStore meta;
    ActivityLog activity(meta, fx.clock);
    RecordingEvents events;
    NoLiveExposure live;
    // The folder's error is held inside the DataDir and comes up when a command needs the path, so
    // registration itself still goes through.
    const DataDir no_dir(Err{"appDataDirUnavailable"});
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    register_vault_commands(registry, VaultCommandEnv{.vault = *fx.vault,
                                                      .activity = activity,
                                                      .store = meta,
                                                      .events = events,
                                                      .live = live,
                                                      .data_dir = no_dir});
    EXPECT_TRUE(registry.has("vault_status"));
    EXPECT_FALSE(registry.has("vault_add_credential"));
    EXPECT_EQ(registry.call("vault_status").error(), "appDataDirUnavailable");
}

}  // namespace
}  // namespace vorlo::vault
