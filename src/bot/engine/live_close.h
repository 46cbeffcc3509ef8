#pragma once
// Closing a live position and turning it into a trade record: the close
// with reduce-only orders confirmed flat, the protective orders it leaves
// (cancelled at once or remembered for the reconcile), a position the
// exchange already closed (which of its orders fired), and the settlement
// from the account's own trades.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/breakeven_move.h"
#include "bot/engine/live.h"
#include "bot/engine/live_manage.h"
#include "bot/engine/settle.h"
#include "exchange/closing_fills.h"
#include "platform/data_dir.h"
#include "store/store.h"
#include "store/trades.h"

namespace vorlo::bot::engine {

// One closed position's protective orders that could not be cancelled.
struct Leftover {
    std::string exchange_id;
    std::string symbol;
    std::vector<int64_t> ids;  // stop first, then the take-profit
    BotKind bot_kind;
    bool operator==(const Leftover&) const = default;
};

// Reads and writes the leftovers' text where it outlives the run.
struct LeftoverShelf {
    // The text kept, none when nothing is; an error when it could not be read.
    std::function<Result<std::optional<std::string>>()> read;
    std::function<void(const std::string&)> write;
};

// The meta key the leftovers are kept under between runs.
inline constexpr const char* kLeftoversMetaKey = "live_leftovers";

// The store's meta key `kLeftoversMetaKey` in the data directory; a failed
// write is dropped (the list stays in memory and the next change writes it
// whole).
LeftoverShelf store_shelf(store::StoreManager& store, const DataDir& data_dir);

// {"leftovers":[{"exchangeId","symbol","ids","botKind"}, ...]}; none when the
// text is not such a list.
std::string leftovers_text(const std::vector<Leftover>& list);
std::optional<std::vector<Leftover>> read_leftovers(std::string_view text);

// The leftovers, in the order they were added. With a shelf they outlive the
// run: read from it before the first use (again at the next use while it
// cannot be read, and nothing is written over it meanwhile), written to it
// after each change,
// so that a restart still cancels them (by the ids saved, the only proof of
// an order where the venue cannot keep its client id readable).
class Leftovers {
  public:
    Leftovers() = default;
    explicit Leftovers(LeftoverShelf shelf) : shelf_(std::move(shelf)) {}
    void add(Leftover l);
    std::vector<Leftover> on(std::string_view exchange_id) const;
    // The venues with leftovers, in order of first appearance.
    std::vector<std::string> venues() const;
    // Replaces every record equal to `done` by one with only the kept ids.
    void settle(const Leftover& done, std::vector<int64_t> kept);
    // Leftover ids of the kind's positions.
    size_t count_for(BotKind kind) const;

  private:
    // Under `mu_`.
    void load() const;
    void save() const;

    LeftoverShelf shelf_;
    mutable std::mutex mu_;
    mutable bool loaded_ = false;
    mutable std::vector<Leftover> list_;
};

// "liveKeyReplacedHeld", "liveVaultLocked", "liveCloseFailed",
// "liveDirectionMismatch", or the settled record.
Result<store::TradeRecord> close_live(LiveEnv& env, const model::OpenPosition& p,
                                      std::string_view reason, double reference_price);

// The system's own open orders of the symbol (never another's), three tries
// 1 s apart; then the note "liveLeftoverOrders" and the symbol with the
// position's ids is remembered.
void cancel_leftovers(LiveEnv& env, const Credential& cred, const model::OpenPosition& p);
// Cancels the own orders of what is remembered for the credential's venue,
// until none is left; on a symbol `in_use` (held or being entered again)
// only the remembered ids.
void retry_leftovers(LiveEnv& env, const Credential& cred,
                     const std::vector<std::string>& in_use = {});

// What of the symbol is the book's live position's own, as the account's
// fills tell it (exchange::how_closed), beside the account's signed amount
// on the symbol when it was just read.
exchange::HowClosed own_share(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                              std::optional<double> account);

// The account shows how the book's live position closed: its own stop or
// take-profit carried out, or fills since its entry that leave it no share.
// An account read that lists it no more proves nothing by itself.
bool closed_on_account(LiveEnv& env, const Credential& cred, const model::OpenPosition& p);

// The record from the account's trades, else from the given exit price;
// with `how`, from the fills it names as the position's own.
store::TradeRecord settle(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                          std::string_view reason, double exit_price, bool own_fill,
                          const exchange::HowClosed* how = nullptr);
// A position the exchange closed: "tp", "sl", "breakeven" or
// "exchangeClosed" by which protective order fired. Its own orders go.
store::TradeRecord settle_closed(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                                 double reference_price);
// The same once own_share told how it closed: booked by what closed it, at
// the fills that closed it.
store::TradeRecord settle_closed(LiveEnv& env, const Credential& cred, const model::OpenPosition& p,
                                 double reference_price, const exchange::HowClosed& how);

// The partial take the management step just recorded, on the exchange: a
// reduce-only market order for that share; on any failure no partial counts.
void execute_partial(LiveEnv& env, model::OpenPosition& p);

}  // namespace vorlo::bot::engine
