/*
 * Checks the vault's file from the outside: its shape on disk, the code a damaged form gives when
 * opened, and what a save or an open writes back. SetUp leaves a locked vault with one key, and
 * the tests then edit the JSON, seal contents of their own or change the keychain's salt before
 * they call unlock. The password, the salt in the keychain and the file have to agree for an open
 * to succeed, so the failure cases mostly disturb one of them at a time and expect a code that
 * points to it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/crypto.h"
#include "platform/files.h"
#include "vault/file.h"
#include "vault_fixture.h"

namespace vorlo::vault {
namespace {

using testing::kFastKdf;
using testing::kPassword;
using testing::kService;

class VaultFileTest : public ::testing::Test, public testing::VaultFixture {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vault->create(path, kPassword).ok());
        ASSERT_TRUE(vault->add(path, testing::make_cred("binance", "main")).ok());
        vault->lock();
    }
    Json file_json() { return Json::parse(*files::read_file(path)); }
    void write_json(const Json& j) {
        ASSERT_TRUE(files::write_private_atomic(path, j.dump(2)).ok());
    }
    std::string unlock_code(std::string_view password = kPassword) {
        auto st = vault->unlock(path, password);
        return st.ok() ? "ok" : st.error();
    }
    SecretString salt() { return SecretString(*vorlo::crypto::base64_decode_strict(salt_text())); }
};

TEST_F(VaultFileTest, FileHasTheDocumentedShape) {
    std::string text = *files::read_file(path);
    EXPECT_NE(text.back(), '\n');
    Json j = Json::parse(text);
    std::vector<std::string> keys;
    for (auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "kdf", "nonce", "ciphertext", "saltCheck"}));
    EXPECT_EQ(j["version"], 1);
    EXPECT_EQ(j["kdf"].dump(), R"({"mCost":8192,"tCost":1,"pCost":1})");
    // The nonce is 12 bytes once decoded, while saltCheck below is 12 characters of text as it
    // stands.
    EXPECT_EQ(vorlo::crypto::base64_decode_strict(j["nonce"].get<std::string>())->size(), 12u);
    EXPECT_EQ(j["saltCheck"].get<std::string>().size(), 12u);
    EXPECT_EQ(j["saltCheck"], crypto::salt_check(salt().view()));
    EXPECT_EQ(text.substr(0, 17), "{\n  \"version\": 1,");
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(VaultFileTest, EachOpenFailureHasItsOwnCode) {
    Json good = file_json();
    std::string orig_salt = salt_text();
    // One fault to plant: "edit" changes the JSON, then "keychain" runs, then the vault is opened
    // with "password". Left at their defaults, the last two mean an untouched keychain and the
    // right password.
    struct Case {
        const char* name;
        std::function<void(Json&)> edit;  // null: file removed
        std::string expected;
        std::function<void()> keychain = {};
        std::string password = kPassword;
    };
    // The limits are tried from outside: mCost 8191 fails although the 8192 in the fixture's own
    // file opens, and tCost and pCost fail at 0 and at 17. Version 2 is no fault, but a version
    // given as text is. Without saltCheck another salt cannot be told from a wrong password, since
    // both lead to a wrong key.
    std::vector<Case> cases = {
        {"missing file", nullptr, "vaultFileUnreadable"},
        {"wrong password", [](Json&) {}, "vaultWrongPassword", {}, "wrong password"},
        {"no kdf", [](Json& j) { j.erase("kdf"); }, "vaultFileCorrupt|file"},
        {"version as text", [](Json& j) { j["version"] = "1"; }, "vaultFileCorrupt|file"},
        {"version 2 opens", [](Json& j) { j["version"] = 2; }, "ok"},
        {"mCost too high", [](Json& j) { j["kdf"]["mCost"] = 262145; }, "vaultHeaderOutOfRange"},
        {"mCost too low", [](Json& j) { j["kdf"]["mCost"] = 8191; }, "vaultHeaderOutOfRange"},
        {"tCost 0", [](Json& j) { j["kdf"]["tCost"] = 0; }, "vaultHeaderOutOfRange"},
        {"tCost 17", [](Json& j) { j["kdf"]["tCost"] = 17; }, "vaultHeaderOutOfRange"},
        {"pCost 0", [](Json& j) { j["kdf"]["pCost"] = 0; }, "vaultHeaderOutOfRange"},
        {"pCost 17", [](Json& j) { j["kdf"]["pCost"] = 17; }, "vaultHeaderOutOfRange"},
        {"nonce with trailing bits", [](Json& j) { j["nonce"] = "AAAAAAAAAAAAAAB="; },
         "vaultFileCorrupt|nonce"},
        {"nonce of 11 bytes",
         [](Json& j) { j["nonce"] = vorlo::crypto::base64_encode(std::string(11, 'n')); },
         "vaultFileCorrupt|nonce"},
        {"nonce of 13 bytes",
         [](Json& j) { j["nonce"] = vorlo::crypto::base64_encode(std::string(13, 'n')); },
         "vaultFileCorrupt|nonce"},
        {"ciphertext with trailing bits",
         [](Json& j) {
             std::string c = j["ciphertext"];
             // Make the last sextet before the padding carry unused bits.
             size_t pad = c.find('=');
             // The strict decoder refuses leftover bits that are not zero. With one "=" the last
             // letter has two such bits, with two it has four, and B (1) and C (2) set one of them
             // in either case. Without padding, "AAB=" replaces the last group: 18 bits for 16 of
             // data, ending in 01.
             if (pad == std::string::npos)
                 c = c.substr(0, c.size() - 4) + "AAB=";
             else
                 c[pad - 1] = c[pad - 1] == 'B' ? 'C' : 'B';
             j["ciphertext"] = c;
         },
         "vaultFileCorrupt|ciphertext"},
        {"salt missing", [](Json&) {}, "keychainSaltMissing",
         [this] { secrets.remove(kService, keychain::kVaultSalt); }},
        {"keychain unavailable", [](Json&) {}, "keychainReadFailed",
         [this] { secrets.set_unavailable(true); }},
        {"salt not Base64", [](Json&) {}, "vaultFileCorrupt|salt",
         [this] { (void)secrets.set(kService, keychain::kVaultSalt, "not base64!"); }},
        {"salt mismatch", [](Json&) {}, "vaultSaltMismatch",
         [this] {
             (void)secrets.set(kService, keychain::kVaultSalt,
                               vorlo::crypto::base64_encode("other salt 16 by"));
         }},
        {"other salt and no check", [](Json& j) { j.erase("saltCheck"); }, "vaultWrongPassword",
         [this] {
             (void)secrets.set(kService, keychain::kVaultSalt,
                               vorlo::crypto::base64_encode("other salt 16 by"));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = good;
        if (c.edit) {
            c.edit(j);
            write_json(j);
        } else {
            std::filesystem::remove(path);
        }
        if (c.keychain) c.keychain();
        EXPECT_EQ(unlock_code(c.password), c.expected);
        // Puts the state back for the next case. The keychain has to be available again before the
        // salt is set. The file needs no repair, because the next edit starts from "good" and
        // writes it whole.
        vault->lock();
        secrets.set_unavailable(false);
        ASSERT_TRUE(secrets.set(kService, keychain::kVaultSalt, orig_salt));
    }
    // Text faults of the file itself, among them what the JSON library alone
    // would take: comments, and bytes after a NUL (its lexer's end of input).
    std::string text = good.dump(2);
    // In order: cut short, trailing text, a list for an object, a second "nonce" key, bytes after
    // a NUL, a lone NUL, and comments in three places. The length 10 is given because the literal
    // starts with a NUL, where a C string would end.
    for (std::string bad : {text.substr(0, text.size() / 2), text + " x", std::string("[]"),
                            text.substr(0, text.size() - 1) + ",\"nonce\":\"AAAA\"}",
                            text + std::string("\0garbage{[", 10), text + std::string(1, '\0'),
                            "/* x */" + text, text + " // x", "{/**/" + text.substr(1)}) {
        ASSERT_TRUE(files::write_private_atomic(path, bad).ok());
        EXPECT_EQ(unlock_code(), "vaultFileCorrupt|file") << bad;
    }
}

