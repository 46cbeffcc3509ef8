#pragma once
// Whether a position closed, and how, as the account itself tells it: a
// read of the account that lists no position proves nothing (venues answer
// so for a moment), nor do two such reads; a fill that closed it does, and
// so does the holder's own stop or take-profit carried out. The one way both
// the signal bots and the strategy mirror ask it.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/manager.h"

namespace vorlo::exchange {

// Fills on the closing side of a position: sells of a long, buys of a short.
struct ClosingFills {
    double qty = 0;        // base
    double avg_price = 0;  // quantity-weighted; 0 without fills
    int64_t order_id = 0;  // the one order they all belong to, else 0
    bool operator==(const ClosingFills&) const = default;
};

// The account's closing fills of the symbol since a position opened at
// `opened_ms` (the venue's clock, ExchangeManager::now_ms): those after the
// first fill of `entry_order` when it is found among them, else those from
// a moment before `opened_ms` on. Fills of the orders `counted` names (its
// holder booked them already) never count.
ExResult<ClosingFills> closing_fills(ExchangeManager& ex, const Credential& c,
                                     std::string_view symbol, bool is_long, uint64_t opened_ms,
                                     std::optional<int64_t> entry_order = std::nullopt,
                                     const std::set<int64_t>& counted = {});

// A position as its holder's records know it.
struct KnownPosition {
    bool is_long = true;
    double qty = 0;  // base, what the holder believes is held
    // Quantities closer than this are the same (half the venue's step).
    double tolerance = 0;
    // When it opened, on the venue's clock.
    uint64_t opened_ms = 0;
    std::optional<int64_t> entry_order;
    // Orders whose fills the holder booked already (its own closes).
    std::set<int64_t> counted;
    // The holder's own stop and take-profit, and whose they are.
    std::vector<int64_t> protectives;
    std::string owner = std::string(kSignalOwner);
};

struct HowClosed {
    // One of the holder's own stops or take-profits was carried out.
    bool own_order = false;
    // The closing fills since, none when they could not be read.
    std::optional<ClosingFills> fills;
    // The account shows the position closed: by its own order, or by fills
    // that close all of it.
    bool closed = false;
    // Something closed some of it since it was opened: what is held now, if
    // anything, is no longer the position its holder opened.
    bool touched = false;
};

HowClosed how_closed(ExchangeManager& ex, const Credential& c, std::string_view symbol,
                     const KnownPosition& p);

// The venue's clock at the app's `at_ms`, as far as `now_ms` (the app's
// clock now) tells.
uint64_t venue_ms_at(const ExchangeManager& ex, uint64_t at_ms, uint64_t now_ms);

// The account's fills are read from this long before a position opened (the
// venue's clock and the app's differ, and the entry's fills may come first);
// without its entry order among them, those from this long before it count.
inline constexpr uint64_t kFillSearchMarginMs = 60'000;
inline constexpr uint64_t kFillClockSlackMs = 1'000;

}  // namespace vorlo::exchange
