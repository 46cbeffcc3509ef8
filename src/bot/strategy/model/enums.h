#pragma once
// The closed enumerations of the strategy model. They cross every boundary
// (stored JSON, store columns, command arguments) only as their texts, read
// from the exact word or from the one-member object form {"spot": null}.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

// Which cycle simulator a bot runs; the same texts tag the parameters.
enum class StrategyKind : uint8_t { Dca, Grid };
// Which way a bot trades.
enum class Side : uint8_t { Long, Short, Neutral };
// Futures sorts first: the strategy phase walks its groups in this order.
enum class MarketKind : uint8_t { Futures, Spot };
// The direction of a price cross.
enum class CrossDir : uint8_t { Up, Down };
// How grid levels divide their band.
enum class Spacing : uint8_t { Arith, Geom };
// Where a strategy bot stands.
enum class BotRunState : uint8_t { Stopped, Armed, InCycle, Paused, Dead };
// Why a cycle ended or a bot died; the position is the value's number.
enum class ExitReason : uint8_t {
    Tp,
    Trail,
    Sl,
    Liq,
    Stop,
    GridTp,
    Timeout,
    DdStop,
    PortfolioDd,
    DailyStop,
    RemoteKill,
    Manual,
    KeyResetBookClose,
    End,
    SizeDown,
};
enum class OrderSide : uint8_t { Buy, Sell };
enum class OrderType : uint8_t { Limit, Market, StopMarket };
enum class FillKind : uint8_t { Fill, Funding, Liquidation };
enum class Liquidity : uint8_t { Maker, Taker };

// Life-cycle state of a paper order; the first four are the resting states.
class OrderState {
  public:
    enum Value : uint8_t {
        Planned,
        Submitted,
        Open,
        PartiallyFilled,
        Filled,
        Canceled,
        Rejected,
        Expired
    };
    constexpr OrderState() = default;
    constexpr OrderState(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }
    constexpr bool resting() const { return v_ <= PartiallyFilled; }
    std::string_view text() const;
    // Exact, case-sensitive match against the eight words.
    static std::optional<OrderState> parse(std::string_view text);

  private:
    Value v_ = Planned;
};

template <class E>
struct Names;
template <>
struct Names<StrategyKind> {
    static constexpr std::array<std::string_view, 2> v{"dca", "grid"};
};
template <>
struct Names<Side> {
    static constexpr std::array<std::string_view, 3> v{"long", "short", "neutral"};
};
template <>
struct Names<MarketKind> {
    static constexpr std::array<std::string_view, 2> v{"futures", "spot"};
};
template <>
struct Names<CrossDir> {
    static constexpr std::array<std::string_view, 2> v{"up", "down"};
};
template <>
struct Names<Spacing> {
    static constexpr std::array<std::string_view, 2> v{"arith", "geom"};
};
template <>
struct Names<BotRunState> {
    static constexpr std::array<std::string_view, 5> v{"stopped", "armed", "inCycle", "paused",
                                                       "dead"};
};
template <>
struct Names<ExitReason> {
    static constexpr std::array<std::string_view, 15> v{"tp",
                                                        "trail",
                                                        "sl",
                                                        "liq",
                                                        "stop",
                                                        "gridTp",
                                                        "timeout",
                                                        "ddstop",
                                                        "portfolioDd",
                                                        "dailyStop",
                                                        "remoteKill",
                                                        "manual",
                                                        "keyResetBookClose",
                                                        "end",
                                                        "sizeDown"};
};
template <>
struct Names<OrderSide> {
    static constexpr std::array<std::string_view, 2> v{"buy", "sell"};
};
template <>
struct Names<OrderType> {
    static constexpr std::array<std::string_view, 3> v{"limit", "market", "stopMarket"};
};
template <>
struct Names<FillKind> {
    static constexpr std::array<std::string_view, 3> v{"fill", "funding", "liquidation"};
};
template <>
struct Names<Liquidity> {
    static constexpr std::array<std::string_view, 2> v{"maker", "taker"};
};
template <>
struct Names<OrderState> {
    static constexpr std::array<std::string_view, 8> v{"planned",         "submitted", "open",
                                                       "partiallyFilled", "filled",    "canceled",
                                                       "rejected",        "expired"};
};

template <class E>
constexpr std::string_view text(E v) {
    return Names<E>::v[static_cast<size_t>(v)];
}

// The value whose text equals `t` byte for byte (store columns).
template <class E>
std::optional<E> parse(std::string_view t) {
    const auto& names = Names<E>::v;
    for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == t) return static_cast<E>(k);
    return std::nullopt;
}

// The plain enumerations, each read and written as its text.
#define VORLO_STRATEGY_UNIT_ENUMS(X) \
    X(StrategyKind)                  \
    X(Side)                          \
    X(MarketKind)                    \
    X(CrossDir)                      \
    X(Spacing)                       \
    X(BotRunState)                   \
    X(ExitReason)                    \
    X(OrderSide)                     \
    X(OrderType)                     \
    X(FillKind)                      \
    X(Liquidity)

#define VORLO_STRATEGY_ENUM_JSON(E)    \
    void to_json(Json& j, const E& v); \
    Status read_json(const json::Ctx& c, const json::Value& v, E& out);
VORLO_STRATEGY_UNIT_ENUMS(VORLO_STRATEGY_ENUM_JSON)
VORLO_STRATEGY_ENUM_JSON(OrderState)
#undef VORLO_STRATEGY_ENUM_JSON
void to_json(Json& j, const OrderState::Value& v);

}  // namespace vorlo::bot::strategy::model
