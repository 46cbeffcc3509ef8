#pragma once
// Terms that come with a signal and travel on with the position and trade
// built from it: the side and the management plan.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/json.h"
#include "platform/json_reader.h"

namespace vorlo::signal {

enum class Direction : uint8_t { Long, Short };
inline constexpr std::array<std::string_view, 2> kDirectionNames{"long", "short"};

std::string_view text(Direction v);
// Exact text only ("long", "short"); for store columns and other plain texts.
std::optional<Direction> parse_direction(std::string_view text);
void to_json(Json& j, const Direction& v);
Status read_json(const json::Ctx& c, const json::Value& v, Direction& out);

// Breakeven and partial rules in multiples of R. Written always with all
// three keys, null for an absent value.
struct ManagementPlan {
    std::optional<double> breakeven_at_r;
    std::optional<double> partial_at_r;
    std::optional<double> partial_fraction;

    bool operator==(const ManagementPlan&) const = default;
};

void to_json(Json& j, const ManagementPlan& v);
Status read_json(const json::Ctx& c, const json::Value& v, ManagementPlan& out);

}  // namespace vorlo::signal
