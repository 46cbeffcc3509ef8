#include <gtest/gtest.h>

#include "vault/model.h"

namespace vorlo::vault {
namespace {

constexpr uint64_t kDay = 86'400'000;

TEST(VaultModel, CredentialListRoundTripsThroughTheDocumentedText) {
    const std::string text =
        R"([{"exchangeId":"binance","label":"main","apiKey":"k1","apiSecret":"s\"1\n","permission":"tradeOnly",)"
        R"("addedAt":5},{"exchangeId":"binance","label":"ed","apiKey":"k2","apiSecret":"c2VlZA==",)"
        R"("passphrase":"pp\u00e9","permission":"unknown","addedAt":6,"updatedAt":7,"keyType":"ed25519",)"
        R"("exchangeCreatedAt":8,"ipRestricted":false}])";
    auto list = read_credentials(text);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    const auto& a = (*list)[0];
    EXPECT_EQ(a.api_secret.view(), "s\"1\n");
    EXPECT_EQ(a.key_type, KeyType::Hmac);
    EXPECT_FALSE(a.passphrase.has_value());
    const auto& b = (*list)[1];
    EXPECT_EQ(b.passphrase->view(), "pp\xc3\xa9");
    EXPECT_EQ(b.key_type, KeyType::Ed25519);
    EXPECT_EQ(b.ip_restricted, std::optional<bool>(false));
    auto written = write_credentials(*list);
    ASSERT_TRUE(written.ok());
    // The writer emits UTF-8 as is; the rest must be the same text.
    std::string expected = text;
    expected.replace(expected.find("\\u00e9"), 6, "\xc3\xa9");
    EXPECT_EQ(written->view(), expected);
    EXPECT_EQ(write_credentials({})->view(), "[]");
}

TEST(VaultModel, UnreadableListsAreRefused) {
    const char* base = R"({"exchangeId":"x","label":"l","apiKey":"k","apiSecret":"s","addedAt":1)";
    for (std::string bad : {
             std::string("[") + base + "}]",                                  // no permission
             std::string("[") + base + R"(,"permission":"readOnly"})" + "]",  // unknown variant
             std::string("[") + base + R"(,"permission":"unknown","keyType":"rsa"}])",
             std::string("[") + base + R"(,"permission":"unknown","label":"b"}])",  // duplicate
             std::string("[") + base + R"(,"permission":"unknown","addedAt":1.5}])",
             std::string("[") + base + R"(,"permission":"unknown"}] x)",
             std::string("{}"),
             std::string("[") + base + R"(,"permission":"unknown","apiKey":"\ud800"}])",
         })
        EXPECT_FALSE(read_credentials(bad).ok()) << bad;
    // Unknown keys of any shape are skipped.
    std::string ok =
        std::string("[") + base + R"(,"permission":"unknown","extra":{"a":[1,-2.5e3,null,true]}}])";
    EXPECT_TRUE(read_credentials(ok).ok());
}

TEST(VaultModel, MetaShowsSafetyAndHint) {
    ExchangeCredential c;
    c.exchange_id = "okx";
    c.label = "L";
    c.added_at = 1000;
    struct Row {
        std::optional<uint64_t> created, updated;
        uint64_t now;
        uint64_t days;
        AgeSource from;
        bool rotate;
    };
    for (const Row& r : std::vector<Row>{
             {std::nullopt, std::nullopt, 1000 + 91 * kDay, 91, AgeSource::Vault, true},
             {std::nullopt, std::nullopt, 1000 + 91 * kDay - 3'600'000, 90, AgeSource::Vault,
              false},
             {0, 2000, 2000 + kDay, 1, AgeSource::Vault, false},
             {5000, 2000, 4999, 0, AgeSource::Exchange, false},
         }) {
        c.exchange_created_at = r.created;
        c.updated_at = r.updated;
        auto s = key_safety(c, r.now);
        EXPECT_EQ(s.age_days, r.days);
        EXPECT_EQ(s.age_from, r.from);
        EXPECT_EQ(s.rotate, r.rotate);
    }
    EXPECT_EQ(api_key_hint(" abcde "), "…");
    EXPECT_EQ(api_key_hint("abcdef"), "a…f");
    EXPECT_EQ(api_key_hint("abcdefghijkl"), "ab…kl");
    EXPECT_EQ(api_key_hint(std::string(30, 'x') + "1234"), "xxxx…1234");

    c.api_key = SecretString(std::string_view("0123456789"));
    c.ip_restricted = false;
    c.exchange_created_at.reset();
    c.updated_at.reset();
    Json j = c.to_meta(1000);
    EXPECT_EQ(
        j.dump(),
        R"({"exchangeId":"okx","label":"L","permission":"unknown","hasPassphrase":false,"addedAt":1000,)"
        R"("updatedAt":null,"inUse":false,"keyType":"hmac","exchangeCreatedAt":null,"ipRestricted":false,)"
        R"("safety":{"noIpRestriction":true,"ageDays":0,"ageFrom":"vault","rotate":false},"apiKeyHint":"0…9"})");
    EXPECT_EQ(
        Json(c.reveal()).dump(),
        R"({"exchangeId":"okx","label":"L","apiKey":"0123456789","apiSecret":"","passphrase":null,"keyType":"hmac"})");
    EXPECT_EQ(Json(VaultStatus{VaultState::Locked, 0, 30}).dump(),
              R"({"state":"locked","credentialCount":0,"idleTimeoutMinutes":30})");
}

}  // namespace
}  // namespace vorlo::vault
