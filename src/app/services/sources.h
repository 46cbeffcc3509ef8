#pragma once
// What the health snapshot and the connection checks read from other parts
// of the system: the exchanges' public price checks, the product web
// service's base and access token, and the BTC market reading. The entry
// wires them to the managers that own those things; an empty function reads
// as "not available" (no exchanges, signed out, no reading).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::membership {
class MembershipManager;
}

namespace vorlo::app {

// The symbol every connection check prices.
inline constexpr std::string_view kCheckSymbol = "BTCUSDT";

// One exchange's public price check, as the exchange manager reports it.
struct ExchangeCheck {
    std::string id;
    std::string name;
    bool healthy = false;
    std::optional<uint32_t> latency_ms;
};

// The BTC macro reading of the market feed.
struct BtcReading {
    double price = 0;
    double change_pct = 0;
    std::string trend;
    double trend_strength = 0;
    std::string market_phase;
};

struct ServiceSources {
    // Every catalogue exchange, in catalogue order.
    std::function<std::vector<ExchangeCheck>(std::string_view symbol)> all_exchanges;
    // One exchange; an id the catalogue does not know is not healthy.
    std::function<ExchangeCheck(std::string_view id, std::string_view symbol)> exchange;
    // The product web service base of the account session.
    std::function<std::string()> service_base;
    // The access token held now, none when signed out; never refreshed here.
    std::function<std::optional<SecretString>()> access_token;
    // The BTC reading for that base.
    std::function<Result<BtcReading>(const std::string& base)> btc;
};

// Takes the service base and the access token from the account session,
// which must outlive `sources`.
void bind_session(ServiceSources& sources, const membership::MembershipManager& session);

}  // namespace vorlo::app