TEST_F(VaultFileTest, AnyChangedByteOfTheSealedTextIsRefused) {
    auto key = crypto::derive_key(kPassword, salt().view(), kFastKdf);
    ASSERT_TRUE(key.ok());
    Json j = file_json();
    std::string nonce = *vorlo::crypto::base64_decode_strict(j["nonce"].get<std::string>());
    std::string ct = *vorlo::crypto::base64_decode_strict(j["ciphertext"].get<std::string>());
    // The unchanged text must open first, or the failures below would prove nothing.
    ASSERT_TRUE(crypto::open(*key, nonce, ct).ok());
    for (size_t i = 0; i < ct.size(); ++i) {
        std::string bad = ct;
        bad[i] ^= 0x01;
        EXPECT_EQ(crypto::open(*key, nonce, bad).error(), "vaultWrongPassword") << "byte " << i;
    }
    for (size_t i = 0; i < nonce.size(); ++i) {
        std::string bad = nonce;
        bad[i] ^= 0x80;
        EXPECT_EQ(crypto::open(*key, bad, ct).error(), "vaultWrongPassword") << "nonce byte " << i;
    }
    EXPECT_EQ(crypto::open(*key, nonce, ct.substr(0, ct.size() - 1)).error(), "vaultWrongPassword");
    // And through the whole open: one flipped byte in the middle of the file's text.
    std::string flipped = ct;
    // Flipped before encoding, so the Base64 stays valid and the refusal comes from opening the
    // seal and not from decoding.
    flipped[ct.size() / 2] ^= 0x40;
    j["ciphertext"] = vorlo::crypto::base64_encode(flipped);
    write_json(j);
    EXPECT_EQ(unlock_code(), "vaultWrongPassword");
}

