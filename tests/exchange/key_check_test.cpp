#include <gtest/gtest.h>

#include "binance_fixture.h"
#include "exchange/keycheck/key_check.h"
#include "fakes/fake_venues.h"
#include "lib/command_table.h"
#include "platform/runtime.h"
#include "vault/commands.h"
#include "vault/vault_fixture.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;
using vorlo::exchange::ExchangeKeyChecker;
using vorlo::exchange::KeyPermissions;
using vorlo::exchange::VenueKeyError;
using vorlo::vault::KeyCheckOutcome;

namespace {

vault::ExchangeCredential cred(std::string exchange, std::string secret = kSecret,
                               vault::KeyType type = vault::KeyType::Hmac) {
    vault::ExchangeCredential c;
    c.exchange_id = std::move(exchange);
    c.label = "main";
    c.api_key = SecretString(std::string_view(kKey));
    c.api_secret = SecretString(std::string_view(secret));
    c.key_type = type;
    return c;
}

std::string text(const KeyCheckOutcome& o) {
    switch (o.kind) {
        case KeyCheckOutcome::Kind::Passed:
            return "passed";
        case KeyCheckOutcome::Kind::Refused:
            return "refused " + o.code;
        case KeyCheckOutcome::Kind::Failed:
            return "failed " + o.code;
    }
    return {};
}

class BinanceKeyCheck : public BinanceFixture {
  protected:
    BinanceHttp production() {
        auto b = bases();
        b.production = true;
        return BinanceHttp(client, b, clock, state, rules);
    }
    fakes::FakeVenues venues;
};

}  // namespace

TEST(BinanceKeyVerdicts, OrderOfTheChecks) {
    EXPECT_EQ(text(exchange::judge_binance({false, true, true, {}, {}})), "refused keyNoFutures");
    EXPECT_EQ(text(exchange::judge_binance({true, true, true, {}, {}})),
              "refused keyWithdrawEnabled");
    EXPECT_EQ(text(exchange::judge_binance({true, false, true, {}, {}})),
              "refused keyTransferEnabled");
    auto ok = exchange::judge_binance({true, false, false, true, 1623840271000});
    EXPECT_EQ(text(ok), "passed");
    EXPECT_EQ(ok.facts.permission, vault::CredentialPermission::TradeOnly);
    EXPECT_EQ(ok.facts.exchange_created_at, 1623840271000u);
    EXPECT_EQ(ok.facts.ip_restricted, true);

    EXPECT_EQ(text(exchange::judge_venue({false, true, false})), "refused keyWithdrawEnabled");
    EXPECT_EQ(text(exchange::judge_venue({true, true, true})), "refused keyWithdrawEnabled");
    EXPECT_EQ(text(exchange::judge_venue({true, false, true})), "refused keyTransferEnabled");
    EXPECT_EQ(text(exchange::judge_venue({false, false, false})), "refused keyNoFutures");
    auto v = exchange::judge_venue({true, false, false});
    EXPECT_EQ(text(v), "passed");
    EXPECT_EQ(v.facts.exchange_created_at, std::nullopt);
    EXPECT_EQ(v.facts.ip_restricted, std::nullopt);
}

TEST_F(BinanceKeyCheck, ProductionKeysAreJudgedByTheirRestrictions) {
    auto prod = production();
    ExchangeKeyChecker checker(prod, &venues);
    auto passed = checker.check_key(cred("binance"));
    ASSERT_EQ(text(passed), "passed");
    EXPECT_EQ(passed.facts.exchange_created_at, 1623840271000u);
    EXPECT_EQ(passed.facts.ip_restricted, false);

    fake.set_restrictions(Json::parse(
        R"({"enableWithdrawals":true,"enableInternalTransfer":false,"permitsUniversalTransfer":false,"enableFutures":false})"));
    EXPECT_EQ(text(checker.check_key(cred("binance"))), "refused keyNoFutures");
    fake.set_restrictions(Json::parse(
        R"({"enableWithdrawals":false,"enableInternalTransfer":false,"permitsUniversalTransfer":false,"createTime":0})"));
    auto no_time = checker.check_key(cred("binance"));
    EXPECT_EQ(text(no_time), "passed");
    EXPECT_EQ(no_time.facts.exchange_created_at, std::nullopt);
    EXPECT_EQ(no_time.facts.ip_restricted, std::nullopt);

    struct Case {
        int status;
        const char* body;
        const char* want;
    } cases[] = {
        {400, R"({"code":-1021,"msg":"Timestamp"})", "failed keyCheckUnavailable"},
        {429, "", "failed keyCheckUnavailable"},
        {418, "", "failed keyCheckUnavailable"},
        {502, "", "failed keyCheckUnavailable"},
        {401, "not json", "failed keyRejected|HTTP 401"},
        {401, R"({"code":-2015,"msg":"Invalid API-key, IP, or permissions for action."})",
         "failed keyRejected|-2015: Invalid API-key, IP, or permissions for action."},
    };
    for (const auto& c : cases) {
        fake.http().enqueue("GET", "/sapi/v1/account/apiRestrictions",
                            {.status = c.status, .body = c.body});
        EXPECT_EQ(text(checker.check_key(cred("binance"))), c.want) << c.status << " " << c.body;
    }
    // A wrong secret is refused by the exchange's signature check.
    EXPECT_EQ(text(checker.check_key(cred("binance", "wrong"))),
              "failed keyRejected|-1022: Signature for this request is not valid.");
    EXPECT_EQ(venues.count("key_permissions"), 0u);
}

