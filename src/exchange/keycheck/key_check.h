#pragma once
// The exchange side of the vault's key check: asks a key's own exchange what
// the key may do and keeps only keys that can trade futures and can neither
// withdraw nor transfer. Binance keys go through the Binance client; the
// unified-client venues through their adapter.
#include <optional>
#include <string>
#include <string_view>

#include "exchange/orders.h"
#include "exchange/providers/binance_auth.h"
#include "exchange/providers/binance_http.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/unified_venues.h"
#include "vault/key_checker.h"
#include "vault/model.h"

namespace vorlo::exchange {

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
    bool takes_ed25519_keys(std::string_view exchange_id) const override {
        return caps::ed25519_keys(exchange_id);
    }

  private:
    const binance::BinanceHttp& binance_;
    UnifiedVenues* venues_;
};

}  // namespace vorlo::exchange
