#pragma once
// The idle watchdog: once a minute it applies the idle rule, also when
// nothing else uses the vault, and tells the page when it locked the vault.
#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/events.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "vault/manager.h"

namespace vorlo::vault {

using VaultPathFn = std::function<Result<std::filesystem::path>()>;

// One check: locks an idle vault and, when it did, emits "vault:auto-locked"
// with the status after the lock (skipped when the path cannot be had).
// Answers whether it locked.
bool idle_watchdog_pass(VaultManager& vault, EventSink& events, const VaultPathFn& vault_path);

// Runs the check every `interval` on the runtime, the first one interval
// after the start, until the runtime stops.
void spawn_idle_watchdog(Runtime& runtime, VaultManager& vault, EventSink& events,
                         VaultPathFn vault_path,
                         std::chrono::milliseconds interval = std::chrono::seconds(60));

}  // namespace vorlo::vault
