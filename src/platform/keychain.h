#pragma once
// Secrets kept outside the vault file (vault salt, membership session,
// Telegram bot token, assistant key) live in the OS keychain as items named
// by (service, account). Callers take a SecretStore so tests can use the
// in-memory store.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/build_info.h"

namespace vorlo {

// Result of SecretStore::lookup: tells "no such item" apart from "the
// keychain could not answer".
struct Lookup {
    enum class Kind { Found, NotFound, Unavailable };
    Kind kind = Kind::Unavailable;
    std::string secret;  // set only when Found

    static Lookup found(std::string s) { return Lookup{Kind::Found, std::move(s)}; }
    static Lookup not_found() { return Lookup{Kind::NotFound, {}}; }
    static Lookup unavailable() { return Lookup{Kind::Unavailable, {}}; }
    bool is_found() const { return kind == Kind::Found; }
    bool is_not_found() const { return kind == Kind::NotFound; }
    bool is_unavailable() const { return kind == Kind::Unavailable; }
};

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The secret, or nullopt on any failure (absent item included).
    virtual std::optional<std::string> get(std::string_view service, std::string_view account) = 0;
    virtual Lookup lookup(std::string_view service, std::string_view account) = 0;
    // Replaces an existing item's value or creates the item; false on failure.
    [[nodiscard]] virtual bool set(std::string_view service, std::string_view account,
                                   std::string_view secret) = 0;
    // Deletes the item; every failure, the absence of the item included, is ignored.
    virtual void remove(std::string_view service, std::string_view account) = 0;
};

namespace keychain {

inline constexpr std::string_view kDefaultService = build::kBundleId;

inline constexpr std::string_view kVaultSalt = "vault-salt";
inline constexpr std::string_view kMembershipSession = "membership-session";
inline constexpr std::string_view kTelegramBotToken = "telegram-bot-token";
inline constexpr std::string_view kOpenrouterApiKey = "openrouter-api-key";

// Sets the service name from the bundle identifier; only the first call counts.
void init(std::string_view bundle_identifier);
// The service name in use: the one set by init, else kDefaultService.
std::string service();

}  // namespace keychain

// In-memory store for tests. set_unavailable(true) makes it behave like a
// keychain that cannot be reached: lookup answers Unavailable, get none,
// set fails, remove does nothing.
class MemorySecretStore final : public SecretStore {
  public:
    std::optional<std::string> get(std::string_view service, std::string_view account) override {
        auto l = lookup(service, account);
        if (!l.is_found()) return std::nullopt;
        return std::move(l.secret);
    }
    Lookup lookup(std::string_view service, std::string_view account) override {
        std::lock_guard g(mu_);
        if (unavailable_) return Lookup::unavailable();
        auto it = items_.find(key(service, account));
        if (it == items_.end()) return Lookup::not_found();
        return Lookup::found(it->second);
    }
    bool set(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard g(mu_);
        if (unavailable_ || fail_writes_ || service.empty() || account.empty()) return false;
        items_[key(service, account)] = std::string(secret);
        return true;
    }
    void remove(std::string_view service, std::string_view account) override {
        std::lock_guard g(mu_);
        if (unavailable_) return;
        items_.erase(key(service, account));
    }

    void set_unavailable(bool on) {
        std::lock_guard g(mu_);
        unavailable_ = on;
    }
    // Reads work, writes fail (a keychain refusing to store).
    void set_fail_writes(bool on) {
        std::lock_guard g(mu_);
        fail_writes_ = on;
    }
    bool contains(std::string_view service, std::string_view account) const {
        std::lock_guard g(mu_);
        return items_.count(key(service, account)) != 0;
    }
    std::size_t size() const {
        std::lock_guard g(mu_);
        return items_.size();
    }

  private:
    using Key = std::pair<std::string, std::string>;
    static Key key(std::string_view s, std::string_view a) {
        return {std::string(s), std::string(a)};
    }
    mutable std::mutex mu_;
    std::map<Key, std::string> items_;
    bool unavailable_ = false;
    bool fail_writes_ = false;
};

// The OS keychain: on Linux the Secret Service (libsecret), items of the
// generic-password schema with attributes "service" and "account". Answers
// Unavailable when no Secret Service is reachable; never falls back to a file.
class OsKeychain final : public SecretStore {
  public:
    std::optional<std::string> get(std::string_view service, std::string_view account) override;
    Lookup lookup(std::string_view service, std::string_view account) override;
    bool set(std::string_view service, std::string_view account, std::string_view secret) override;
    void remove(std::string_view service, std::string_view account) override;
};

}  // namespace vorlo
