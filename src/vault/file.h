#pragma once
// The vault file `vault.fenu`: its JSON form, the save (`persist`), the open
// used by unlocking, the keychain salt and the foreign-salt test.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keychain.h"
#include "platform/result.h"
#include "platform/secret_string.h"
#include "vault/crypto.h"
#include "vault/model.h"

namespace vorlo::vault {

inline constexpr std::string_view kVaultFileName = "vault.fenu";

struct VaultFile {
    uint32_t version = 1;
    KdfParams kdf;
    std::string nonce;       // Base64
    std::string ciphertext;  // Base64
    std::optional<std::string> salt_check;
};

// "vaultFileCorrupt|file" for anything but a valid file.
Result<VaultFile> parse_vault_file(std::string_view text);
// Pretty-printed with a two-space indent, no final line break.
std::string write_vault_file(const VaultFile& f);

// The keychain salt text; "keychainSaltMissing" or "keychainReadFailed".
Result<SecretString> find_salt(SecretStore& secrets, std::string_view service);
// The same, decoded to the raw salt; "vaultFileCorrupt|salt" when the text
// is not Base64.
Result<SecretString> find_salt_bytes(SecretStore& secrets, std::string_view service);

// Seals the list under the key and replaces the file whole.
Status persist(const std::filesystem::path& path, const SecretString& key, const KdfParams& kdf,
               const std::vector<ExchangeCredential>& list,
               const std::optional<std::string>& salt_check, Random& random);

// A successful open: what the unlocked session keeps.
struct Opened {
    SecretString key;
    std::vector<ExchangeCredential> credentials;
    KdfParams kdf;
    std::string salt_check;
};

// The whole open procedure, the salt-check upgrade write of a file that has
// none included. The caller holds the vault-file lock.
Result<Opened> open_vault(const std::filesystem::path& path, std::string_view password,
                          SecretStore& secrets, std::string_view service, Random& random);

// True only when the file reads, carries a salt check, and the keychain
// either has no salt or one whose check differs.
bool salt_is_foreign(const std::filesystem::path& path, SecretStore& secrets,
                     std::string_view service);

}  // namespace vorlo::vault
