/*
 * Checks the digest helpers against known vectors, and that the Base64 decoder accepts only the
 * canonical form.
 */
#include <gtest/gtest.h>

#include "platform/crypto.h"

using namespace vorlo::crypto;

TEST(Crypto, DigestsMatchKnownVectors) {
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test case 2.
    EXPECT_EQ(hmac_sha256_hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Crypto, Base64IsStrict) {
    EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
    EXPECT_EQ(base64_decode_strict("Zm9vYg==").value(), "foob");
    EXPECT_EQ(base64_decode_strict("Zm9vYmE=").value(), "fooba");
    EXPECT_EQ(base64_decode_strict("").value(), "");
    // In order: leftover bits that are not zero (twice), missing padding, a space, padding too
    // early, data after padding, and the URL alphabet.
    for (const char* bad :
         {"Zm9vYh==", "Zm9vYmF=", "Zm9vYg", "Zm9v Yg==", "Zm=vYg==", "Zm9vYg=A", "Zm9v-g=="})
        EXPECT_FALSE(base64_decode_strict(bad)) << bad;
}
