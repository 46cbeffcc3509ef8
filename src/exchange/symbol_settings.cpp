#include "exchange/symbol_settings.h"

#include <functional>

namespace vorlo::exchange {

std::string SymbolSettings::key(const vault::ExchangeCredential& c, std::string_view symbol) {
    // The key's own text stays out of the map: its hash tells one account
    // from another (a key replaced may be another account's).
    return c.exchange_id + "|" + std::to_string(std::hash<std::string_view>{}(c.api_key.view())) +
           "|" + std::string(symbol);
}

SymbolSettings::Known SymbolSettings::get(const vault::ExchangeCredential& c,
                                          std::string_view symbol) const {
    std::lock_guard lk(mu_);
    auto it = known_.find(key(c, symbol));
    return it == known_.end() ? Known{} : it->second;
}

void SymbolSettings::set_isolated(const vault::ExchangeCredential& c, std::string_view symbol) {
    std::lock_guard lk(mu_);
    known_[key(c, symbol)].isolated = true;
}

void SymbolSettings::set_leverage(const vault::ExchangeCredential& c, std::string_view symbol,
                                  int leverage) {
    std::lock_guard lk(mu_);
    known_[key(c, symbol)].leverage = leverage;
}

void SymbolSettings::read(const vault::ExchangeCredential& c,
                          const std::vector<SymbolSetting>& shown) {
    std::lock_guard lk(mu_);
    for (const auto& s : shown) known_[key(c, s.symbol)] = Known{s.isolated, s.leverage};
}

void SymbolSettings::forget(const vault::ExchangeCredential& c, std::string_view symbol) {
    std::lock_guard lk(mu_);
    known_.erase(key(c, symbol));
}

}  // namespace vorlo::exchange
