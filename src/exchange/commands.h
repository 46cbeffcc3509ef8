#pragma once
// The page's exchange commands: exchange_list, exchange_status,
// exchange_symbols, exchange_account, exchange_close_position,
// exchange_close_all, exchange_open_orders and the three foreign-fill
// commands. Typed functions behind thin registration.
#include <functional>
#include <string_view>
#include <vector>

#include "exchange/foreign_fill_watch.h"
#include "exchange/manager.h"
#include "exchange/open_orders.h"
#include "platform/command/registry.h"
#include "platform/result.h"
#include "vault/manager.h"

namespace vorlo::exchange::commands {

// The vault's key for an exchange with an order path: "exchangeBinanceOnly"
// without a path, "noVaultedKey" when the vault is locked or has none.
Result<Credential> binance_credential(vault::VaultManager& vault, std::string_view exchange_id);

// The typed word of the close commands, trimmed, exactly "CLOSE".
bool close_confirmed(std::string_view confirmation);

Result<Json> exchange_list(const ExchangeManager& ex);
Result<Json> exchange_status(ExchangeManager& ex, std::string_view exchange_id,
                             std::string_view symbol);
Result<Json> exchange_symbols(ExchangeManager& ex, std::string_view exchange_id, bool futures);
Result<Json> exchange_account(vault::VaultManager& vault, ExchangeManager& ex,
                              std::string_view exchange_id);
Result<Json> exchange_close_position(vault::VaultManager& vault, ExchangeManager& ex,
                                     std::string_view exchange_id, std::string_view symbol,
                                     std::string_view confirmation);
Result<Json> exchange_close_all(vault::VaultManager& vault, ExchangeManager& ex,
                                std::string_view exchange_id, std::string_view confirmation);
Result<Json> exchange_open_orders(vault::VaultManager& vault, ExchangeManager& ex,
                                  std::string_view exchange_id,
                                  const std::function<std::vector<HeldId>()>& held);

struct ExchangeCommandEnv {
    ExchangeManager& exchange;
    vault::VaultManager& vault;
    ForeignFillManager& foreign_fill;
    WatchStore watch_store;
    // The ids the bots hold on the exchange (none until the bot managers answer).
    std::function<std::vector<HeldId>()> held_ids = {};
};

void register_exchange_commands(cmd::Registry& registry, ExchangeCommandEnv env);

}  // namespace vorlo::exchange::commands
