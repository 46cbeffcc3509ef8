#pragma once
// Every Binance REST request goes through here: public GETs and signed
// requests, the shared server-clock offset and the three rate-limit stops
// (general hold, order hold, ban), and the classification of every answer
// into a BinanceKeyCheckError. Nothing here logs; no error carries a URL or
// the API key.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/providers/binance_error.h"
#include "exchange/providers/binance_rules.h"
#include "exchange/providers/binance_sign.h"
#include "platform/clock.h"
#include "platform/http.h"

namespace vorlo::binance {

inline constexpr std::string_view kFuturesProductionBase = "https://fapi.binance.com";
inline constexpr std::string_view kSpotBase = "https://api.binance.com";
inline constexpr int64_t kRecvWindowMs = 10'000;
inline constexpr int64_t kOrderHoldMs = 10'000;
inline constexpr int64_t kGeneralHoldMs = 60'000;
inline constexpr int64_t kBanMs = 180'000;

// True when `base` is the production futures base (ASCII case ignored, a
// trailing "/" allowed).
bool is_production_base(std::string_view base);

// Where requests go. The futures base is the one in force (demo, testnet or
// production); the spot base is fixed in production and only tests move it.
struct BinanceBases {
    std::string futures;
    std::string spot = std::string(kSpotBase);
    bool production = false;  // futures is the production base
    static BinanceBases for_futures(std::string futures_base) {
        BinanceBases b;
        b.production = is_production_base(futures_base);
        b.futures = std::move(futures_base);
        return b;
    }
};

// State shared by every task that calls Binance. Zero/false at start, never
// reset; the stops only move later.
struct BinanceState {
    std::atomic<int64_t> clock_offset_ms{0};
    std::atomic<bool> clock_synced{false};
    std::atomic<uint64_t> hold_until_ms{0};
    std::atomic<uint64_t> order_hold_until_ms{0};
    std::atomic<uint64_t> ban_until_ms{0};

    static BinanceState& process();
};

// Keeps the later of the current stop and `until`.
void raise_stop(std::atomic<uint64_t>& stop, uint64_t until);

enum class RequestClass : uint8_t { Protective, NewOrder, General };

RequestClass classify_request(std::string_view method, std::string_view path,
                              std::string_view query);
std::string restamp(std::string_view query, uint64_t ts);
std::string with_recv_window(std::string_view query);
// Retry-After in ms (1 s to 72 h), none when the header is missing or unusable.
std::optional<int64_t> retry_after_ms(std::string_view header_value);
bool is_order_limit(std::string_view body);
BinanceKeyCheckError classify_rejection(long status, std::string_view body);
// Local wall time, 0 before the epoch.
uint64_t local_ms(const Clock& clock);

class BinanceHttp {
  public:
    BinanceHttp(http::Transport& client, BinanceBases bases, const Clock& clock = system_clock(),
                BinanceState& state = BinanceState::process(), RulesCache& rules = rules_cache());

    http::Transport& client() const { return client_; }
    const BinanceBases& bases() const { return bases_; }
    const Clock& clock() const { return clock_; }
    BinanceState& state() const { return state_; }
    RulesCache& rules() const { return rules_; }

    // Unsigned GET of the futures base + path and query; no stop applies.
    // Any transport failure is NetworkUnavailable. A path or query that is
    // not URL-safe is refused before sending (Rejected, code 0).
    BinanceResult<std::string> public_get(std::string_view path_and_query) const;

    // Signed request on the futures base. `query` must be URL-safe already
    // (values percent-encoded) and hold a `timestamp` piece, which is
    // replaced on every attempt. An unsafe method, path or query is refused
    // before anything is sent (Rejected, code 0), an API key that could not
    // stand in a header as InvalidCredentials. A transport failure is
    // NetworkUnavailable only when the server was never reached; anything
    // later (time-out, reset, 5xx) is Unknown: an order may have been placed.
    BinanceResult<std::string> signed_request(const BinanceSigner& signer, std::string_view method,
                                              std::string_view path, std::string_view query,
                                              std::string_view api_key) const;
    BinanceResult<std::string> signed_at(const BinanceSigner& signer, std::string_view method,
                                         std::string_view base, std::string_view path,
                                         std::string_view query, std::string_view api_key) const;

    void sync_clock() const { sync_clock_at(bases_.futures); }
    // Updates the offset on success; a failure changes nothing.
    void sync_clock_at(std::string_view base) const;

    // Binance server time as estimated here: local time plus the offset,
    // saturating, never below 0.
    uint64_t now_ms() const;

    // Body text for HTTP 200, else the error (raising stops as the answer says).
    BinanceResult<std::string> body_or_error(const http::Response& resp) const;

  private:
    http::Transport& client_;
    BinanceBases bases_;
    const Clock& clock_;
    BinanceState& state_;
    RulesCache& rules_;
};

}  // namespace vorlo::binance
