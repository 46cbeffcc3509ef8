#include "vault/watchdog.h"

namespace vorlo::vault {

bool idle_watchdog_pass(VaultManager& vault, EventSink& events, const VaultPathFn& vault_path) {
    if (!vault.lock_if_idle()) return false;
    auto path = vault_path();
    if (!path) return true;
    try {
        events.emit("vault:auto-locked", Json(vault.status(*path)));
    } catch (const std::exception&) {
        // A failed delivery is dropped; the page sees the lock at its next read.
    }
    return true;
}

void spawn_idle_watchdog(Runtime& runtime, VaultManager& vault, EventSink& events,
                         VaultPathFn vault_path, std::chrono::milliseconds interval) {
    runtime.every("vault-idle-watchdog", interval, interval,
                  [&vault, &events, path = std::move(vault_path)](std::stop_token) {
                      idle_watchdog_pass(vault, events, path);
                  });
}

}  // namespace vorlo::vault
