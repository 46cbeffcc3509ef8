#pragma once
// The position book's four writes: a position enters memory and the store
// together, is rewritten in the store when its management state changes, and
// leaves with its trade record in one store transaction. A store failure is a
// skip note, never an error; a closed trade whose write failed is kept and
// written again later, so no record is ever dropped.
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
    bool persist_position(const model::OpenPosition& p);
    // The position leaves memory in every case; the trade row and the row's
    // removal go in one transaction, kept for a later try when it fails.
    void close_with_record(const model::OpenPosition& p, const store::TradeRecord& record);
    // Writes the closes whose store write failed before; once per tick.
    void retry_unsettled();
    size_t unsettled() const;

  private:
    struct Unsettled {
        store::TradeRecord record;
        std::string signal_id;
        std::string bot_kind;
        std::string symbol;
    };
    std::optional<std::string> settle(const Unsettled& u);
    uint64_t now_ms() const;

    EngineDesk& desk_;
    store::StoreManager& store_;
    const DataDir& data_dir_;
    const Clock& clock_;
    mutable std::mutex mu_;  // the unsettled list only, never across the store
    std::vector<Unsettled> unsettled_;
};

}  // namespace vorlo::bot::engine
