#pragma once
// The vault activity log: what was done with the stored keys, newest first,
// at most 200 entries, kept in store meta "vault_activity_log". No entry
// holds a secret.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "vault/meta_store.h"

namespace vorlo::vault {

inline constexpr std::string_view kActivityMetaKey = "vault_activity_log";
inline constexpr size_t kActivityMax = 200;

enum class VaultAction : uint8_t {
    Add,
    Replace,
    Rename,
    Remove,
    Recheck,
    Reveal,
    RevealRefused,
    PasswordChange,
    Reset,
};
std::string_view name_of(VaultAction a);

struct VaultEvent {
    uint64_t at = 0;
    VaultAction action = VaultAction::Add;
    std::optional<std::string> exchange;
    std::optional<std::string> label;
    std::optional<std::string> from;
};
void to_json(Json& j, const VaultEvent& e);
// Lenient: "at" and "action" required, texts may be missing or null, unknown
// keys ignored; anything else makes the whole log read as empty.
std::vector<VaultEvent> parse_activity(std::string_view text);

class ActivityLog {
  public:
    ActivityLog(MetaStore& store, const Clock& clock = system_clock())
        : store_(store), clock_(clock) {}

    // Never fails; a record that cannot be stored is dropped. Records are made
    // one at a time so two at once cannot lose one another.
    void record(VaultAction action, std::optional<std::string> exchange = std::nullopt,
                std::optional<std::string> label = std::nullopt,
                std::optional<std::string> from = std::nullopt);
    // Newest first; empty on any failure.
    std::vector<VaultEvent> read();

  private:
    MetaStore& store_;
    const Clock& clock_;
    std::mutex mu_;
};

}  // namespace vorlo::vault
