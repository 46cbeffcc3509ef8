#pragma once
// A take-profit or stop level: an absolute price, or a distance in percent
// from a reference price. Alert and Pine entries carry their target and
// stop this way into planning, the in-flight journal and their pending
// entries; the live path resolves them against the fill.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "signal/terms.h"

namespace vorlo::bot::model {

struct Level {
    enum class Kind : uint8_t { Price, Pct };
    static constexpr std::array<std::string_view, 2> kNames{"price", "pct"};

    Kind kind = Kind::Price;
    double value = 0;

    static Level price(double v) { return {Kind::Price, v}; }
    static Level pct(double v) { return {Kind::Pct, v}; }
    bool is_pct() const { return kind == Kind::Pct; }

    // The price of this level as a target or as a stop of a position of
    // `side` entered at `reference`.
    double target_price(signal::Direction side, double reference) const;
    double stop_price(signal::Direction side, double reference) const;

    bool operator==(const Level&) const = default;
};

// {"kind": "price"|"pct", "value": number}; read with the keys in either
// order, other keys ignored, or as the array [kind, value].
void to_json(Json& j, const Level& v);
Status read_json(const json::Ctx& c, const json::Value& v, Level& out);

// The canonical form of a typed symbol: trimmed, ASCII letters upper-cased,
// longer than 4 bytes, ending in "USDT", letters and digits only; else
// "tradeSymbolInvalid".
Result<std::string> normalize_symbol(std::string_view text);

}  // namespace vorlo::bot::model
