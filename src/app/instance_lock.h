#pragma once
// One copy of the app per data directory: an exclusive flock on `fenu.lock`
// held for the life of the process. The descriptor is never closed; the OS
// drops the lock when the process ends, however it ends.
#include <chrono>
#include <filesystem>

#include "platform/clock.h"
#include "platform/result.h"

namespace vorlo::app::instance {

inline constexpr const char* kLockFile = "fenu.lock";
inline constexpr const char* kAlreadyRunning = "alreadyRunning";
inline constexpr const char* kLockFailed = "instanceLockFailed";
inline constexpr int64_t kRetryMs = 100;

// Managed state: the open descriptor of `fenu.lock` with the lock held.
struct InstanceLock {
    int fd = -1;
};

// Takes the lock, retrying every 100 ms until `wait` has passed. Errors:
// "alreadyRunning" (another process holds it), "instanceLockFailed"
// (anything else, reported at once).
Result<int> acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait,
                    const Clock& clock = system_clock(), Sleeper& sleeper = system_sleeper());

}  // namespace vorlo::app::instance
