#pragma once
// Where the tickets this install made and the entries it sent are kept
// between runs: the store's meta key "own_tickets" (own_tickets.h), read once
// at start-up, before any bot can place or judge an order, and written at
// every new ticket or entry.
#include <functional>
#include <optional>
#include <string>

#include "exchange/venue/own_tickets.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "store/store.h"

namespace vorlo::exchange {

// The key a damaged ticket list was kept aside as, once it is.
using TicketsSetAside = std::function<void(const std::string& kept)>;

// Reads the stored tickets into `tickets` and saves every later one there,
// and keeps the part its ids are written under (keep_part_in_store).
// A stored text that cannot be read is kept aside (its key, ".unreadable."
// and the time) at once, or before anything is written over it when that
// fails, and `set_aside` is told the key it was kept as: orders placed under
// its tickets are no longer known as this install's, which the user must
// hear of. A read that fails is tried again at the next save, and nothing is
// written until one succeeds: a run never writes its own tickets over the
// earlier runs' unread ones.
void keep_tickets_in_store(OwnTickets& tickets, store::StoreManager& store, const DataDir& data_dir,
                           const Clock& clock = system_clock(), TicketsSetAside set_aside = {});

// Keeps the parts `tickets` writes its ids under in the store's meta key
// "install_parts" (a JSON array of numbers, the one written under first):
// read now, and a first one saved when none is stored. A stored text that
// cannot be read is kept aside (its key, ".unreadable." and the time)
// before a new part is saved; the key it was kept under is returned, so
// the start can say so. A list that lost the part the stored tickets' ids
// were written under (gone, [], [0], replaced) takes back the parts the
// tickets recorded, or, where they recorded none, a new part is drawn and
// the ids made before are read by their tickets alone (parts_lost); either
// way "install_parts" is returned to be said. A read or save that fails is
// tried again at the next use of the parts. Called again, it reads them
// again.
std::optional<std::string> keep_part_in_store(OwnTickets& tickets, store::StoreManager& store,
                                              const DataDir& data_dir,
                                              const Clock& clock = system_clock());

}  // namespace vorlo::exchange
