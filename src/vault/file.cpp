#include "vault/file.h"

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/json_reader.h"

namespace vorlo::vault {

Status read_json(const json::Ctx& c, const json::Value& v, KdfParams& k) {
    json::ObjectReader rd(c, v, "KdfParams");
    rd.req("mCost", k.m_cost).req("tCost", k.t_cost).req("pCost", k.p_cost);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, VaultFile& f) {
    json::ObjectReader rd(c, v, "VaultFile");
    rd.req("version", f.version)
        .req("kdf", f.kdf)
        .req("nonce", f.nonce)
        .req("ciphertext", f.ciphertext)
        .opt("saltCheck", f.salt_check);
    return rd.finish();
}

Result<VaultFile> parse_vault_file(std::string_view text) {
    auto r = json::read_text<VaultFile>(text, 16);
    if (!r) return Err{"vaultFileCorrupt|file"};
    return std::move(r).value();
}

std::string write_vault_file(const VaultFile& f) {
    Json j = Json::object();
    j["version"] = f.version;
    j["kdf"] = Json::object();
    j["kdf"]["mCost"] = f.kdf.m_cost;
    j["kdf"]["tCost"] = f.kdf.t_cost;
    j["kdf"]["pCost"] = f.kdf.p_cost;
    j["nonce"] = f.nonce;
    j["ciphertext"] = f.ciphertext;
    if (f.salt_check) j["saltCheck"] = *f.salt_check;
    return j.dump(2);
}

Result<SecretString> find_salt(SecretStore& secrets, std::string_view service) {
    Lookup l = secrets.lookup(service, keychain::kVaultSalt);
    if (l.is_found()) return SecretString::take(l.secret);
    if (l.is_not_found()) return Err{"keychainSaltMissing"};
    return Err{"keychainReadFailed"};
}

Result<SecretString> find_salt_bytes(SecretStore& secrets, std::string_view service) {
    VORLO_ASSIGN_OR_RETURN(auto text, find_salt(secrets, service));
    auto raw = vorlo::crypto::base64_decode_strict(text.view());
    if (!raw) return Err{"vaultFileCorrupt|salt"};
    return SecretString::take(*raw);
}

Status persist(const std::filesystem::path& path, const SecretString& key, const KdfParams& kdf,
               const std::vector<ExchangeCredential>& list,
               const std::optional<std::string>& salt_check, Random& random) {
    VORLO_ASSIGN_OR_RETURN(auto plain, write_credentials(list));
    auto sealed = crypto::seal(key, plain.view(), random);
    plain.clear();
    if (!sealed) return Err{sealed.error()};
    VaultFile f;
    f.kdf = kdf;
    f.nonce = vorlo::crypto::base64_encode(sealed->nonce);
    f.ciphertext = vorlo::crypto::base64_encode(sealed->ciphertext);
    f.salt_check = salt_check;
    std::string text;
    try {
        text = write_vault_file(f);
    } catch (const std::exception&) {
        return Err{"vaultSerializeFailed"};
    }
    if (!files::write_private_atomic(path, text)) return Err{"vaultWriteFailed"};
    return {};
}

Result<Opened> open_vault(const std::filesystem::path& path, std::string_view password,
                          SecretStore& secrets, std::string_view service, Random& random) {
    auto text = files::read_file(path);
    if (!text) return Err{"vaultFileUnreadable"};
    VORLO_ASSIGN_OR_RETURN(auto file, parse_vault_file(*text));
    auto found = find_salt_bytes(secrets, service);
    if (!found) return Err{found.error()};
    SecretString salt = std::move(found).value();
    std::string check = crypto::salt_check(salt.view());
    if (file.salt_check && file.salt_check != check) return Err{"vaultSaltMismatch"};
    auto key = crypto::derive_key(password, salt.view(), file.kdf);
    if (!key) return Err{key.error()};
    auto nonce = vorlo::crypto::base64_decode_strict(file.nonce);
    if (!nonce) return Err{"vaultFileCorrupt|nonce"};
    auto ciphertext = vorlo::crypto::base64_decode_strict(file.ciphertext);
    if (!ciphertext) return Err{"vaultFileCorrupt|ciphertext"};
    auto plain = crypto::open(*key, *nonce, *ciphertext);
    if (!plain) return Err{plain.error()};
    auto list = read_credentials(plain->view());
    plain->clear();
    if (!list) return Err{"vaultFileCorrupt|contents"};
    Opened out{std::move(key).value(), std::move(list).value(), file.kdf, check};
    if (!file.salt_check) {
        // Older files carry no check; write it now. The open stands either way.
        (void)persist(path, out.key, out.kdf, out.credentials, out.salt_check, random);
    }
    return out;
}

bool salt_is_foreign(const std::filesystem::path& path, SecretStore& secrets,
                     std::string_view service) {
    auto text = files::read_file(path);
    if (!text) return false;
    auto file = parse_vault_file(*text);
    if (!file || !file->salt_check) return false;
    Lookup l = secrets.lookup(service, keychain::kVaultSalt);
    if (l.is_not_found()) return true;
    if (!l.is_found()) return false;
    SecretString salt_text = SecretString::take(l.secret);
    auto raw = vorlo::crypto::base64_decode_strict(salt_text.view());
    if (!raw) return false;
    SecretString salt = SecretString::take(*raw);
    return crypto::salt_check(salt.view()) != *file->salt_check;
}

}  // namespace vorlo::vault
