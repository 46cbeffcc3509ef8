#pragma once
// What of a symbol is the holder's own, and how it closed, as the account's
// own fills tell it: the one way both the signal bots and the strategy
// mirror ask it; neither keeps a rule of its own.
//
// The holder's share is the quantity its own orders filled (its entry and
// safety orders, less its own closes, stops and take-profits), known by the
// order ids it sent. Everyone else's fills on the symbol (the user's hand
// trades, another program, a second install) change only the others' share:
// the account's fills are folded in time order, an opening fill not the
// holder's adds to the others' share, a closing fill not its own takes from
// the others' share first and only the rest from the holder's. So a round
// trip by someone else changes nothing, a partial close by someone else
// shrinks the holder's share by what the others did not hold, and a close
// and re-open by someone else leaves the holder nothing and the re-opened
// quantity theirs.
//
// How callers use it: fill a KnownPosition with what the holder's records
// say (its share now, when it opened, its entry order, the ids of its other
// orders, its stop and take-profit, and the account's amount when it was
// just read) and call how_closed once per look:
//   - `unknown`: the fills or the holder's own stop could not be read, or
//     the account holds less than the fills leave the holder: nothing here
//     is proof. Keep what rests, place nothing new, and read again soon.
//   - `closed`: the holder's position is over (`by` says what closed it);
//     book it from `fills`, take its remaining orders off, and place,
//     move or close nothing more on the symbol for it, whatever the account
//     holds (`beyond` is not the holder's).
//   - otherwise it stands at `own`: `by_others` is the part others' fills
//     took (book it from those fills), the rest stays protected, and
//     `beyond` is what the account holds that is not the holder's (report
//     it, never size, add to or close it).
// A read of the account that lists no position proves nothing by itself,
// nor do two such reads; only the fills and the holder's own orders do.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/manager.h"

namespace vorlo::exchange {

// Fills of one side folded: quantity, average price and fees.
struct ClosingFills {
    double qty = 0;        // base
    double avg_price = 0;  // quantity-weighted; 0 without fills
    int64_t order_id = 0;  // the one order they all belong to, else 0
    double commission = 0;
    bool fees_all_usdt = true;
    bool operator==(const ClosingFills&) const = default;
};

// A position as its holder's records know it.
struct KnownPosition {
    bool is_long = true;
    // Base: the holder's own share by its records now: its entry's fill and
    // those of the orders it booked (`counted`), not those of `own_orders`.
    double qty = 0;
    // Quantities closer than this are the same (half the venue's step).
    double tolerance = 0;
    // When it opened, on the venue's clock.
    uint64_t opened_ms = 0;
    // The order that opened it: its fills are the holder's and open it,
    // whatever side a venue's fill names. Found among the fills, the fold
    // starts just before its first fill; otherwise a moment before
    // `opened_ms`.
    std::optional<int64_t> entry_order;
    // Orders whose fills the holder booked already (its own closes).
    std::set<int64_t> counted;
    // Its other orders on the position, not in its records yet (a close
    // not booked, what its stop became where that is known): their fills
    // are its own too. On Binance the book of the orders this install
    // placed adds those it names.
    std::set<int64_t> own_orders;
    // The holder's own stop and take-profit, and whose they are; the one
    // of them that is a take-profit, where it has one. On Binance one whose
    // status cannot be read was carried out when a fill is of the order the
    // book of this install's orders says it became.
    std::vector<int64_t> protectives;
    std::optional<int64_t> take_profit;
    std::string owner = std::string(kSignalOwner);
    // What others held on the position's side when it opened, where the
    // holder knows the account held more than its own then.
    double others_at_open = 0;
    // The account's signed amount on the symbol, as the holder just read it
    // (positive long); none when not read.
    std::optional<double> account;
};

struct HowClosed {
    // One of the holder's own stops or take-profits was carried out.
    bool own_order = false;
    // The fills that closed the holder's share since it opened (its own
    // closes and the part others' fills took); none when unreadable.
    std::optional<ClosingFills> fills;
    // The holder's position is over: its own stop or take-profit was
    // carried out, or the fills leave it no share.
    bool closed = false;
    // Some of the holder's share was closed since it was opened.
    bool touched = false;
    // Nothing here is proof: the fills or an own stop's status could not be
    // read, or the account holds less than the fills leave the holder.
    bool unknown = false;

    enum class By : uint8_t { None, Stop, TakeProfit, OwnClose, Others };
    // What closed it, when `closed`.
    By by = By::None;
    // The protective that was carried out (`by` Stop or TakeProfit).
    std::optional<int64_t> fired;
    // The holder's share left, and the others' share, by the fills.
    double own = 0;
    double others = 0;
    // What the account holds that is not the holder's (the whole amount
    // once the holder's position is closed, or on the other side); 0
    // without an account amount.
    double beyond = 0;
    // Of `fills`: the part of the holder's share others' fills took, with
    // their price and order, and the holder's own closing fills.
    ClosingFills by_others;
    ClosingFills own_closes;
    // The holder's own opening fills seen.
    ClosingFills entry;
};

HowClosed how_closed(ExchangeManager& ex, const Credential& c, std::string_view symbol,
                     const KnownPosition& p);

// The fold alone, over fills already read (any order) and the statuses of
// the holder's protectives already judged: whether each was carried out,
// none where it could not be read.
HowClosed fold_own_share(const std::vector<UserTrade>& trades, const KnownPosition& p,
                         const std::vector<std::optional<bool>>& carried_out);

// The venue's clock at the app's `at_ms`, as far as `now_ms` (the app's
// clock now) tells.
uint64_t venue_ms_at(const ExchangeManager& ex, uint64_t at_ms, uint64_t now_ms);

// The account's fills are read from this long before a position opened (the
// venue's clock and the app's differ, and the entry's fills may come first);
// without its entry order among them, those from this long before it count.
inline constexpr uint64_t kFillSearchMarginMs = 60'000;
inline constexpr uint64_t kFillClockSlackMs = 1'000;

}  // namespace vorlo::exchange
