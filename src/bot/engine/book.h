#pragma once
// The position book's four writes: a position enters memory and the store
// together, is rewritten in the store when its management state changes, and
// leaves with its trade record in one store transaction. A store failure is a
// skip note, never an error; a closed trade whose write failed is kept and
// written again later, so no record is ever dropped.
//
// Rewrites and closes may also be queued (`later`): the queue goes to the
// store in order and in one transaction, with the book's next write made at
// once or at `flush`, so a tick pays one commit for all its writes.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bot/engine/desk.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "store/store.h"
#include "store/trades.h"

namespace vorlo::bot::engine {

class PositionBook {
  public:
    PositionBook(EngineDesk& desk, store::StoreManager& store, const DataDir& data_dir,
                 const Clock& clock)
        : desk_(desk), store_(store), data_dir_(data_dir), clock_(clock) {}

    // Stored first, then in memory. False when the store write failed (the
    // position is then not in the book either).
    bool open_position(const model::OpenPosition& p);
    // In memory first (the book decides what is free), then stored; a
    // failed write takes it out again. False when refused or not stored.
    bool open_position_if_free(const model::OpenPosition& p);
    // Written now, after the queued writes; false when this write failed.
    bool persist_position(const model::OpenPosition& p);
    // Queued: written by the next write made at once or by flush().
    void persist_later(const model::OpenPosition& p);
    // The position leaves memory in every case; the trade row and the row's
    // removal go in one transaction, kept for a later try when it fails.
    // With `later` the close is queued as persist_later's rewrites are.
    void close_with_record(const model::OpenPosition& p, const store::TradeRecord& record,
                           bool later = false);
    void flush();
    // Writes the closes whose store write failed before; once per tick.
    void retry_unsettled();
    size_t unsettled() const;
    // The realised P&L of the live book's or the paper book's trades closed
    // at or after `since`: the store's figure and the closes the store does
    // not hold yet (queued, or refused and kept to be written again), read
    // while none moves to the store, so each close counts once.
    Result<double> pnl_closed_since(bool live, uint64_t since);

  private:
    struct Unsettled {
        store::TradeRecord record;
        std::string signal_id;
        std::string bot_kind;
        std::string symbol;
    };
    struct Queued {
        store::BookWrite write;
        std::string symbol;
    };
    // With write_mu_ held: the queued writes, then this close.
    std::optional<std::string> settle_locked(const Unsettled& u);
    uint64_t now_ms() const;
    std::optional<Queued> rewrite_of(const model::OpenPosition& p);
    void enqueue(Queued q);
    // With write_mu_ held: the queue taken out, in order.
    std::vector<Queued> take_queue();
    // With write_mu_ held: the writes in one transaction, or each on its own
    // when that fails; false when the last one was not stored.
    bool write_all(const std::vector<Queued>& writes);
    // A close whose store write failed: noted and kept for a later try.
    void keep_unsettled(Unsettled u, const std::string& why);

    EngineDesk& desk_;
    store::StoreManager& store_;
    const DataDir& data_dir_;
    const Clock& clock_;
    mutable std::mutex mu_;  // the unsettled list only, never across the store
    std::vector<Unsettled> unsettled_;
    // Held across each store write, so writes reach the store in the order
    // they were made; taken before queue_mu_.
    std::mutex write_mu_;
    std::mutex queue_mu_;  // the queue only
    std::vector<Queued> queue_;
};

}  // namespace vorlo::bot::engine
