#pragma once
// The exchange side of the vault's key check: asks a key's own exchange what
// the key may do and keeps only keys that can trade futures and can neither
// withdraw nor transfer. Binance keys go through the Binance client; the
// unified-client venues through their adapter.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "exchange/providers/binance_auth.h"
#include "exchange/providers/binance_http.h"
#include "vault/key_check.h"
#include "vault/model.h"

namespace vorlo::exchange {

// True exactly for the exchanges the system can trade on.
bool has_order_path(std::string_view exchange_id);

// What a unified-client venue says its key may do.
struct KeyPermissions {
    bool trade = false;
    bool withdraw = false;
    bool transfer = false;
};

// A venue key query that ended without permissions.
struct VenueKeyError {
    bool invalid_credentials = false;  // the venue rejected the key
    std::string detail;                // the argument of "keyRejected|{}"
};

// The unified-client venues as the key check needs them.
class UnifiedVenues {
  public:
    virtual ~UnifiedVenues() = default;
    virtual bool is_unified_venue(std::string_view exchange_id) const = 0;
    // The venue's connection for this key, its one permission query (under
    // the connection's lock) and the reading of the answer.
    virtual std::variant<KeyPermissions, VenueKeyError> key_permissions(
        const vault::ExchangeCredential& c) = 0;
};

// Verdicts. A passed verdict always carries permission "tradeOnly".
vault::KeyCheckOutcome judge_binance(const binance::BinanceKeyPermissions& p);
vault::KeyCheckOutcome judge_venue(const KeyPermissions& p);

// "code: msg" when the code is not 0, else the message alone.
std::string rejected_detail(const binance::BinanceKeyCheckError& e);

class ExchangeKeyChecker final : public vault::KeyChecker {
  public:
    // `binance` is the client on the futures base in force; `venues` may be
    // null until the unified-client venues exist (their keys then fail
    // "keyCheckUnavailable").
    ExchangeKeyChecker(const binance::BinanceHttp& binance, UnifiedVenues* venues)
        : binance_(binance), venues_(venues) {}
    vault::KeyCheckOutcome check_key(const vault::ExchangeCredential& credential) override;

  private:
    const binance::BinanceHttp& binance_;
    UnifiedVenues* venues_;
};

}  // namespace vorlo::exchange
