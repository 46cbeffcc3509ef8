#include "vault/manager.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/text.h"
#include "vault/file.h"

namespace vorlo::vault {

namespace fs = std::filesystem;

Result<std::string> checked_label(std::string_view label) {
    std::string_view t = trim_ws(label);
    size_t n = codepoint_count(t);
    if (n == 0 || n > kMaxLabelChars) return Err{"credentialLabelInvalid|40"};
    return std::string(t);
}

namespace {

enum class OnDisk : uint8_t { Missing, File, Unreadable };

// What stands at the vault's name, as unlock will find it: nothing, a file
// that reads, or something no unlock can read (a link to nowhere or in a
// loop, a folder, a FIFO, a file it may not read). Nothing at the name counts
// as missing only when the folder above it can be looked into: a folder that
// is a link to nowhere (a drive not mounted), a file, or one the app may not
// search hides a vault rather than standing for none.
OnDisk on_disk(const fs::path& p) {
    auto text = files::read_file(p);
    if (text) return OnDisk::File;
    if (text.error() != "notFound") return OnDisk::Unreadable;
    // The nearest folder above the name that exists must be one; missing
    // folders below it are created by the first save.
    for (fs::path at = p.parent_path(); !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) == 0) {
            if (::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return OnDisk::Unreadable;
            return OnDisk::Missing;
        }
        if (errno != ENOENT) return OnDisk::Unreadable;
        if (at == at.parent_path()) break;
    }
    return OnDisk::Missing;
}

// PEM of the Ed25519 public key: the RFC 8410 SubjectPublicKeyInfo prefix
// followed by the raw 32-byte key, one Base64 line.
std::string public_pem(const unsigned char (&pub)[32]) {
    static constexpr unsigned char kPrefix[12] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                  0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
    std::string der(reinterpret_cast<const char*>(kPrefix), sizeof kPrefix);
    der.append(reinterpret_cast<const char*>(pub), 32);
    return "-----BEGIN PUBLIC KEY-----\n" + vorlo::crypto::base64_encode(der) +
           "\n-----END PUBLIC KEY-----";
}

}  // namespace

VaultManager::VaultManager(VaultOptions opts)
    : opts_(std::move(opts)), idle_(opts_.clock, opts_.idle_budget) {}

VaultManager::~VaultManager() = default;

std::string VaultManager::service() const {
    return opts_.service.empty() ? keychain::service() : opts_.service;
}

std::unique_lock<std::mutex> VaultManager::use_session() {
    std::unique_lock lk(mu_);
    apply_idle_rule();
    idle_.touch();
    return lk;
}

void VaultManager::apply_idle_rule() {
    if (session_ && !session_->credentials.empty() && idle_.expired()) end_session();
}

void VaultManager::end_session() {
    ++locks_;
    session_.reset();  // the key and every credential zero themselves
    idle_.clear();
    discard_ed25519();
}

std::vector<ExchangeCredential>::iterator VaultManager::find(std::string_view exchange_id,
                                                             std::string_view label) {
    auto& list = session_->credentials;
    return std::find_if(list.begin(), list.end(), [&](const ExchangeCredential& c) {
        return c.exchange_id == exchange_id && c.label == label;
    });
}

Status VaultManager::save(const fs::path& path) {
    return persist(path, session_->key, session_->kdf, session_->credentials, session_->salt_check,
                   opts_.random);
}

VaultStatus VaultManager::status(const fs::path& path) {
    VaultStatus s;
    {
        std::lock_guard lk(mu_);
        if (session_) {
            s.state = VaultState::Unlocked;
            s.credential_count = session_->credentials.size();
        }
        s.idle_timeout_minutes =
            static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(idle_.budget()).count()) /
            60;
    }
    if (s.state == VaultState::Unlocked) return s;
    // Outside the vault mutex: a slow disk must not hold up credential lookups.
    switch (on_disk(path)) {
        case OnDisk::Missing:
            s.state = VaultState::Absent;
            break;
        case OnDisk::File:
            s.state = VaultState::Locked;
            break;
        case OnDisk::Unreadable:
            s.state = VaultState::Unreadable;
            break;
    }
    return s;
}

