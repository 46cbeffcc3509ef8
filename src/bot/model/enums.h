#pragma once
// The closed enumerations of a signal bot. They cross every boundary (stored
// JSON, store rows, command arguments) only as their texts; the numbers are
// never written.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::model {

// The kind of a signal bot; each kind is one bot. A class around the enum so
// that `BotKind::parse` and `kind.text()` read naturally while `switch` and
// comparisons work on the plain value.
class BotKind {
  public:
    enum Value : uint8_t { Futures, Spot, Pump, TradingView, Pine };
    static constexpr size_t kCount = 5;
    static constexpr std::array<std::string_view, kCount> kNames{"futures", "spot", "pump",
                                                                 "tradingview", "pine"};
    static constexpr std::array<Value, kCount> kAll{Futures, Spot, Pump, TradingView, Pine};

    constexpr BotKind() = default;
    constexpr BotKind(Value v) : v_(v) {}
    constexpr operator Value() const { return v_; }
    constexpr Value value() const { return v_; }
    constexpr size_t index() const { return static_cast<size_t>(v_); }
    constexpr std::string_view text() const { return kNames[index()]; }
    // Retired kinds can never be switched to live trading.
    constexpr bool retired() const { return v_ == Futures || v_ == Spot || v_ == Pump; }

    // The kind whose text equals `text` byte for byte; no trimming, no case folding.
    static std::optional<BotKind> parse(std::string_view text);

  private:
    Value v_ = Futures;
};

enum class TradeMode : uint8_t { Paper, Live };
enum class SizingMode : uint8_t { Fixed, Risk };
enum class PineTimeframe : uint8_t { M15, H1, H4, D1 };
enum class PineAction : uint8_t { Buy, Sell, Close, Ignore };

inline constexpr std::array<std::string_view, 2> kTradeModeNames{"paper", "live"};
inline constexpr std::array<std::string_view, 2> kSizingModeNames{"fixed", "risk"};
inline constexpr std::array<std::string_view, 4> kPineTimeframeNames{"15m", "1h", "4h", "1d"};
inline constexpr std::array<std::string_view, 4> kPineActionNames{"buy", "sell", "close", "ignore"};

std::string_view text(BotKind v);
std::string_view text(TradeMode v);
std::string_view text(SizingMode v);
std::string_view text(PineTimeframe v);
std::string_view text(PineAction v);

// Written as the JSON string of the text. The overload for the bare value
// keeps `j["kind"] = BotKind::Pine` from being written as a number.
void to_json(Json& j, const BotKind& v);
void to_json(Json& j, const BotKind::Value& v);
void to_json(Json& j, const TradeMode& v);
void to_json(Json& j, const SizingMode& v);
void to_json(Json& j, const PineTimeframe& v);
void to_json(Json& j, const PineAction& v);

// Read from the exact text or the one-member object form {"live": null}.
Status read_json(const json::Ctx& c, const json::Value& v, BotKind& out);
Status read_json(const json::Ctx& c, const json::Value& v, TradeMode& out);
Status read_json(const json::Ctx& c, const json::Value& v, SizingMode& out);
Status read_json(const json::Ctx& c, const json::Value& v, PineTimeframe& out);
Status read_json(const json::Ctx& c, const json::Value& v, PineAction& out);

}  // namespace vorlo::bot::model

template <>
struct std::hash<vorlo::bot::model::BotKind> {
    size_t operator()(vorlo::bot::model::BotKind k) const noexcept { return k.index(); }
};