TEST_F(VaultFileTest, UnreadableContentsUnderTheRightKey) {
    auto key = crypto::derive_key(kPassword, salt().view(), kFastKdf);
    // Sealed with the right key, so it decrypts, but its entry has just an exchangeId and cannot
    // be read as a credential. That gets a code of its own and not the wrong-password one.
    auto sealed = crypto::seal(*key, R"([{"exchangeId":"binance"}])", system_random());
    Json j = file_json();
    j["nonce"] = vorlo::crypto::base64_encode(sealed->nonce);
    j["ciphertext"] = vorlo::crypto::base64_encode(sealed->ciphertext);
    write_json(j);
    EXPECT_EQ(unlock_code(), "vaultFileCorrupt|contents");
}

TEST_F(VaultFileTest, FileWithoutSaltCheckOpensAndGainsOne) {
    Json j = file_json();
    std::string check = j["saltCheck"];
    j.erase("saltCheck");
    j["extra"] = "dropped at the next save";
    write_json(j);
    // Opening such a file also saves it: the check returns with the value it had, the unknown
    // field is gone and the nonce is new.
    ASSERT_EQ(unlock_code(), "ok");
    Json after = file_json();
    EXPECT_EQ(after["saltCheck"], check);
    EXPECT_FALSE(after.contains("extra"));
    EXPECT_NE(after["nonce"], j["nonce"]);
    EXPECT_EQ(vault->list()->size(), 1u);
}

TEST_F(VaultFileTest, StoredParametersWithSeveralLanesOpen) {
    // The parameters in the file decide how the key is derived, not the ones the fixture creates
    // vaults with. The two sets give different keys, so the open would fail with the wrong one,
    // and opening leaves the stored set as it is.
    const KdfParams lanes{8192, 2, 4};
    auto key = crypto::derive_key(kPassword, salt().view(), lanes);
    ASSERT_TRUE(key.ok());
    EXPECT_FALSE(crypto::same_key(*key, *crypto::derive_key(kPassword, salt().view(), kFastKdf)));
    std::vector<ExchangeCredential> list;
    list.push_back(testing::make_cred("okx", "lanes"));
    ASSERT_TRUE(
        persist(path, *key, lanes, list, crypto::salt_check(salt().view()), system_random()).ok());
    ASSERT_EQ(unlock_code(), "ok");
    EXPECT_EQ(vault->credential("okx")->label, "lanes");
    EXPECT_EQ(file_json()["kdf"].dump(), R"({"mCost":8192,"tCost":2,"pCost":4})");
}

TEST_F(VaultFileTest, EverySaveHasAFreshNonce) {
    ASSERT_EQ(unlock_code(), "ok");
    Json a = file_json();
    // Renaming to the same label is still a save, so nonce and ciphertext change although the
    // label does not.
    ASSERT_TRUE(vault->rename(path, "binance", "main", "main").ok());
    Json b = file_json();
    EXPECT_NE(a["nonce"], b["nonce"]);
    EXPECT_NE(a["ciphertext"], b["ciphertext"]);
}

TEST_F(VaultFileTest, ForeignSaltTest) {
    EXPECT_FALSE(vault->salt_is_foreign(path));
    // A missing or different salt counts as foreign when the file has a check to hold against it.
    // A salt that cannot be decoded or a keychain that cannot be read proves nothing, so the
    // answer is false. The same goes for a file without saltCheck, even with the salt gone.
    secrets.remove(kService, keychain::kVaultSalt);
    EXPECT_TRUE(vault->salt_is_foreign(path));
    ASSERT_TRUE(secrets.set(kService, keychain::kVaultSalt,
                            vorlo::crypto::base64_encode("other salt 16 by")));
    EXPECT_TRUE(vault->salt_is_foreign(path));
    ASSERT_TRUE(secrets.set(kService, keychain::kVaultSalt, "!!"));
    EXPECT_FALSE(vault->salt_is_foreign(path));
    secrets.set_unavailable(true);
    EXPECT_FALSE(vault->salt_is_foreign(path));
    secrets.set_unavailable(false);
    secrets.remove(kService, keychain::kVaultSalt);
    Json j = file_json();
    j.erase("saltCheck");
    write_json(j);
    EXPECT_FALSE(vault->salt_is_foreign(path));
}

}  // namespace
}  // namespace vorlo::vault
