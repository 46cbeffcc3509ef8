#pragma once
// The key check that the add, replace and recheck commands run before a key
// is kept: the exchange is asked what the key may do. The exchange side
// (Binance client, unified-client venues) implements KeyChecker; the vault
// commands only act on its outcome.
#include <string>
#include <string_view>
#include <utility>

#include "vault/model.h"

namespace vorlo::vault {

struct KeyCheckOutcome {
    enum class Kind { Passed, Refused, Failed };
    Kind kind = Kind::Failed;
    KeyFacts facts;  // Passed: permission "tradeOnly" and what the exchange told
    std::string
        code;  // Refused: "keyNoFutures", "keyWithdrawEnabled", "keyTransferEnabled";
               // Failed: "keyRejected|…", "keyCheckUnavailable", "keyExchangeUnverified|…", ...

    static KeyCheckOutcome passed(KeyFacts f) { return {Kind::Passed, std::move(f), {}}; }
    static KeyCheckOutcome refused(std::string c) { return {Kind::Refused, {}, std::move(c)}; }
    static KeyCheckOutcome failed(std::string c) { return {Kind::Failed, {}, std::move(c)}; }
};

class KeyChecker {
  public:
    virtual ~KeyChecker() = default;
    // Asks the credential's exchange about the key. May block on the network;
    // runs on a worker task with no vault lock held. Never changes the vault.
    virtual KeyCheckOutcome check_key(const ExchangeCredential& credential) = 0;
    // The exchange takes API keys signed with Ed25519.
    virtual bool takes_ed25519_keys(std::string_view exchange_id) const = 0;
};

}  // namespace vorlo::vault
