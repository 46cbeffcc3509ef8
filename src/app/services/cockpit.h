#pragma once
// The on-demand connection checks: does one exchange answer, does the
// product web service answer and, when signed in, can the account be read
// with the current access token. Never cached here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/sources.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::app::cockpit {

inline constexpr std::chrono::seconds kServerTimeout{8};
// Needs the bearer token and only answers 2xx while the session is valid.
inline constexpr std::string_view kAccountPath = "/api/v1/auth/me";

struct PingResult {
    bool ok = false;
    std::optional<uint32_t> latency_ms;
    std::string detail;  // an error-table code, optionally "|" and one argument
    bool operator==(const PingResult&) const = default;
};
void to_json(Json& j, const PingResult& p);

PingResult cockpit_exchange(const ServiceSources& sources, std::string_view exchange_id);

// Whether a bearer token may be sent to `base`: https, or http to loopback.
bool bearer_may_travel(std::string_view base);

// The outcome of the account request: `status` none when no answer came.
PingResult account_result(std::optional<long> status, uint32_t latency_ms);

struct ServerCheckEnv {
    const Clock& clock;
    const ServiceSources& sources;
    // The configured service base, named in "cockpitHostUnreachable".
    std::string api_base;
    std::chrono::milliseconds timeout = kServerTimeout;
};

// Fails only with "probeClientUnavailable"; every outcome of the check is a
// PingResult.
Result<PingResult> cockpit_server(const ServerCheckEnv& env);

}  // namespace vorlo::app::cockpit