Status VaultManager::create(const fs::path& path, std::string_view password) {
    std::lock_guard file(file_mu_);
    // Never a new vault, and a new salt, in place of one that cannot be read.
    switch (on_disk(path)) {
        case OnDisk::Missing:
            break;
        case OnDisk::File:
            return Err{"vaultExists"};
        case OnDisk::Unreadable:
            return Err{"vaultFileUnreadable"};
    }
    std::string salt_bytes = opts_.random.bytes(kSaltLen);
    SecretString salt = SecretString::take(salt_bytes);
    VORLO_ASSIGN_OR_RETURN(auto key, crypto::derive_key(password, salt.view(), opts_.default_kdf));
    std::string check = crypto::salt_check(salt.view());
    VORLO_TRY(persist(path, key, opts_.default_kdf, {}, check, opts_.random));
    // The salt replaces the keychain's only once its vault is written: a
    // save that failed leaves the salt of whatever vault came before.
    std::string salt_b64 = vorlo::crypto::base64_encode(salt.view());
    bool stored = opts_.secrets.set(service(), keychain::kVaultSalt, salt_b64);
    wipe_std_string(salt_b64);
    if (!stored) {
        (void)files::remove_with_temp(path);  // a vault no salt opens
        return Err{"keychainWriteFailed"};
    }
    auto lk = use_session();
    session_ = Session{{}, check, std::move(key), opts_.default_kdf};
    return {};
}

Status VaultManager::unlock(const fs::path& path, std::string_view password) {
    {
        // The file lock spans the read, the upgrade write and the install, so
        // no save can land between what was read and the session built on it.
        std::lock_guard file(file_mu_);
        VORLO_ASSIGN_OR_RETURN(auto opened,
                               open_vault(path, password, opts_.secrets, service(), opts_.random));
        auto lk = use_session();
        session_ = Session{std::move(opened.credentials), std::move(opened.salt_check),
                           std::move(opened.key), opened.kdf};
    }
    std::lock_guard g(failures_mu_);
    reveal_failures_ = 0;
    return {};
}

void VaultManager::lock() {
    {
        std::lock_guard lk(mu_);
        ++locks_;
        session_.reset();
    }
    discard_ed25519();
    idle_.clear();
}

Status VaultManager::reset(const fs::path& path) {
    std::lock_guard file(file_mu_);
    lock();
    if (!files::remove_with_temp(path)) return Err{"vaultDeleteFailed"};
    opts_.secrets.remove(service(), keychain::kVaultSalt);
    return {};
}

Status VaultManager::change_password(const fs::path& path, std::string_view current,
                                     std::string_view next) {
    std::lock_guard file(file_mu_);
    VORLO_ASSIGN_OR_RETURN(auto found, find_salt_bytes(opts_.secrets, service()));
    SecretString salt = std::move(found);
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    auto check = crypto::derive_key(current, salt.view(), session_->kdf);
    if (!check) return Err{check.error()};
    if (!crypto::same_key(*check, session_->key)) return Err{"vaultWrongPassword"};
    auto fresh = crypto::derive_key(next, salt.view(), opts_.default_kdf);
    if (!fresh) return Err{fresh.error()};
    VORLO_TRY(persist(path, *fresh, opts_.default_kdf, session_->credentials, session_->salt_check,
                      opts_.random));
    session_->key = std::move(fresh).value();  // the old key is zeroed on the way out
    session_->kdf = opts_.default_kdf;
    return {};
}

