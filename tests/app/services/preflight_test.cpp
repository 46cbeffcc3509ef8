// The live pre-flight: its pure evaluation as a table of facts and verdicts,
// the mapping of read failures to codes, and the gathering against the fake
// Binance with a real vault, exchange façade and foreign-fill state.
#include "app/services/preflight.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_binance.h"
#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "lib/command_table.h"
#include "platform/keychain.h"
#include "platform/runtime.h"

namespace vorlo::app::preflight {
namespace {

using vault::CredentialPermission;

// Every fact in its good state: a ready Binance installation.
Inputs ready() {
    // The table cases start from a new copy of these facts and change what they are about. Several
    // numbers reappear in expected values, so change them together: age_days 10 gives "10 d", and
    // 1 signal bot with 2 mirrors gives "1 + 2".
    Inputs in;
    in.venue = "binance";
    in.production = true;
    in.vault = VaultFact::Unlocked;
    in.permission = CredentialPermission::TradeOnly;
    in.key_safety = KeySafetyFacts{.age_days = 10, .no_ip_restriction = false, .old = false};
    in.clock_offset_ms = 12;
    // The available balance comes first and is the one held against the minimum; the second number
    // is for display, giving "100.00 / 250.50 USDT".
    in.account = Balances{100, 250.5};
    // An empty list is not the same as no list: empty gives an "ok" row with the value "0", while
    // an empty optional leaves the positions row out.
    in.foreign_positions = std::vector<std::string>{};
    in.hedge_mode = false;
    in.foreign = ForeignFacts{.alarm_symbols = {}, .watch_on = true};
    in.regime = Regime::Calm;
    in.live_signal_bots = 1;
    in.live_mirrors = 2;
    return in;
}

// Without a credential nothing of the key's account is read.
void no_key(Inputs& in) {
    // The three optionals that are reset remove or fail their rows, while NoKey keeps the account
    // and positionMode rows with the code needsKey. The vault fact is left to the caller, because
    // it decides which code the key row gets: Absent gives noVault, Unlocked gives noKey, Locked
    // and Unknown give vaultLocked.
    in.permission.reset();
    in.key_safety.reset();
    in.account = NoKey{};
    in.foreign_positions.reset();
    in.hedge_mode = NoKey{};
}

// Returns a copy, so the result stays usable when the list was a temporary, as in
// find(run().checks, "key"). An empty result means that the row was left out, which several tests
// check for.
std::optional<Check> find(const std::vector<Check>& checks, std::string_view id) {
    for (const auto& c : checks)
        if (c.id == id) return c;
    return std::nullopt;
}

// Reduces the rows to their ids so that one comparison covers both which rows exist and their
// order.
std::vector<std::string> ids(const std::vector<Check>& checks) {
    std::vector<std::string> out;
    for (const auto& c : checks) out.push_back(c.id);
    return out;
}

using S = std::optional<std::string>;

TEST(PreflightEvaluate, AReadyInstallationPassesEveryCheckInTheFixedOrder) {
    const auto checks = evaluate(ready());
    EXPECT_EQ(ids(checks),
              (std::vector<std::string>{"endpoint", "venue", "key", "keySafety", "clock", "account",
                                        "positionMode", "positions", "foreignTrades", "killSwitch",
                                        "btcRegime", "liveBots"}));
    // A code on a row does not lower the result: foreignTrades carries "watching" with the verdict
    // ok, and the total is still ok.
    EXPECT_EQ(overall(checks), "ok");
    EXPECT_EQ(*find(checks, "account"), (Check{"account", "ok", S{}, S{"100.00 / 250.50 USDT"}}));
    EXPECT_EQ(*find(checks, "liveBots"), (Check{"liveBots", "ok", S{}, S{"1 + 2"}}));
    EXPECT_EQ(*find(checks, "keySafety"), (Check{"keySafety", "ok", S{}, S{"10 d"}}));
    EXPECT_EQ(*find(checks, "foreignTrades"), (Check{"foreignTrades", "ok", S{"watching"}, S{}}));
}

// The id inside want also selects the row to look at, so a case names its row once. The change is
// a std::function so that both the lambdas and the plain function no_key fit.
struct Case {
    const char* name;
    std::function<void(Inputs&)> change;
    Check want;
};

TEST(PreflightEvaluate, EachFactGivesItsVerdictCodeAndValue) {
    // Limits are tested on both sides: an offset of +1000 ms is still ok and -1001 ms warns, so
    // the size counts and not the sign. A positive offset is printed with a plus, zero without a
    // sign.
    const std::vector<Case> cases = {
        {"testnet",
         [](Inputs& in) { in.production = false; },
         {"endpoint", "warn", S{"testnet"}, S{}}},
        {"unified venue with sandbox",
         [](Inputs& in) {
             // Any of the unified venues here gets venueNotDryRun; the sandbox decides the
             // verdict, warn with it and fail without it. The code alone therefore does not tell
             // the two apart.
             in.venue = "okx";
             in.sandbox = true;
         },
         {"venue", "warn", S{"venueNotDryRun"}, S{}}},
        {"unified venue without sandbox",
         [](Inputs& in) { in.venue = "bybit"; },
         {"venue", "fail", S{"venueNotDryRun"}, S{}}},
        {"withdraw-enabled key",
         [](Inputs& in) { in.permission = CredentialPermission::WithdrawEnabled; },
         {"key", "fail", S{"keyNotVerified"}, S{}}},
        {"no vault",
         [](Inputs& in) {
             no_key(in);
             in.vault = VaultFact::Absent;
         },
         {"key", "fail", S{"noVault"}, S{}}},
        {"unlocked without key",
         [](Inputs& in) {
             no_key(in);
             in.vault = VaultFact::Unlocked;
         },
         {"key", "fail", S{"noKey"}, S{}}},
        {"vault state unknown",
         [](Inputs& in) {
             no_key(in);
             in.vault = VaultFact::Unknown;
         },
         {"key", "fail", S{"vaultLocked"}, S{}}},
        {"key 90 days old",
         [](Inputs& in) { in.key_safety->age_days = 90; },
         {"keySafety", "ok", S{}, S{"90 d"}}},
        {"key old",
         [](Inputs& in) {
             // The age supplies the "91 d" text, while the old flag decides the verdict. The case
             // with both findings shows this: its age stays at 10, yet with old set it is reported
             // as old.
             in.key_safety->age_days = 91;
             in.key_safety->old = true;
         },
         {"keySafety", "warn", S{"keyOld"}, S{"91 d"}}},
        {"key without IP restriction",
         [](Inputs& in) { in.key_safety->no_ip_restriction = true; },
         {"keySafety", "warn", S{"keyNoIpRestriction"}, S{"10 d"}}},
        {"key without IP restriction and old",
         [](Inputs& in) {
             // Two findings share a single row, so they have a combined code instead of one hiding
             // the other.
             in.key_safety->no_ip_restriction = true;
             in.key_safety->old = true;
         },
         {"keySafety", "warn", S{"keyNoIpAndOld"}, S{"10 d"}}},
        {"clock never synchronised",
         [](Inputs& in) { in.clock_offset_ms.reset(); },
         {"clock", "fail", S{"unreachable"}, S{}}},
        {"clock +1000 ms",
         [](Inputs& in) { in.clock_offset_ms = 1'000; },
         {"clock", "ok", S{}, S{"+1000 ms"}}},
        {"clock -1001 ms",
         [](Inputs& in) { in.clock_offset_ms = -1'001; },
         {"clock", "warn", S{"clockDrift"}, S{"-1001 ms"}}},
        {"clock 0 ms", [](Inputs& in) { in.clock_offset_ms = 0; }, {"clock", "ok", S{}, S{"0 ms"}}},
        {"available exactly 60",
         [](Inputs& in) {
             // The minimum is inclusive: 60 available is ok and 59.99 warns. In the 59.99 case the
             // second balance is 80, which does not help, since it is not the one compared.
             in.account = Balances{60, 60};
         },
         {"account", "ok", S{}, S{"60.00 / 60.00 USDT"}}},
        {"available 59.99",
         [](Inputs& in) {
             in.account = Balances{59.99, 80};
         },
         {"account", "warn", S{"lowBalance"}, S{"59.99 / 80.00 USDT"}}},
        {"account read failed",
         [](Inputs& in) { in.account = std::string("binanceRateLimited"); },
         {"account", "fail", S{"binanceRateLimited"}, S{}}},
        {"no key for the account", no_key, {"account", "fail", S{"needsKey"}, S{}}},
        {"no key for the position mode", no_key, {"positionMode", "fail", S{"needsKey"}, S{}}},
        {"position mode read failed",
         [](Inputs& in) { in.hedge_mode = std::string("binanceUnreachable"); },
         {"positionMode", "fail", S{"binanceUnreachable"}, S{}}},
        {"hedge mode",
         [](Inputs& in) { in.hedge_mode = true; },
         {"positionMode", "fail", S{"hedgeMode"}, S{}}},
        {"one-way", [](Inputs&) {}, {"positionMode", "ok", S{"oneWay"}, S{}}},
        {"positions nobody holds",
         [](Inputs& in) {
             // The symbols are joined as given, so a symbol listed twice is shown twice, unlike
             // the alarms below, which drop neighbouring repeats.
             in.foreign_positions = std::vector<std::string>{"ETHUSDT", "ETHUSDT"};
         },
         {"positions", "warn", S{"foreignPositions"}, S{"ETHUSDT, ETHUSDT"}}},
        {"no foreign position", [](Inputs&) {}, {"positions", "ok", S{}, S{"0"}}},
        {"watch off",
         [](Inputs& in) { in.foreign->watch_on = false; },
         {"foreignTrades", "warn", S{"watchOff"}, S{}}},
        {"foreign alarms",
         [](Inputs& in) {
             // Only neighbouring repeats collapse: SOL, SOL, BTC, SOL becomes SOL, BTC, SOL. The
             // later SOL stays because BTC lies between them.
             in.foreign->alarm_symbols = {"SOLUSDT", "SOLUSDT", "BTCUSDT", "SOLUSDT"};
         },
         {"foreignTrades", "fail", S{"foreignTrades"}, S{"SOLUSDT, BTCUSDT, SOLUSDT"}}},
        {"daily stop tripped",
         [](Inputs& in) { in.daily_stop_tripped = true; },
         {"killSwitch", "fail", S{"tripped"}, S{}}},
        {"btc break",
         [](Inputs& in) { in.regime = Regime::Break; },
         {"btcRegime", "warn", S{"break"}, S{}}},
        {"btc unknown",
         [](Inputs& in) { in.regime = Regime::Unknown; },
         {"btcRegime", "warn", S{"unknown"}, S{}}},
        {"a halted mirror",
         [](Inputs& in) {
             // A halted mirror outranks the live ones: the value is the number of halted mirrors,
             // "1", and not the "1 + 3" that the live counts would give.
             in.halted_mirrors = 1;
             in.live_mirrors = 3;
         },
         {"liveBots", "fail", S{"halted"}, S{"1"}}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one change cannot leak into the next.
        Inputs in = ready();
        c.change(in);
        const auto checks = evaluate(in);
        const auto got = find(checks, c.want.id);
        // Has to be an ASSERT, because the next line dereferences the optional.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
        // One failing row must carry through to the total, whatever the other rows say. A total of
        // warn is covered by the unified venue test below.
        if (c.want.verdict == "fail") {
            EXPECT_EQ(overall(checks), "fail") << c.name;
        }
    }
}

TEST(PreflightEvaluate, ALockedVaultLeavesOutTheKeysRowsAndFails) {
    Inputs in = ready();
    no_key(in);
    in.vault = VaultFact::Locked;
    const auto checks = evaluate(in);
    EXPECT_EQ(*find(checks, "key"), (Check{"key", "fail", S{"vaultLocked"}, S{}}));
    // What cannot be read without the key splits in two: keySafety and positions vanish, while
    // account and positionMode stay and ask for the key.
    EXPECT_FALSE(find(checks, "keySafety"));
    EXPECT_FALSE(find(checks, "positions"));
    EXPECT_EQ(find(checks, "account")->code, S{"needsKey"});
    EXPECT_EQ(find(checks, "positionMode")->code, S{"needsKey"});
    EXPECT_EQ(overall(checks), "fail");
}

TEST(PreflightEvaluate, AUnifiedVenueHasNoForeignTradesRowAndOnlyWarningsWarn) {
    Inputs in = ready();
    in.venue = "gate";
    in.sandbox = true;
    in.production = false;
    // The missing facts are what removes the row; an installed but idle watch would instead appear
    // as watchOff.
    in.foreign.reset();
    // This adds a third warning to the sandboxed venue and the testnet endpoint. With three
    // warnings and no failure the total is warn.
    in.clock_offset_ms = 2'500;
    const auto checks = evaluate(in);
    EXPECT_FALSE(find(checks, "foreignTrades"));
    EXPECT_EQ(find(checks, "endpoint")->code, S{"testnet"});
    EXPECT_EQ(overall(checks), "warn");
}

TEST(PreflightCode, ReadFailuresMapToThePagesCodes) {
    using E = exchange::BinanceKeyCheckError;
    // Text after the bar is detail for the message: the key's label, then Binance's number and
    // words. A number of 0 is left out of that detail. In binanceRefused-4061 the dash is the sign
    // of the code -4061, not a separator.
    const std::vector<std::pair<E, std::string>> cases = {
        {E::invalid_credentials(-2015, "Invalid API-key"),
         "binanceKeyRejected|key \"main\" \u00b7 -2015: Invalid API-key"},
        {E::invalid_credentials(0, "Signature for this request is not valid."),
         "binanceKeyRejected|key \"main\" \u00b7 Signature for this request is not valid."},
        {E::network_unavailable(), "binanceUnreachable"},
        {E::rejected(-4061, "Order's position side does not match"), "binanceRefused-4061"},
        {E::rate_limited(), "binanceRateLimited"},
        {E::unknown(), "binanceUnconfirmed"},
    };
    for (const auto& [e, want] : cases) EXPECT_EQ(code(e, "main"), want);
}

// ---- gathering --------------------------------------------------------

constexpr const char* kKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
constexpr const char* kSecret = "NhqMdurVZNhDcYAxH3XZu3Mcz5G0HFvS2l1XCnSvHtJF41MWplbaD0D1H7pFTf7v";
// Milliseconds in a day, to match the clock's unit.
constexpr uint64_t kDay = 86'400'000;

// Joins the real exchange, vault and foreign-fill objects to a fake Binance, all on one fake
// clock. A test sets up the fake, the vault and the plain fact fields, then calls run(). As built
// there is no vault file, so a test that needs a key calls create_vault() and then add_key().
class PreflightGather : public ::testing::Test {
  protected:
    PreflightGather() {
        // The fake knows this key from the start, even though no vault holds it yet. A signed
        // request then stands or falls with the secret that a test puts into the vault.
        fake.add_hmac_key(kKey, kSecret);
        fake.add_symbol({.symbol = "BTCUSDT"});
        fake.set_mark("BTCUSDT", 65'000);
    }
    exchange::ExchangeOptions options() {
        exchange::ExchangeOptions o;
        o.futures_base = fake.base_url();
        o.spot_base = fake.base_url();
        o.clock = &clock;
        // Waiting goes to the same fake as the time, so the exchange code does not depend on real
        // sleeping here.
        o.sleeper = &clock;
        o.binance_state = &state;
        o.rules = &rules;
        return o;
    }
    void create_vault() { ASSERT_TRUE(vault.create(vault_file(), "correct horse").ok()); }
    // Needs a vault that was created and is unlocked. A different secret produces requests whose
    // signature the fake does not accept.
    void add_key(std::string secret = kSecret, uint64_t age_days = 3) {
        vault::ExchangeCredential c;
        c.exchange_id = "binance";
        c.label = "main";
        c.api_key = SecretString(std::string_view(kKey));
        c.api_secret = SecretString(std::string_view(secret));
        c.permission = CredentialPermission::TradeOnly;
        // The age is turned into a stamp by counting back from now: 120 days give "120 d" in the
        // keySafety row. The arithmetic is unsigned, so the age must not reach back past 1970 on
        // the fake clock.
        c.added_at = static_cast<uint64_t>(clock.now_ms()) - age_days * kDay;
        // Rules out the IP finding, which leaves the age as the one thing that can make keySafety
        // warn in these tests.
        c.ip_restricted = true;
        ASSERT_TRUE(vault.add(vault_file(), std::move(c)).ok());
    }
    std::filesystem::path vault_file() const { return tmp / "vault.fenu"; }
    exchange::WatchStore where() { return {.store = store, .data_dir = data_dir, .clock = clock}; }
    // The callbacks capture the fixture and read its fields when called, so a test may change
    // bots, mirrors or sandbox after building this. The result must not outlive the fixture.
    // Binance is reported as not production, hence the testnet warning on its endpoint row.
    PreflightEnv env() {
        return PreflightEnv{
            .exchange = ex,
            .vault = vault,
            .foreign_fill = foreign_fill,
            .vault_path = [this]() -> Result<std::filesystem::path> { return vault_file(); },
            .bots = [this] { return bots; },
            .mirrors = [this] { return mirrors; },
            .mirror_owns_symbol = [](std::string_view s) { return s == "SOLUSDT"; },
            .binance_is_production = [] { return false; },
            .sandbox = [this] { return sandbox; },
            .clock = clock};
    }
    // For venues that are expected to work. An error is recorded as a test failure and an empty
    // result is returned, so the failed result is not dereferenced; tests of refusals call
    // live_preflight directly.
    Preflight run(std::string_view venue = "binance") {
        auto r = live_preflight(env(), venue);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? *r : Preflight{};
    }

    fakes::TempDir tmp;
    fakes::FakeClock clock;
    fakes::FakeBinance fake{clock};
    binance::BinanceState state;
    binance::RulesCache rules{clock};
    // Must stay below the clock, fake, state and rules. Members are built in the order of their
    // declaration, and options() hands out the fake's address and pointers to the other three.
    exchange::ExchangeManager ex{options()};
    MemorySecretStore secrets;
    // Keeps references to the secrets and the clock, so both have to be declared above it and are
    // destroyed after it.
    vault::VaultManager vault{vault::VaultOptions{
        .secrets = secrets, .clock = clock, .default_kdf = vault::KdfParams{8192, 1, 1}}};
    exchange::ForeignFillManager foreign_fill;
    DataDir data_dir{tmp.path()};
    store::StoreManager store{clock};
    BotFacts bots;
    MirrorCounts mirrors;
    bool sandbox = false;
};

TEST_F(PreflightGather, WithoutAVaultNothingIsSignedAndTheKeyRowsAskForAKey) {
    const auto p = run();
    EXPECT_EQ(p.venue, "binance");
    EXPECT_EQ(*find(p.checks, "foreignTrades"),
              (Check{"foreignTrades", "warn", S{"watchOff"}, S{}}));
    EXPECT_EQ(p.checked_at_ms, static_cast<uint64_t>(clock.now_ms()));
    EXPECT_EQ(*find(p.checks, "key"), (Check{"key", "fail", S{"noVault"}, S{}}));
    EXPECT_EQ(find(p.checks, "account")->code, S{"needsKey"});
    EXPECT_FALSE(find(p.checks, "positions"));
    // The offset is there although no key is, so the server time is read by a request that needs
    // no signature.
    EXPECT_EQ(*find(p.checks, "clock"), (Check{"clock", "ok", S{}, S{"0 ms"}}));
    EXPECT_EQ(fake.accepted_signed(), 0u);
    EXPECT_EQ(p.overall, "fail");

    // The same missing key now has another reason: the vault file exists but is locked, so the
    // code changes from noVault to vaultLocked.
    create_vault();
    vault.lock();
    EXPECT_EQ(find(run().checks, "key")->code, S{"vaultLocked"});
}

TEST_F(PreflightGather, AnUnlockedKeyReadsTheAccountAndPositionModeWithoutSendingAnOrder) {
    create_vault();
    add_key(kSecret, 120);
    // 50 lies below the minimum of 60, so the account row warns with lowBalance.
    fake.set_wallet(50);
    fake.set_dual_side(true);
    // Beyond the allowed 1000 ms. The fake server runs ahead of the local clock, which makes the
    // offset positive.
    fake.set_skew_ms(1'500);
    // Of the three positions, BTCUSDT is claimed through live_position_symbols and SOLUSDT through
    // mirror_owns_symbol. ETHUSDT is left as foreign, and its negative size does not keep it off
    // the list.
    fake.set_position("BTCUSDT", 0.01, 65'000);  // held live by a bot
    fake.set_position("ETHUSDT", -1, 3'000);     // a paper bot's symbol only
    fake.set_position("SOLUSDT", 3, 150);        // a live mirror's
    bots = BotFacts{.live_signal_bots = 2,
                    .daily_stop_tripped = true,
                    .live_position_symbols = {"BTCUSDT"},
                    .btc_regime = 1};
    mirrors = MirrorCounts{.live = 1, .halted = 0};
    ASSERT_TRUE(foreign_fill.set_enabled(where(), true).ok());
    exchange::ScanResult found;
    // Two XRPUSDT fills in a row and one ADAUSDT fill give "XRPUSDT, ADAUSDT": the repeat next to
    // its twin is dropped.
    found.fills = {{.symbol = "XRPUSDT", .tradeId = 1},
                   {.symbol = "XRPUSDT", .tradeId = 2},
                   {.symbol = "ADAUSDT", .tradeId = 3}};
    // The value from pass_start() has to be given back to pass_end(), so the start belongs
    // directly before the end. The watch was switched on first; without it the row would not come
    // from an active watch.
    foreign_fill.pass_end(where(), foreign_fill.pass_start().second, 1, found);

    const auto p = run();
    EXPECT_EQ(*find(p.checks, "key"), (Check{"key", "ok", S{}, S{}}));
    EXPECT_EQ(*find(p.checks, "keySafety"), (Check{"keySafety", "warn", S{"keyOld"}, S{"120 d"}}));
    EXPECT_EQ(*find(p.checks, "clock"), (Check{"clock", "warn", S{"clockDrift"}, S{"+1500 ms"}}));
    EXPECT_EQ(find(p.checks, "account")->verdict, "warn");
    EXPECT_EQ(find(p.checks, "account")->code, S{"lowBalance"});
    EXPECT_EQ(*find(p.checks, "positionMode"),
              (Check{"positionMode", "fail", S{"hedgeMode"}, S{}}));
    EXPECT_EQ(*find(p.checks, "positions"),
              (Check{"positions", "warn", S{"foreignPositions"}, S{"ETHUSDT"}}));
    EXPECT_EQ(*find(p.checks, "killSwitch"), (Check{"killSwitch", "fail", S{"tripped"}, S{}}));
    EXPECT_EQ(*find(p.checks, "btcRegime"), (Check{"btcRegime", "warn", S{"break"}, S{}}));
    EXPECT_EQ(*find(p.checks, "liveBots"), (Check{"liveBots", "ok", S{}, S{"2 + 1"}}));
    EXPECT_EQ(*find(p.checks, "endpoint"), (Check{"endpoint", "warn", S{"testnet"}, S{}}));
    EXPECT_EQ(*find(p.checks, "foreignTrades"),
              (Check{"foreignTrades", "fail", S{"foreignTrades"}, S{"XRPUSDT, ADAUSDT"}}));
    // The request count is checked beside the order list, so that an order which was sent but
    // turned down would show as well.
    EXPECT_EQ(fake.order_ids().size(), 0u);
    EXPECT_EQ(fake.http().count("POST", "/fapi/v1/order"), 0u);
}

TEST_F(PreflightGather, ARejectedKeyAndARefusedReadBecomeTheirChecksCodes) {
    create_vault();
    add_key("not-the-secret");
    const auto rejected = run();
    EXPECT_EQ(find(rejected.checks, "account")->verdict, "fail");
    // rfind with position 0 tests for a prefix. The detail after the label comes from the fake's
    // answer and is left open.
    EXPECT_EQ(find(rejected.checks, "account")->code->rfind("binanceKeyRejected|key \"main\"", 0),
              0u)
        << *find(rejected.checks, "account")->code;
    // The foreign positions depend on the account read, so when that fails their row is left out
    // instead of claiming that there are none.
    EXPECT_FALSE(find(rejected.checks, "positions"));

    // The bad credential has the same exchange and label, so it is taken out before the good one
    // goes in under that name.
    ASSERT_TRUE(vault.remove(vault_file(), "binance", "main").ok());
    add_key();
    fake.refuse_next("GET", "/fapi/v2/account", 400, R"({"code":-4164,"msg":"no"})");
    const auto refused = run();
    EXPECT_EQ(find(refused.checks, "account")->code, S{"binanceRefused-4164"});
    // One refused read does not stop the others: the account row carries -4164 while the position
    // mode is still read and found to be one-way.
    EXPECT_EQ(find(refused.checks, "positionMode")->code, S{"oneWay"});
}

TEST_F(PreflightGather, AClockThatNeverSynchronisedIsUnreachableAndAnUnsupportedVenueReadsNothing) {
    // Without the server time there is no offset to judge, so the row fails as unreachable instead
    // of showing a drift.
    fake.refuse_next("GET", "/fapi/v1/time", 503, "down");
    EXPECT_EQ(*find(run().checks, "clock"), (Check{"clock", "fail", S{"unreachable"}, S{}}));

    // Venue names are matched exactly. Neither the capital letter nor the leading blank is tidied
    // up.
    for (const char* venue : {"kraken", "Binance", " binance"}) {
        auto r = live_preflight(env(), venue);
        ASSERT_FALSE(r.ok()) << venue;
        EXPECT_EQ(r.error(), "venueUnsupported");
    }
    // The single request is the one from the first run, so the three refused venues returned
    // before asking Binance for anything.
    EXPECT_EQ(fake.http().count("GET", "/fapi/v1/time"), 1u);
}

TEST_F(PreflightGather, AUnifiedVenueIsProductionExactlyWithoutTheSandboxAndHasNoForeignTradesRow) {
    sandbox = false;
    auto p = run("okx");
    // The environment says that Binance is not production, yet this row says production: for a
    // unified venue the sandbox setting decides instead.
    EXPECT_EQ(*find(p.checks, "endpoint"), (Check{"endpoint", "ok", S{"production"}, S{}}));
    EXPECT_EQ(find(p.checks, "venue")->verdict, "fail");
    EXPECT_FALSE(find(p.checks, "foreignTrades"));
    sandbox = true;
    // A new run is needed, since a result is a finished record; the callback then reads the
    // changed sandbox field.
    p = run("okx");
    EXPECT_EQ(find(p.checks, "endpoint")->code, S{"testnet"});
    EXPECT_EQ(find(p.checks, "venue")->verdict, "warn");
}

TEST_F(PreflightGather, TheCommandDefaultsToBinance) {
    SerialLane lane{"test-commands"};
    // Declared after the lane it is given, so that it is destroyed first.
    cmd::Registry registry(command_table(), lane);
    register_preflight_commands(registry, env());
    auto r = registry.call("live_preflight", Json::object());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["venue"], "binance");
    // Fields without content appear as null in the JSON rather than being dropped. The endpoint is
    // the first row, as in the fixed order tested above.
    EXPECT_EQ((*r)["checks"][0],
              Json::parse(R"({"id":"endpoint","verdict":"warn","code":"testnet","value":null})"));
    // An explicit null has to mean the same as a missing argument; both select Binance. An unknown
    // name is refused and does not fall back to the default.
    r = registry.call("live_preflight", Json{{"venue", nullptr}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["venue"], "binance");
    EXPECT_EQ(registry.call("live_preflight", Json{{"venue", "ftx"}}).error(), "venueUnsupported");
}

}  // namespace
}  // namespace vorlo::app::preflight
