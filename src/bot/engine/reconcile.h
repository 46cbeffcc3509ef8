#pragma once
// The judgements of the venue reconcile, apart from its acting: which book
// positions the exchange closed, which exchange positions nobody owns,
// whether such a position was opened by the system, and what a protective
// order's status means.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/model/open_position.h"
#include "exchange/model.h"
#include "signal/model.h"

namespace vorlo::bot::engine {

// (symbol, signed amount) in the exchange's order.
using ExchangePositions = std::vector<std::pair<std::string, double>>;

struct ReconcilePlan {
    std::vector<std::string> closed;      // signal ids
    std::vector<std::string> mismatched;  // symbols
    std::vector<std::string> untracked;   // symbols
    bool operator==(const ReconcilePlan&) const = default;
};

struct EntryAttribution {
    std::string client_order_id;
    int64_t order_id = 0;
    double avg_price = 0;
    double executed_qty = 0;
    uint64_t update_time = 0;
};

enum class ProtectiveState : uint8_t { Resting, Fired, Gone, Unclear };
enum class UntrackedAction : uint8_t { Report, Adopt, Flatten };

ReconcilePlan plan_reconcile_on(std::string_view venue,
                                const std::vector<model::OpenPosition>& book,
                                const ExchangePositions& exchange);

// The entry that opened the position: the latest filled order, opening it
// and of its amount, when its client id is one of `own_ids` (the entries this
// install sent, as the venue holds them).
std::optional<EntryAttribution> attribute_position(const std::vector<exchange::RecentOrder>& recent,
                                                   const std::vector<std::string>& own_ids,
                                                   double amount);

UntrackedAction untracked_action(const std::optional<EntryAttribution>& attribution,
                                 const std::optional<signal::Signal>& signal, bool allowed,
                                 std::optional<double> mark, uint8_t leverage, double amount);

ProtectiveState protective_state(const exchange::ExResult<std::string>& status);

// The stored reset time: trimmed, an optional "+", decimal digits; 0 for
// anything else.
uint64_t parse_reset_at(const std::optional<std::string>& stored);

}  // namespace vorlo::bot::engine
