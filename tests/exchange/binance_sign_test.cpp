#include <gtest/gtest.h>

#include "binance_fixture.h"
#include "exchange/providers/binance_sign.h"

using namespace vorlo;
using namespace vorlo::binance;
using namespace vorlo::binance::testing;

namespace {
// RFC 8032, section 7.1, test 1: the seed and the signature of the empty message.
constexpr const char* kRfcSeed = "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=";
constexpr const char* kRfcSig =
    "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc%2BbRr0lv18FlbviRlUUFDjnoQCw%3D%"
    "3D";
}  // namespace

TEST(BinanceSign, HmacMatchesTheWorkedExamplesOfBinancesDocumentation) {
    // USDⓈ-M futures documentation.
    auto fut = signature_param(
        BinanceSigner::hmac("2b5eb11e18796d12d88f13dc27dbbd02c2cc51ff7059765ed9821957d82bb4d9"),
        "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=1&price=9000&timeInForce=GTC&recvWindow=5000&"
        "timestamp=1591702613943");
    ASSERT_TRUE(fut);
    EXPECT_EQ(*fut, "3c661234138461fcc7a7d8746c6558c9842d4e10870d2ecbedf7777cad694af9");
    // Spot documentation.
    auto spot = signature_param(BinanceSigner::hmac(kSecret),
                                "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&"
                                "price=0.1&recvWindow=5000&timestamp=1499827319559");
    ASSERT_TRUE(spot);
    EXPECT_EQ(*spot, "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
    // An empty secret is a valid key, and the output is always 64 lower-case hex digits.
    auto empty = signature_param(BinanceSigner::hmac(""), "timestamp=1");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 64u);
    EXPECT_EQ(empty->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(BinanceSign, Ed25519MatchesRfc8032AndIsQuerySafe) {
    auto sig = signature_param(BinanceSigner::ed25519(kRfcSeed), "");
    ASSERT_TRUE(sig) << describe(sig.error());
    EXPECT_EQ(*sig, kRfcSig);
    auto again = signature_param(BinanceSigner::ed25519(std::string(kRfcSeed) + "\n"), "");
    EXPECT_EQ(*again, *sig);  // surrounding white space is allowed, signatures are deterministic

    auto q = signature_param(BinanceSigner::ed25519(kRfcSeed),
                             "symbol=BTCUSDT&timestamp=1700000000000&recvWindow=10000");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->find_first_of("+/="), std::string::npos);
    EXPECT_TRUE(q->ends_with("%3D%3D"));
}

TEST(BinanceSign, UnreadableEd25519KeysAreRejected) {
    const char* keys[] = {
        "-----BEGIN PRIVATE "
        "KEY-----\nMC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMRESMVpezJpGXA7rAMcrn9g\n-----END "
        "PRIVATE KEY-----",
        "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2CdYbGd7/1aYLqESvSS7CzEREnFaXsyaRlwO6wDHK5/"
        "YA==",                                         // 64 bytes
        "nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A",  // no padding
        "",
    };
    for (const char* k : keys) {
        auto r = signature_param(BinanceSigner::ed25519(k), "timestamp=1");
        ASSERT_FALSE(r) << k;
        EXPECT_EQ(r.error(),
                  BinanceKeyCheckError::invalid_credentials(0, "Ed25519 private key unreadable"));
    }
}

TEST_F(BinanceFixture, FakeAcceptsBothKindsOfSignatureAndRefusesWrongOnes) {
    fake.add_ed25519_key("edkey", kRfcSeed);
    auto ed = bn.signed_request(BinanceSigner::ed25519(kRfcSeed), "GET", "/fapi/v2/account",
                                "timestamp=1", "edkey");
    EXPECT_TRUE(ed) << describe(ed.error());
    EXPECT_TRUE(get_signed("/fapi/v2/account"));

    auto wrong = bn.signed_request(BinanceSigner::hmac("not the secret"), "GET", "/fapi/v2/account",
                                   "timestamp=1", kKey);
    EXPECT_EQ(wrong.error(), BinanceKeyCheckError::invalid_credentials(
                                 -1022, "Signature for this request is not valid."));
    auto unknown = bn.signed_request(signer(), "GET", "/fapi/v2/account", "timestamp=1", "nobody");
    EXPECT_EQ(unknown.error().kind, Kind::InvalidCredentials);
    EXPECT_EQ(unknown.error().code, -2015);

    // A key that cannot sign sends nothing at all.
    size_t before = fake.http().count("GET", "/fapi/v2/account");
    auto bad = bn.signed_request(BinanceSigner::ed25519("AAAA"), "GET", "/fapi/v2/account",
                                 "timestamp=1", "edkey");
    EXPECT_EQ(bad.error(),
              BinanceKeyCheckError::invalid_credentials(0, "Ed25519 private key unreadable"));
    EXPECT_EQ(fake.http().count("GET", "/fapi/v2/account"), before);
}
