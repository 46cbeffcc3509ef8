#pragma once
// The hourly bar and the market kind the risk view walks and keys its caches
// by; shaped like the strategy model's, which the risk view will take over
// once the strategy bots are built.
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/json.h"

namespace vorlo::riskview {

enum class MarketKind : uint8_t { Futures, Spot };
inline constexpr std::array<std::string_view, 2> kMarketNames{"futures", "spot"};
inline std::string_view text(MarketKind m) {
    return kMarketNames[static_cast<size_t>(m)];
}
inline void to_json(Json& j, const MarketKind& m) {
    j = std::string(text(m));
}

inline constexpr uint64_t kHourMs = 3'600'000;

struct Bar {
    uint64_t open_ms = 0;
    uint64_t close_ms = 0;  // the last millisecond of the bar
    double open = 0;
    double high = 0;
    double low = 0;
    double close = 0;
    bool operator==(const Bar&) const = default;
};

// An hourly bar opening at `open_ms` with the four prices.
inline Bar hour_bar(uint64_t open_ms, double open, double high, double low, double close) {
    return Bar{open_ms, open_ms + kHourMs - 1, open, high, low, close};
}

}  // namespace vorlo::riskview
