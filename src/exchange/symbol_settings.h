#pragma once
// What an account holds set for each of its symbols: the margin mode and
// the leverage, as an account read showed them or as they were last set.
// A setting already in force is not asked for again before an entry; what
// a read shows otherwise replaces it, and a refused setting forgets it, so
// the next entry asks again.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/account.h"
#include "vault/model.h"

namespace vorlo::exchange {

class SymbolSettings {
  public:
    struct Known {
        std::optional<bool> isolated;
        std::optional<int> leverage;
    };

    Known get(const vault::ExchangeCredential& c, std::string_view symbol) const;
    void set_isolated(const vault::ExchangeCredential& c, std::string_view symbol);
    void set_leverage(const vault::ExchangeCredential& c, std::string_view symbol, int leverage);
    // The symbols an account read showed set, as it showed them.
    void read(const vault::ExchangeCredential& c, const std::vector<SymbolSetting>& shown);
    void forget(const vault::ExchangeCredential& c, std::string_view symbol);

  private:
    static std::string key(const vault::ExchangeCredential& c, std::string_view symbol);
    mutable std::mutex mu_;
    std::map<std::string, Known, std::less<>> known_;
};

}  // namespace vorlo::exchange
