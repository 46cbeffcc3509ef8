#pragma once
// The health snapshot the page polls every few seconds: each exchange of the
// catalogue, the product web service, the BTC reading and the vault state.
// It never fails: a check that cannot be made leaves its fixed "unknown" or
// "down" value. The service probe is cached for 15 s so the page's polling
// does not reach the service on every poll.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/sources.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "vault/manager.h"

namespace vorlo::app::health {

enum class HealthLevel : uint8_t { Ok, Warn, Down, Unknown };
std::string_view name_of(HealthLevel level);

struct ExchangeHealth {
    std::string id;
    std::string name;
    HealthLevel level = HealthLevel::Down;
    std::optional<uint32_t> latency_ms;
};

struct ServerHealth {
    HealthLevel level = HealthLevel::Unknown;
    std::optional<uint32_t> latency_ms;  // only when ok
    bool operator==(const ServerHealth&) const = default;
};

struct BtcPulse {
    std::string trend = "unknown";
    double strength = 0;
    std::string phase;
    double price = 0;
    double change_pct = 0;
    std::vector<double> sparkline;  // always written empty
};

enum class VaultState : uint8_t { Locked, Unlocked, Absent };
std::string_view name_of(VaultState state);

struct HealthSnapshot {
    std::vector<ExchangeHealth> exchanges;
    ServerHealth server;
    BtcPulse btc;
    VaultState vault = VaultState::Locked;
    uint64_t generated_at = 0;

    // Nothing checked yet, stamped with the clock's wall time.
    static HealthSnapshot unknown(const Clock& clock);
};

void to_json(Json& j, const ExchangeHealth& e);
void to_json(Json& j, const ServerHealth& s);
void to_json(Json& j, const BtcPulse& b);
void to_json(Json& j, const HealthSnapshot& s);

// Milliseconds between two monotonic readings, as the page's 32-bit figure.
uint32_t elapsed_ms(int64_t start_mono, int64_t end_mono);

inline constexpr std::chrono::seconds kServerCacheAge{15};
inline constexpr std::chrono::seconds kServerProbeTimeout{5};

// GET "{base}/health" with its last answer kept for 15 s (monotonic time),
// failures too. The lock is held only to read or write the entry, never
// across the request, so overlapping callers may both probe; the last one
// to finish leaves its entry.
class ServerProbe {
  public:
    explicit ServerProbe(const Clock& clock = system_clock(),
                         std::chrono::milliseconds timeout = kServerProbeTimeout);
    ServerHealth check(const std::string& base);

  private:
    struct Entry {
        int64_t finished_mono = 0;
        bool ok = false;
        uint32_t latency_ms = 0;
        HealthLevel level = HealthLevel::Unknown;
    };
    const Clock& clock_;
    const std::chrono::milliseconds timeout_;
    std::mutex mu_;  // "server cache"
    std::optional<Entry> cache_;
};

struct SnapshotEnv {
    const Clock& clock;
    const DataDir& data_dir;
    vault::VaultManager& vault;
    ServerProbe& server;
    const ServiceSources& sources;
};

// Vault, exchanges, service, BTC, in that order.
HealthSnapshot snapshot(const SnapshotEnv& env);

}  // namespace vorlo::app::health
