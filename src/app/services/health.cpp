/*
 * Builds the polled health snapshot by starting from fixed "unknown" values and overwriting each
 * part whose source is bound and answers. The service probe is the one part with shared state: a
 * mutex-guarded entry that holds the last answer, good or bad. The other parts are asked afresh on
 * each snapshot. The to_json overloads then write the result with the page's field names, with
 * null for a latency that was not measured.
 */
#include "app/services/health.h"

#include "platform/http.h"
#include "vault/commands.h"

namespace vorlo::app::health {

namespace {

// Indexed by the enum's numeric value, so the order must match HealthLevel: Ok is 0, Unknown is 3.
// A new level needs its name added at the same position.
constexpr std::array<std::string_view, 4> kLevels = {"ok", "warn", "down", "unknown"};
// Same rule for VaultState, whose order is Locked, Unlocked, Absent.
constexpr std::array<std::string_view, 3> kVaultStates = {"locked", "unlocked", "absent"};

Json latency_json(const std::optional<uint32_t>& ms) {
    return ms ? Json(*ms) : Json(nullptr);
}

// Maps the vault's four states onto the page's three. The switch has no default, so a compiler
// that warns about unhandled enumerators can point out a new state.
VaultState from_vault(vault::VaultState s) {
    switch (s) {
        case vault::VaultState::Absent:
            return VaultState::Absent;
        case vault::VaultState::Unlocked:
            return VaultState::Unlocked;
        case vault::VaultState::Locked:
        // Not usable either: the snapshot keeps its three values.
        case vault::VaultState::Unreadable:
            return VaultState::Locked;
    }
    // Reached only by a value outside the enumerators; it falls back to locked, not to usable.
    return VaultState::Locked;
}

}  // namespace

std::string_view name_of(HealthLevel level) {
    return kLevels[static_cast<size_t>(level)];
}

std::string_view name_of(VaultState state) {
    return kVaultStates[static_cast<size_t>(state)];
}

HealthSnapshot HealthSnapshot::unknown(const Clock& clock) {
    HealthSnapshot s;
    s.generated_at = wall_ms(clock);
    return s;
}

void to_json(Json& j, const ExchangeHealth& e) {
    j = Json::object();
    j["id"] = e.id;
    j["name"] = e.name;
    j["level"] = name_of(e.level);
    j["latencyMs"] = latency_json(e.latency_ms);
}

void to_json(Json& j, const ServerHealth& s) {
    j = Json::object();
    j["level"] = name_of(s.level);
    j["latencyMs"] = latency_json(s.latency_ms);
}

void to_json(Json& j, const BtcPulse& b) {
    j = Json::object();
    j["trend"] = b.trend;
    j["strength"] = b.strength;
    j["phase"] = b.phase;
    j["price"] = b.price;
    j["changePct"] = b.change_pct;
    // Set to an array first, so that an empty sparkline is written as [] and not as null.
    j["sparkline"] = Json::array();
    for (double v : b.sparkline) j["sparkline"].push_back(v);
}

void to_json(Json& j, const HealthSnapshot& s) {
    j = Json::object();
    j["exchanges"] = Json::array();
    for (const auto& e : s.exchanges) j["exchanges"].push_back(e);
    j["server"] = s.server;
    j["btc"] = s.btc;
    j["vault"] = name_of(s.vault);
    j["generatedAt"] = s.generated_at;
}

uint32_t elapsed_ms(int64_t start_mono, int64_t end_mono) {
    const int64_t d = end_mono - start_mono;
    // Equal or backward readings give 0; otherwise the cast below would wrap a negative difference
    // into a huge figure.
    if (d <= 0) return 0;
    // Saturates instead of wrapping: 1000 to 1250 gives 250, and a gap above 4294967295 gives
    // exactly that maximum.
    return d > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(d);
}

ServerProbe::ServerProbe(const Clock& clock, std::chrono::milliseconds timeout)
    : clock_(clock), timeout_(timeout) {}

ServerHealth ServerProbe::check(const std::string& base) {
    {
        std::lock_guard lock(mu_);
        // Age counts from the end of the last probe, not its start. An entry finished at 10000 is
        // served up to 24999 and probed again from 25000 on.
        if (cache_ && clock_.mono_ms() - cache_->finished_mono <
                          std::chrono::milliseconds(kServerCacheAge).count()) {
            ServerHealth cached{.level = cache_->level};
            // The entry stores a latency for failures too, but a failed probe is reported without
            // one, just as the fresh path below does.
            if (cache_->ok) cached.latency_ms = cache_->latency_ms;
            return cached;
        }
    }
    const int64_t start = clock_.mono_ms();
    http::Client client(http::ClientOptions{.total_timeout = timeout_});
    // Only the status counts; the body is not read.
    const http::Outcome out = client.get(base + "/health");
    // Read before the lock is taken, so waiting for another caller does not count as latency.
    const int64_t end = clock_.mono_ms();
    const bool ok = out.ok() && out->status >= 200 && out->status <= 299;
    Entry entry{.finished_mono = end,
                .ok = ok,
                .latency_ms = elapsed_ms(start, end),
                .level = ok ? HealthLevel::Ok : HealthLevel::Down};
    {
        std::lock_guard lock(mu_);
        cache_ = entry;
    }
    ServerHealth result{.level = entry.level};
    if (ok) result.latency_ms = entry.latency_ms;
    return result;
}

HealthSnapshot snapshot(const SnapshotEnv& env) {
    HealthSnapshot s = HealthSnapshot::unknown(env.clock);

    // Without a resolvable path the vault keeps its default, locked.
    if (auto path = vault::vault_path(env.data_dir))
        s.vault = from_vault(env.vault.status(*path).state);

    if (env.sources.all_exchanges) {
        // An exchange is either ok or down here; the latency is passed on in both cases.
        for (auto& check : env.sources.all_exchanges(kCheckSymbol)) {
            s.exchanges.push_back(
                ExchangeHealth{.id = std::move(check.id),
                               .name = std::move(check.name),
                               .level = check.healthy ? HealthLevel::Ok : HealthLevel::Down,
                               .latency_ms = check.latency_ms});
        }
    }

    if (env.sources.service_base) s.server = env.server.check(env.sources.service_base());

    // Asked whatever the probe above found: a service reported as down does not skip the BTC
    // reading.
    if (env.sources.service_base && env.sources.btc) {
        // A failed reading keeps the "unknown" values; its error is dropped.
        if (auto btc = env.sources.btc(env.sources.service_base())) {
            s.btc.trend = btc->trend;
            s.btc.phase = btc->market_phase;
            s.btc.strength = btc->trend_strength;
            s.btc.price = btc->price;
            s.btc.change_pct = btc->change_pct;
        }
    }
    return s;
}

}  // namespace vorlo::app::health
