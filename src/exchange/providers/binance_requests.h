#pragma once
// Query texts of the four order requests the system sends, the decimal
// format of their numbers, entry client order ids and who owns an id.
// Builders refuse a symbol that is not a plain Binance symbol
// ("binanceSymbolInvalid") and a number that is not finite
// ("binanceAmountInvalid"), so nothing from a page or a configuration can
// reshape a signed request; every value is percent-encoded.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vorlo::binance {

enum class ClientIdOwner : uint8_t { Ours, Exchange, Foreign };

// Absolute value, 8 places, trailing zeros and point removed.
std::string format_decimal(double x);

// The client id of the entry of signal `id` as the install whose ids are
// keyed with `part` (a number drawn at random once per install, never 0)
// writes it: "oe", 5 base-62 digits of a hash over the whole of `id` keyed
// with the part, and the first 29 ASCII letters and digits of `id`, so two
// installs trading one alert never write the same id, and the part of it
// that every venue keeps (26 characters at the fewest) still tells them
// apart. With part 0, the form earlier versions wrote for every install
// alike: "oe" and the first 34 letters and digits of `id`.
std::string entry_client_id(std::string_view id, uint64_t part);
ClientIdOwner client_id_owner(std::string_view id);

// POST /fapi/v1/order (a new order).
Result<std::string> market_open_query(std::string_view symbol, bool is_long,
                                      std::string_view client_id, double quantity, uint64_t ts);
// POST /fapi/v1/order with reduceOnly=true.
Result<std::string> reduce_market_query(std::string_view symbol, bool is_long, double quantity,
                                        uint64_t ts);
// POST /fapi/v1/algoOrder: a closing stop or take-profit; with a client id
// ("clientAlgoId") the order can be looked up by it.
Result<std::string> protective_query(std::string_view symbol, bool is_long, bool take_profit,
                                     double trigger_price, uint64_t ts,
                                     std::string_view client_id = {});
// POST /fapi/v1/algoOrder: a reduce-only stop for a quantity.
Result<std::string> reduce_stop_query(std::string_view symbol, bool is_long, double quantity,
                                      double trigger_price, uint64_t ts,
                                      std::string_view client_id = {});

}  // namespace vorlo::binance
