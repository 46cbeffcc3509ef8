#include "bot/strategy/to_bar.h"

namespace vorlo::bot::strategy::engine {

model::Bar to_bar(const exchange::Kline& k) {
    model::Bar b;
    b.open_ms = k.open_time_ms;
    b.close_ms = k.close_time_ms;
    b.open = k.open;
    b.high = k.high;
    b.low = k.low;
    b.close = k.close;
    return b;
}

}  // namespace vorlo::bot::strategy::engine