TEST_F(BinanceKeyCheck, TestNetworkKeysPassOnAReadableAccount) {
    ExchangeKeyChecker checker(bn, &venues);
    auto r = checker.check_key(cred("binance"));
    ASSERT_EQ(text(r), "passed");
    EXPECT_EQ(r.facts.exchange_created_at, std::nullopt);
    EXPECT_EQ(r.facts.ip_restricted, std::nullopt);
    EXPECT_EQ(fake.http().count("GET", "/sapi/v1/account/apiRestrictions"), 0u);

    // Ed25519 keys sign with their seed; an unreadable seed is a rejected key.
    const char* seed = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
    fake.add_ed25519_key(kKey, seed);
    EXPECT_EQ(text(checker.check_key(cred("binance", seed, vault::KeyType::Ed25519))), "passed");
    EXPECT_EQ(text(checker.check_key(
                  cred("binance", "-----BEGIN PRIVATE KEY-----", vault::KeyType::Ed25519))),
              "failed keyRejected|Ed25519 private key unreadable");
}

TEST_F(BinanceKeyCheck, OtherExchanges) {
    ExchangeKeyChecker checker(bn, &venues);
    EXPECT_EQ(text(checker.check_key(cred("kraken"))), "failed keyExchangeUnverified|kraken");
    EXPECT_EQ(text(checker.check_key(cred("Binance"))), "failed keyExchangeUnverified|Binance");
    EXPECT_EQ(text(checker.check_key(cred("bybit", "-----BEGIN PRIVATE KEY-----\nabc"))),
              "failed keyRsaUnsupported");
    EXPECT_EQ(venues.count("key_permissions"), 0u);
    EXPECT_EQ(text(checker.check_key(cred("bybit"))), "passed");
    venues.next_permissions = KeyPermissions{false, true, false};
    EXPECT_EQ(text(checker.check_key(cred("okx"))), "refused keyWithdrawEnabled");
    venues.next_permissions = VenueKeyError{true, "AuthenticationError: invalid api key"};
    EXPECT_EQ(text(checker.check_key(cred("gate"))),
              "failed keyRejected|AuthenticationError: invalid api key");
    venues.next_permissions = VenueKeyError{false, "NetworkError: timeout"};
    EXPECT_EQ(text(checker.check_key(cred("woo"))), "failed keyCheckUnavailable");
    EXPECT_EQ(fake.http().requests().size(), 0u);

    ExchangeKeyChecker without_venues(bn, nullptr);
    EXPECT_EQ(text(without_venues.check_key(cred("deribit"))), "failed keyCheckUnavailable");
}

// The vault's own commands with this checker plugged in.
class BinanceKeyCheckCommands : public BinanceKeyCheck, public vault::testing::VaultFixture {
  protected:
    BinanceKeyCheckCommands() : activity(meta, BinanceKeyCheck::clock), checker(prod, &venues) {
        vault::register_vault_commands(registry,
                                       vault::VaultCommandEnv{.vault = *vault,
                                                              .activity = activity,
                                                              .store = meta,
                                                              .events = events,
                                                              .live = live,
                                                              .data_dir = data_dir,
                                                              .clock = BinanceKeyCheck::clock,
                                                              .key_checker = &checker});
        EXPECT_TRUE(registry.call("vault_create", {{"password", vault::testing::kPassword}}).ok());
    }
    std::string call(std::string_view name, const Json& args) {
        auto r = registry.call(name, args);
        return r ? r->dump() : r.error();
    }
    Json input(const char* secret = kSecret) {
        return {{"input",
                 {{"exchangeId", "binance"},
                  {"label", "  main  "},
                  {"apiKey", kKey},
                  {"apiSecret", secret}}}};
    }

    vault::MemoryMetaStore meta;
    vault::ActivityLog activity;
    RecordingEvents events;
    vault::NoLiveExposure live;
    const DataDir data_dir{dir.path()};
    BinanceHttp prod = production();
    ExchangeKeyChecker checker;
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
};

TEST_F(BinanceKeyCheckCommands, AddReplaceAndRecheckAskBinance) {
    EXPECT_EQ(call("vault_add_credential", input("wrong")),
              "keyRejected|-1022: Signature for this request is not valid.");
    auto added = call("vault_add_credential", input());
    ASSERT_EQ(added.front(), '[') << added;
    auto list = Json::parse(added);
    EXPECT_EQ(list[0]["label"], "main");
    EXPECT_EQ(list[0]["permission"], "tradeOnly");
    EXPECT_EQ(list[0]["exchangeCreatedAt"], 1623840271000u);

    fake.set_restrictions(Json::parse(
        R"({"enableWithdrawals":true,"enableInternalTransfer":false,"permitsUniversalTransfer":false})"));
    EXPECT_EQ(call("vault_recheck_credential", {{"exchangeId", "binance"}, {"label", "main"}}),
              "keyWithdrawEnabled");
    EXPECT_EQ(vault->credential("binance")->permission, vault::CredentialPermission::Unknown);

    fake.http().enqueue("GET", "/sapi/v1/account/apiRestrictions", {.status = 503, .body = ""});
    EXPECT_EQ(call("vault_replace_credential", input()), "keyCheckUnavailable");
    EXPECT_EQ(vault->credential("binance")->permission, vault::CredentialPermission::Unknown);
}
