#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "fakes/fake_clock.h"
#include "fakes/temp_dir.h"
#include "platform/keychain.h"
#include "vault/manager.h"

namespace vorlo::vault::testing {

// The lowest parameters the vault accepts, so derivations are quick.
inline constexpr KdfParams kFastKdf{8192, 1, 1};
inline constexpr const char* kService = "test.vorlo.vault";
inline constexpr const char* kPassword = "correct horse";

inline ExchangeCredential make_cred(std::string exchange, std::string label,
                                    std::string secret = "s3cr3t") {
    ExchangeCredential c;
    c.exchange_id = std::move(exchange);
    c.label = std::move(label);
    c.api_key = SecretString(std::string_view("AKIAKEY1234567890"));
    c.api_secret = SecretString(std::string_view(secret));
    c.permission = CredentialPermission::TradeOnly;
    c.added_at = 1'700'000'000'000;
    return c;
}

class VaultFixture {
  public:
    VaultFixture() { vault = make_manager(); }

    std::unique_ptr<VaultManager> make_manager() {
        return std::make_unique<VaultManager>(VaultOptions{.secrets = secrets,
                                                           .clock = clock,
                                                           .default_kdf = kFastKdf,
                                                           .idle_budget = std::chrono::minutes(5),
                                                           .service = kService});
    }
    std::string salt_text() { return secrets.lookup(kService, keychain::kVaultSalt).secret; }

    fakes::TempDir dir;
    std::filesystem::path path = dir / "vault.fenu";
    MemorySecretStore secrets;
    fakes::FakeClock clock;
    std::unique_ptr<VaultManager> vault;
};

}  // namespace vorlo::vault::testing
