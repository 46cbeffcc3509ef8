#pragma once
// Where the tickets this install made and the entries it sent are kept
// between runs: the store's meta key "own_tickets" (own_tickets.h), read once
// at start-up, before any bot can place or judge an order, and written at
// every new ticket or entry.
#include "exchange/venue/own_tickets.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "store/store.h"

namespace vorlo::exchange {

// Reads the stored tickets into `tickets` and saves every later one there.
// A stored text that cannot be read is kept aside (its key, ".unreadable."
// and the time) before anything is written over it. A read that fails is
// tried again at the next save, and nothing is written until one succeeds:
// a run never writes its own tickets over the earlier runs' unread ones.
void keep_tickets_in_store(OwnTickets& tickets, store::StoreManager& store, const DataDir& data_dir,
                           const Clock& clock = system_clock());

}  // namespace vorlo::exchange
