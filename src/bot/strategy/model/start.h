#pragma once
// When a strategy bot may open a cycle: the start condition of its first
// cycle and the restart policy for the ones after it.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "bot/strategy/model/enums.h"
#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::bot::strategy::model {

// Tagged by "type": "immediately", or "priceCross" with "price" and
// "direction". Always an object (or the tagged array form), never a bare word.
struct StartCondition {
    enum class Type : uint8_t { Immediately, PriceCross };
    static constexpr std::array<std::string_view, 2> kNames{"immediately", "priceCross"};

    Type type = Type::Immediately;
    double price = 0;                   // PriceCross only
    CrossDir direction = CrossDir::Up;  // PriceCross only

    static StartCondition immediately() { return {}; }
    static StartCondition price_cross(double price, CrossDir dir) {
        return {Type::PriceCross, price, dir};
    }
    bool is_price_cross() const { return type == Type::PriceCross; }
    bool operator==(const StartCondition& o) const {
        if (type != o.type) return false;
        return type == Type::Immediately || (price == o.price && direction == o.direction);
    }
};

struct RestartPolicy {
    uint32_t cooldown_min = 0;                            // "cooldownMin"
    std::optional<uint32_t> max_cycles;                   // "maxCycles": absent = no cap
    bool after_stop = true;                               // "afterStop": kept, not consulted
    bool after_liquidation = false;                       // "afterLiquidation"
    std::optional<std::pair<double, double>> price_band;  // "priceBand": [lower, upper]
    std::optional<uint64_t> end_at_ms;                    // "endAtMs"

    bool operator==(const RestartPolicy&) const = default;
};

void to_json(Json& j, const StartCondition& v);
void to_json(Json& j, const RestartPolicy& v);
Status read_json(const json::Ctx& c, const json::Value& v, StartCondition& out);
Status read_json(const json::Ctx& c, const json::Value& v, RestartPolicy& out);

}  // namespace vorlo::bot::strategy::model
