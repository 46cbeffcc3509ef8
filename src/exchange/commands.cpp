/*
 * Answers the page's exchange commands by turning string arguments into calls on the exchange
 * manager, the vault and the foreign-fill manager, and their results into Json.
 * register_exchange_commands binds each command name to a lambda that reads the arguments and
 * hands them to a typed function or to the foreign-fill manager. Functions that need the account
 * take its key from the vault first and stop with an error code if there is none. The two close
 * commands check the typed confirmation before that, so a wrong word reaches neither the vault nor
 * the exchange.
 */
#include "exchange/commands.h"

#include "exchange/orders.h"
#include "exchange/providers/binance_num.h"
#include "platform/text.h"

namespace vorlo::exchange::commands {

namespace {

// Picks the to_json overload by the item's type, so one helper serves the exchange list and the
// open orders. An empty input gives [] and not null, because out starts as an array.
Json array_of(const auto& items) {
    Json out = Json::array();
    for (const auto& x : items) out.push_back(to_json(x));
    return out;
}

}  // namespace

Result<Credential> binance_credential(vault::VaultManager& vault, std::string_view exchange_id) {
    // Checked before the vault is asked, so an exchange without an order path gets this answer
    // even while the vault is locked.
    if (!has_order_path(exchange_id)) return Err{"exchangeBinanceOnly"};
    auto c = vault.credential(exchange_id);
    if (!c) return Err{"noVaultedKey"};
    return std::move(*c);
}

bool close_confirmed(std::string_view confirmation) {
    // Only the outer whitespace is forgiven: " CLOSE " passes, while "close" and "CLOSE ALL" do
    // not.
    return trim_ws(confirmation) == "CLOSE";
}

Result<Json> exchange_list(const ExchangeManager& ex) {
    return array_of(ex.list());
}

Result<Json> exchange_status(ExchangeManager& ex, std::string_view exchange_id,
                             std::string_view symbol) {
    return to_json(ex.status(exchange_id, symbol));
}

Result<Json> exchange_symbols(ExchangeManager& ex, std::string_view exchange_id, bool futures) {
    // Starting from an array makes an exchange without symbols answer [] and not null.
    Json out = Json::array();
    for (auto& s : ex.symbols(exchange_id, futures)) out.push_back(std::move(s));
    return out;
}

Result<Json> exchange_account(vault::VaultManager& vault, ExchangeManager& ex,
                              std::string_view exchange_id) {
    VORLO_ASSIGN_OR_RETURN(auto cred, binance_credential(vault, exchange_id));
    auto account = ex.futures_account(cred);
    // The key's label goes into explain, so the error text can refer to the key that was used.
    if (!account) return Err{explain(account.error(), cred.label)};
    return to_json(*account);
}

// Runs the local checks first (word, symbol, key) and calls the exchange only when all have
// passed. Null is the success answer; a caller has nothing else to read from it.
Result<Json> exchange_close_position(vault::VaultManager& vault, ExchangeManager& ex,
                                     std::string_view exchange_id, std::string_view symbol,
                                     std::string_view confirmation) {
    if (!close_confirmed(confirmation)) return Err{"closeConfirmRequired|CLOSE"};
    // The symbol may come back in an error text; only exchange symbols pass.
    if (!binance::valid_symbol(symbol)) return Err{"binanceSymbolInvalid"};
    VORLO_ASSIGN_OR_RETURN(auto cred, binance_credential(vault, exchange_id));
    auto closed = ex.close_position(cred, symbol);
    if (!closed) return Err{explain(closed.error(), cred.label)};
    // Two levels of failure: above, the call itself failed; here it went through but reported
    // false, which is answered as an error naming the symbol and not as success.
    if (!*closed) return Err{err_code("closeCleanupFailed", symbol)};
    return Json(nullptr);
}

Result<Json> exchange_close_all(vault::VaultManager& vault, ExchangeManager& ex,
                                std::string_view exchange_id, std::string_view confirmation) {
    if (!close_confirmed(confirmation)) return Err{"closeConfirmRequired|CLOSE"};
    VORLO_ASSIGN_OR_RETURN(auto cred, binance_credential(vault, exchange_id));
    auto report = ex.close_all(cred);
    if (!report) return Err{explain(report.error(), cred.label)};
    // A report that arrived is not yet a success: close_all_verdict either turns it into an error,
    // which is returned as it stands, or yields the value sent to the page.
    VORLO_ASSIGN_OR_RETURN(auto n, close_all_verdict(*report));
    return Json(n);
}

Result<Json> exchange_open_orders(vault::VaultManager& vault, ExchangeManager& ex,
                                  std::string_view exchange_id,
                                  const std::function<std::vector<HeldId>()>& held) {
    if (exchange_id != "binance") return Err{"exchangeBinanceOnly"};
    auto cred = vault.credential("binance");
    if (!cred) return Err{"noVaultedKey"};
    auto orders = ex.bn_open_orders(*cred);
    if (!orders) return Err{explain(orders.error(), cred->label)};
    // An empty function means no held ids, and the orders are still listed. The ids are asked for
    // after the orders were read, so an id taken up during that request can still be matched.
    std::vector<HeldId> ids = held ? held() : std::vector<HeldId>{};
    return array_of(attribute(std::move(*orders), ids));
}

// env is a by-value parameter and is gone when this returns. The lambdas therefore refer to the
// managers behind its references, which must outlive the registry's use of them, and keep their
// own copies of the watch store and the held_ids function.
void register_exchange_commands(cmd::Registry& r, ExchangeCommandEnv env) {
    auto& ex = env.exchange;
    auto& vault = env.vault;
    auto& ff = env.foreign_fill;
    WatchStore where = env.watch_store;
    r.add("exchange_list", [&ex](const cmd::Args&) { return exchange_list(ex); });
    r.add("exchange_status", [&ex](const cmd::Args& a) -> Result<Json> {
        // A failed argument read returns at once, here and in the commands below, so no manager is
        // called with only part of its input.
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("exchangeId"));
        VORLO_ASSIGN_OR_RETURN(auto symbol, a.req<std::string>("symbol"));
        return exchange_status(ex, id, symbol);
    });
    r.add("exchange_symbols", [&ex](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("exchangeId"));
        VORLO_ASSIGN_OR_RETURN(auto futures, a.req<bool>("futures"));
        return exchange_symbols(ex, id, futures);
    });
    r.add("exchange_account", [&ex, &vault](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("exchangeId"));
        return exchange_account(vault, ex, id);
    });
    r.add("exchange_close_position", [&ex, &vault](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("exchangeId"));
        VORLO_ASSIGN_OR_RETURN(auto symbol, a.req<std::string>("symbol"));
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        return exchange_close_position(vault, ex, id, symbol, confirmation);
    });
    r.add("exchange_close_all", [&ex, &vault](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("exchangeId"));
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        return exchange_close_all(vault, ex, id, confirmation);
    });
    r.add("exchange_open_orders",
          [&ex, &vault, held = env.held_ids](const cmd::Args& a) -> Result<Json> {
              VORLO_ASSIGN_OR_RETURN(auto id, a.req<std::string>("exchangeId"));
              return exchange_open_orders(vault, ex, id, held);
          });
    r.add("foreign_fill_status",
          [&ff](const cmd::Args&) -> Result<Json> { return to_json(ff.view()); });
    r.add("foreign_fill_ack", [&ff, where](const cmd::Args&) -> Result<Json> {
        // If the acknowledgement cannot be saved, the error goes to the page and the alarms stay;
        // otherwise the answer is the view after clearing.
        VORLO_ASSIGN_OR_RETURN(auto v, ff.ack(where));
        return to_json(v);
    });
    r.add("foreign_fill_set_enabled", [&ff, where](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto on, a.req<bool>("on"));
        VORLO_ASSIGN_OR_RETURN(auto v, ff.set_enabled(where, on));
        return to_json(v);
    });
}

}  // namespace vorlo::exchange::commands
