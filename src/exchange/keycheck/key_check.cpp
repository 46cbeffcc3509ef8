#include "exchange/keycheck/key_check.h"

namespace vorlo::exchange {

using vault::KeyCheckOutcome;
using vault::KeyFacts;

std::string rejected_detail(const binance::BinanceKeyCheckError& e) {
    if (e.code != 0) return std::to_string(e.code) + ": " + e.msg;
    return e.msg;
}

KeyCheckOutcome judge_binance(const binance::BinanceKeyPermissions& p) {
    if (!p.futures) return KeyCheckOutcome::refused("keyNoFutures");
    if (p.withdrawals) return KeyCheckOutcome::refused("keyWithdrawEnabled");
    if (p.transfers) return KeyCheckOutcome::refused("keyTransferEnabled");
    return KeyCheckOutcome::passed(
        KeyFacts{p.createdAtMs, vault::CredentialPermission::TradeOnly, p.ipRestricted});
}

KeyCheckOutcome judge_venue(const KeyPermissions& p) {
    if (p.withdraw) return KeyCheckOutcome::refused("keyWithdrawEnabled");
    if (p.transfer) return KeyCheckOutcome::refused("keyTransferEnabled");
    if (!p.trade) return KeyCheckOutcome::refused("keyNoFutures");
    return KeyCheckOutcome::passed(
        KeyFacts{std::nullopt, vault::CredentialPermission::TradeOnly, std::nullopt});
}

KeyCheckOutcome ExchangeKeyChecker::check_key(const vault::ExchangeCredential& c) {
    if (c.exchange_id == "binance") {
        auto signer = c.key_type == vault::KeyType::Ed25519
                          ? binance::BinanceSigner::ed25519(c.api_secret.view())
                          : binance::BinanceSigner::hmac(c.api_secret.view());
        auto perms = binance::check_binance_permissions(binance_, c.api_key.view(), signer);
        if (!perms) {
            if (perms.error().is(binance::BinanceKeyCheckError::Kind::InvalidCredentials))
                return KeyCheckOutcome::failed(
                    err_code("keyRejected", rejected_detail(perms.error())));
            return KeyCheckOutcome::failed("keyCheckUnavailable");
        }
        return judge_binance(*perms);
    }
    if (!has_order_path(c.exchange_id))
        return KeyCheckOutcome::failed(err_code("keyExchangeUnverified", c.exchange_id));
    if (c.api_secret.view().find("PRIVATE KEY") != std::string_view::npos)
        return KeyCheckOutcome::failed("keyRsaUnsupported");
    if (!venues_ || !is_unified_venue(c.exchange_id))
        return KeyCheckOutcome::failed("keyCheckUnavailable");
    auto answer = venues_->key_permissions(c);
    if (auto* err = std::get_if<VenueKeyError>(&answer)) {
        if (err->invalid_credentials)
            return KeyCheckOutcome::failed(err_code("keyRejected", err->detail));
        return KeyCheckOutcome::failed("keyCheckUnavailable");
    }
    return judge_venue(std::get<KeyPermissions>(answer));
}

}  // namespace vorlo::exchange