Result<std::vector<CredentialMeta>> VaultManager::list() {
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    uint64_t now = wall_ms(opts_.clock);
    std::vector<CredentialMeta> out;
    std::vector<std::string_view> seen;
    for (const auto& c : session_->credentials) {
        CredentialMeta m = c.to_meta(now);
        m.in_use = std::find(seen.begin(), seen.end(), c.exchange_id) == seen.end();
        if (m.in_use) seen.push_back(c.exchange_id);
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<ExchangeCredential> VaultManager::credential(std::string_view exchange_id) {
    auto lk = use_session();
    if (!session_) return std::nullopt;
    for (const auto& c : session_->credentials)
        if (c.exchange_id == exchange_id) return c;
    return std::nullopt;
}

std::optional<ExchangeCredential> VaultManager::credential_quiet(std::string_view exchange_id) {
    std::lock_guard lk(mu_);
    apply_idle_rule();
    if (!session_) return std::nullopt;
    for (const auto& c : session_->credentials)
        if (c.exchange_id == exchange_id) return c;
    return std::nullopt;
}

std::optional<std::string> VaultManager::label_in_use(std::string_view exchange_id) {
    auto lk = use_session();
    if (!session_) return std::nullopt;
    for (const auto& c : session_->credentials)
        if (c.exchange_id == exchange_id) return c.label;
    return std::nullopt;
}

Status VaultManager::add(const fs::path& path, ExchangeCredential cred) {
    std::lock_guard file(file_mu_);
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    auto& list = session_->credentials;
    for (const auto& c : list) {
        if (c.exchange_id != cred.exchange_id) continue;
        if (c.label == cred.label) return Err{"credentialExists"};
        return Err{err_code("credentialExchangeTaken", c.label)};
    }
    list.push_back(std::move(cred));
    auto st = save(path);
    if (!st) list.pop_back();
    return st;
}

Status VaultManager::replace(const fs::path& path, ExchangeCredential cred) {
    std::lock_guard file(file_mu_);
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    auto it = find(cred.exchange_id, cred.label);
    if (it == session_->credentials.end()) return Err{"credentialNotFound"};
    cred.added_at = it->added_at;
    std::swap(*it, cred);  // `cred` now holds the old record
    auto st = save(path);
    if (!st) std::swap(*it, cred);
    return st;  // the record left in `cred` zeroes its secrets here
}

Status VaultManager::remove(const fs::path& path, std::string_view exchange_id,
                            std::string_view label) {
    std::lock_guard file(file_mu_);
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    auto it = find(exchange_id, label);
    auto& list = session_->credentials;
    if (it == list.end()) return Err{"credentialNotFound"};
    auto pos = it - list.begin();
    ExchangeCredential taken = std::move(*it);
    list.erase(it);
    auto st = save(path);
    if (!st) list.insert(list.begin() + pos, std::move(taken));
    return st;
}

Status VaultManager::rename(const fs::path& path, std::string_view exchange_id,
                            std::string_view label, std::string_view new_label) {
    VORLO_ASSIGN_OR_RETURN(auto trimmed, checked_label(new_label));
    std::lock_guard file(file_mu_);
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    if (trimmed != label && find(exchange_id, trimmed) != session_->credentials.end())
        return Err{"credentialExists"};
    auto it = find(exchange_id, label);
    if (it == session_->credentials.end()) return Err{"credentialNotFound"};
    std::string old = it->label;
    it->label = trimmed;
    auto st = save(path);
    if (!st) it->label = std::move(old);
    return st;
}

Status VaultManager::set_key_facts(const fs::path& path, std::string_view exchange_id,
                                   std::string_view label, const KeyFacts& facts) {
    std::lock_guard file(file_mu_);
    auto lk = use_session();
    if (!session_) return Err{"vaultLocked"};
    auto it = find(exchange_id, label);
    if (it == session_->credentials.end()) return Err{"credentialNotFound"};
    auto old_permission = it->permission;
    auto old_created = it->exchange_created_at;
    auto old_ip = it->ip_restricted;
    it->permission = facts.permission;
    if (facts.exchange_created_at) it->exchange_created_at = facts.exchange_created_at;
    if (facts.ip_restricted) it->ip_restricted = facts.ip_restricted;
    auto st = save(path);
    if (!st) {
        it->permission = old_permission;
        it->exchange_created_at = old_created;
        it->ip_restricted = old_ip;
    }
    return st;
}

Status VaultManager::refuse_reveal_after_lockout() {
    std::lock_guard g(failures_mu_);
    if (reveal_failures_ >= kRevealAttempts) return Err{"vaultRevealLockout"};
    return {};
}

Result<RevealedCredential> VaultManager::reveal(std::string_view exchange_id,
                                                std::string_view label, std::string_view password) {
    VORLO_TRY(refuse_reveal_after_lockout());
    {
        auto lk = use_session();
        if (!session_) return Err{"vaultLocked"};
    }
    VORLO_ASSIGN_OR_RETURN(auto found, find_salt_bytes(opts_.secrets, service()));
    SecretString salt = std::move(found);
    VORLO_TRY(refuse_reveal_after_lockout());
    SecretString key;
    KdfParams kdf;
    {
        auto lk = use_session();
        if (!session_) return Err{"vaultLocked"};
        if (find(exchange_id, label) == session_->credentials.end())
            return Err{"credentialNotFound"};
        key = session_->key;
        kdf = session_->kdf;
    }
    // The slow derivation runs without the vault mutex; the session is
    // checked again afterwards.
    auto derived = crypto::derive_key(password, salt.view(), kdf);
    if (!derived) return Err{derived.error()};
    if (crypto::same_key(*derived, key)) {
        {
            std::lock_guard g(failures_mu_);
            reveal_failures_ = 0;
        }
        auto lk = use_session();
        if (!session_) return Err{"vaultLocked"};
        if (!crypto::same_key(session_->key, key)) return Err{"vaultWrongPassword"};
        auto it = find(exchange_id, label);
        if (it == session_->credentials.end()) return Err{"credentialNotFound"};
        return it->reveal();
    }
    uint32_t failures;
    {
        std::lock_guard g(failures_mu_);
        failures = ++reveal_failures_;
    }
    return Err{failures >= kRevealAttempts ? "vaultRevealLockout" : "vaultWrongPassword"};
}

Result<std::string> VaultManager::generate_ed25519() {
    {
        auto lk = use_session();
        if (!session_) return Err{"vaultLocked"};
    }
    std::string seed_bytes = opts_.random.bytes(32);
    SecretString seed = SecretString::take(seed_bytes);
    EVP_PKEY* pkey =
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.bytes(), seed.size());
    if (!pkey) return Err{"ed25519Failed"};
    unsigned char pub[32];
    size_t pub_len = sizeof pub;
    int ok = EVP_PKEY_get_raw_public_key(pkey, pub, &pub_len);
    EVP_PKEY_free(pkey);  // OpenSSL clears the private half as it frees it
    if (ok != 1 || pub_len != 32) return Err{"ed25519Failed"};
    std::string seed_text = vorlo::crypto::base64_encode(seed.view());
    Pending p{SecretString::take(seed_text), public_pem(pub)};
    std::string pem = p.public_pem;
    {
        std::lock_guard g(pending_mu_);
        pending_ = std::move(p);  // any earlier key zeroes its seed here
    }
    return pem;
}

std::optional<std::string> VaultManager::pending_ed25519_public() {
    std::lock_guard g(pending_mu_);
    if (!pending_) return std::nullopt;
    return pending_->public_pem;
}

std::optional<SecretString> VaultManager::pending_ed25519_seed() {
    std::lock_guard g(pending_mu_);
    if (!pending_) return std::nullopt;
    return pending_->seed;
}

void VaultManager::discard_ed25519() {
    std::lock_guard g(pending_mu_);
    pending_.reset();
}

bool VaultManager::lock_if_idle() {
    std::lock_guard lk(mu_);
    bool was_open = session_.has_value();
    apply_idle_rule();
    return was_open && !session_;
}

bool VaultManager::touch_if_unlocked() {
    std::lock_guard lk(mu_);
    if (!session_) return false;
    if (!session_->credentials.empty() && idle_.expired()) {
        end_session();
        return true;
    }
    idle_.touch();
    return false;
}

bool VaultManager::salt_is_foreign(const fs::path& path) {
    return vault::salt_is_foreign(path, opts_.secrets, service());
}

}  // namespace vorlo::vault
