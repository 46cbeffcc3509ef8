#pragma once
// A bot's walk over the new closed bars of its market: the bar cursor of
// each (market, symbol) pair, what one walk hands to the store, and the
// helpers that pair the venue's order rows with their cycle numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/driver.h"
#include "bot/strategy/model/bot.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/venue.h"

namespace vorlo::bot::strategy::walk {

// The newest bar consumed for one (market, symbol); all zero when none.
struct Feed {
    uint64_t last_close_ms = 0;  // close time of the newest consumed bar
    double mark = 0;             // its close price
    uint64_t fetched_at_ms = 0;  // last successful bar fetch
    bool operator==(const Feed&) const = default;
};

using driver::EquitySample;
using driver::Note;

// (market, symbol): the key of a feed and of a group of bots.
using FeedKey = std::pair<model::MarketKind, std::string>;

// What one walk or forced close hands to the store.
struct Batch {
    std::vector<model::SimOrder> orders;                  // written besides the cycle's own
    std::vector<cycle::CycleState> cycles;                // ended during the walk
    std::vector<std::pair<uint32_t, model::Fill>> fills;  // (cycle seq, fill)
    std::vector<EquitySample> equity;

    bool empty() const {
        return orders.empty() && cycles.empty() && fills.empty() && equity.empty();
    }
    // Appends `later` after what is held, keeping the order of both.
    void merge(Batch&& later);
};

struct WalkResult {
    Batch batch;
    std::vector<Note> notes;
    bool clear_last_note = false;
};

// Steps every bar whose close time is after the cursor (the open cycle's
// last bar, else `fallback_cursor`) through the bar driver.
WalkResult walk_bars(model::StrategyBot& bot, std::optional<cycle::CycleState>& cycle,
                     const std::vector<model::Bar>& bars, uint64_t fallback_cursor,
                     const std::optional<std::string>& held, const driver::Checks& checks);

// "exit|seq|cash(8 decimals)|cash / budget x 100 (4 decimals, empty when the
// budget is not above 0)".
std::string closed_note_detail(const cycle::CycleState& c, double budget);

// The cycle number inside a paper client id (between the first and the
// second "-"); 0 when there is none.
uint32_t seq_of(std::string_view client_id);

// Brings the venue in line with the open cycle's orders and returns the
// changed rows followed by `extra`, each with its cycle number.
std::vector<std::pair<uint32_t, model::SimOrder>> sync_orders(
    venue::PaperVenue& venue, const std::optional<cycle::CycleState>& cycle,
    const std::vector<std::pair<uint32_t, model::Fill>>& fills,
    const std::vector<model::SimOrder>& extra);

}  // namespace vorlo::bot::strategy::walk
