#pragma once
// What the strategy engine trades with: paper orders, fills and closed
// one-minute bars.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

// What an order is for; safety, gridBuy and gridSell carry an index.
struct OrderRole {
    enum class Kind : uint8_t { Base, Safety, TakeProfit, StopLoss, GridBuy, GridSell, Close };
    static constexpr std::array<std::string_view, 7> kNames{
        "base", "safety", "takeProfit", "stopLoss", "gridBuy", "gridSell", "close"};

    Kind kind = Kind::Base;
    uint16_t index = 0;  // safety: 0..255; grid: 0..65535; 0 otherwise

    static OrderRole base() { return {Kind::Base, 0}; }
    static OrderRole safety(uint8_t i) { return {Kind::Safety, i}; }
    static OrderRole take_profit() { return {Kind::TakeProfit, 0}; }
    static OrderRole stop_loss() { return {Kind::StopLoss, 0}; }
    static OrderRole grid_buy(uint16_t i) { return {Kind::GridBuy, i}; }
    static OrderRole grid_sell(uint16_t i) { return {Kind::GridSell, i}; }
    static OrderRole close() { return {Kind::Close, 0}; }
    bool has_index() const {
        return kind == Kind::Safety || kind == Kind::GridBuy || kind == Kind::GridSell;
    }

    // The stored text: "base", "so3", "tp", "sl", "gb12", "gs0", "close".
    std::string as_str() const;
    // Case-sensitive, no trimming; an index may carry one leading "+" and
    // leading zeros and must fit its width.
    static std::optional<OrderRole> parse(std::string_view text);
    bool operator==(const OrderRole& o) const {
        return kind == o.kind && (!has_index() || index == o.index);
    }
};

// One paper order of a cycle; written for the page and the store, never read
// from JSON.
struct SimOrder {
    std::string client_id;                   // "clientId": the venue's book key
    OrderRole role;                          // "role"
    OrderSide side = OrderSide::Buy;         // "side"
    OrderType kind = OrderType::Limit;       // "kind" (store column `type`)
    double price = 0;                        // "price"
    double qty = 0;                          // "qty", unsigned: the side gives the direction
    uint32_t active_from_leg = 0;            // "activeFromLeg"
    OrderState state = OrderState::Planned;  // "state"

    bool operator==(const SimOrder&) const = default;
};

// A fill's client id, held inline so that booking a fill during the bar
// walk allocates nothing. The ids the engine makes are at most 33 bytes.
class ClientId {
  public:
    static constexpr size_t kCapacity = 47;

    ClientId() = default;
    // None when `s` is longer than the capacity.
    static std::optional<ClientId> from(std::string_view s);

    std::string_view view() const { return {buf_.data(), len_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    size_t size() const { return len_; }

    void clear() { len_ = 0; }
    // False, changing nothing, when the text would not fit.
    bool append(std::string_view s);
    bool append_number(uint64_t n);

    bool operator==(const ClientId& o) const { return view() == o.view(); }
    bool operator==(std::string_view s) const { return view() == s; }

  private:
    uint8_t len_ = 0;
    std::array<char, kCapacity> buf_{};
};

// One entry of a cycle's money record: an execution, a funding charge or a
// liquidation.
struct Fill {
    ClientId client_id;                      // "clientId"
    uint64_t ts = 0;                         // "ts": the cycle's clock
    double price = 0;                        // "price"
    double qty = 0;                          // "qty": signed, buys positive
    Liquidity liquidity = Liquidity::Taker;  // "liquidity"
    double fee_quote = 0;                    // "feeQuote"; funding: the amount paid
    double realized_quote = 0;               // "realizedQuote"
    uint64_t bar_open_ms = 0;                // "barOpenMs"
    uint32_t leg = 0;                        // "leg"
    FillKind kind = FillKind::Fill;          // "kind"

    bool operator==(const Fill&) const = default;
};

// One closed candle as the engine walks it; no JSON form.
struct Bar {
    std::optional<double> funding;  // summed funding rate of the events inside the bar
    uint64_t open_ms = 0;
    uint64_t close_ms = 0;  // the last millisecond of the bar
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    bool funding_unknown = false;  // an 8-hour funding time without a known rate
};

// Refuses, with "barInvalid", a bar the simulators cannot walk safely: a
// price that is not a finite number above 0, a low above the high, or a
// funding rate that is not finite. Walking such a bar would put non-finite
// numbers into a cycle, and a stored cycle holding one cannot be read back.
Status check_bar(const Bar& b);
// The same test without the error, for the walk's every bar.
inline bool bar_ok(const Bar& b) {
    auto price_ok = [](double p) { return std::isfinite(p) && p > 0; };
    return price_ok(b.open) && price_ok(b.high) && price_ok(b.low) && price_ok(b.close) &&
           !(b.low > b.high) && !(b.funding && !std::isfinite(*b.funding));
}

void to_json(Json& j, const OrderRole& v);
void to_json(Json& j, const SimOrder& v);
void to_json(Json& j, const ClientId& v);
void to_json(Json& j, const Fill& v);
Status read_json(const json::Ctx& c, const json::Value& v, ClientId& out);
// All ten members required; also the array of the ten values.
Status read_json(const json::Ctx& c, const json::Value& v, Fill& out);

}  // namespace vorlo::bot::strategy::model
