#pragma once
// The unified exchange client beneath the venue adapter: one venue's client
// behind a call interface. Every call borrows the key material it signs with;
// nothing of it is kept once the call returns.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::exchange {

// An error of the client: its kind name ("InsufficientFunds") and message.
// Kinds form the client's tree; `is` answers for the kind and its ancestors.
struct ClientError {
    std::string name;
    std::string message;
    // The HTTP status of the venue's last answer in the call; 0 when none came.
    int status = 0;
    // How long that answer asked the client to wait before it sends again
    // (its Retry-After, or the venue's own rate-limit reset); none when it
    // said nothing.
    std::optional<int64_t> wait_ms;
    // The error is of `kind` or of a kind below it.
    bool is(std::string_view kind) const;
    // The error's kind is exactly `kind`.
    bool exactly(std::string_view kind) const { return name == kind; }
};
template <class T>
using ClientResult = Result<T, ClientError>;

// The client's general kind, for faults whose text names no kind.
inline constexpr std::string_view kGeneralKind = "ExchangeError";
// A fault of the client's own code (not an answer of the venue): "[Kind] text"
// gives that kind and text, anything else the general kind, "panic" when empty.
ClientError fault_error(std::string_view text);

// Key material of one call, borrowed from the vault for its length.
struct CallKeys {
    std::string_view api_key;
    std::string_view secret;
    std::optional<std::string_view> password;
};

class VenueClient {
  public:
    virtual ~VenueClient() = default;
    // One call of the client: a unified method ("fetchPositions"), a raw
    // endpoint ("privateGetV5PositionList"), "market" (the loaded market
    // record of a unified symbol, null when absent) or "marketIds". `args`
    // is the argument list; null stands for an absent argument.
    virtual ClientResult<Json> call(std::string_view name, const Json& args,
                                    const CallKeys& keys) = 0;
};

struct EngineClientOptions {
    http::Transport* transport = nullptr;  // required
    // Test builds only: every request to a host named here goes to the given
    // loopback base ("http://127.0.0.1:PORT") instead, path and query kept.
    std::map<std::string, std::string> host_bases;
    // What one call may cost: the engine's own processor time, and in all
    // the waits its time-outs ask for. Time the call spends waiting for its
    // answers (each request has its own time-out) or for a processor is not
    // counted.
    std::chrono::milliseconds call_budget{60'000};
};

// Test builds only: the loopback base standing in for the host of `url` when
// `host_bases` names that host; none otherwise, and always none in a release
// build.
std::optional<std::string> loopback_base(std::string_view url,
                                         const std::map<std::string, std::string>& host_bases);

// The bundled client of one venue ("bybit" ...) in its own engine context,
// switched to the venue's test environment when `sandbox` is set.
ClientResult<std::unique_ptr<VenueClient>> make_engine_client(std::string_view venue_id,
                                                              bool sandbox,
                                                              EngineClientOptions options);

}  // namespace vorlo::exchange
