#pragma once
// The rules every trading path consults before it touches an exchange: which
// venues have an order path, which may trade live now, the error of a venue
// without a path, the client id a venue holds, how a breakeven move is made,
// and the windows of a trade-history read. Pure, apart from reading the
// sandbox switch from the environment anew on each call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/model.h"
#include "exchange/venue/protective_ids.h"
#include "platform/result.h"

namespace vorlo::exchange {

// "binance" and the seven unified-client venue ids, exactly.
bool has_order_path(std::string_view venue_id);
bool live_venue_allowed_in(std::string_view venue_id, bool sandbox);
bool live_venue_allowed(std::string_view venue_id);
// "liveVenueNotDryRun|{venue}" when the venue may not trade live under `sandbox`.
Status live_venue_check_in(std::string_view venue_id, bool sandbox);
// "binance", then the seven unified-client ids when the sandbox switch is on.
std::vector<std::string> live_venues();
std::vector<std::string> live_venues_in(bool sandbox);
// The venue's order path ran end to end on its test network (Binance).
bool ran_end_to_end(std::string_view venue_id);
// Its test network is reached by its own addresses, whatever the sandbox
// switch says (Binance); elsewhere the switch chooses it.
bool test_network_by_address(std::string_view venue_id);
// The foreign-fill watch reads the venue's account trades (Binance only).
bool foreign_fills_watched(std::string_view venue_id);
// Rejected, code 0, "no order path for this exchange".
BinanceKeyCheckError unsupported();
// The client id of the entry order of a signal as this install writes it,
// keyed with its part (OwnTickets::part): "oe", a check only this install's
// part gives, and the signal id's letters and digits, at most 36
// characters (binance::entry_client_id). Another install trading the same
// signal writes another id. kNoPart gives the form earlier versions wrote.
inline constexpr std::string_view kEntryClientPrefix = "oe";
std::string entry_client_id(std::string_view signal_id, IdPart part);
// The client id as the venue will hold it (unchanged on Binance and unlisted venues).
std::string venue_order_client_id(std::string_view venue_id, std::string_view client_id);
// Binance places a second stop beside the first; Deribit (and every
// unified-client venue in the sandbox) moves it in place; elsewhere the
// application keeps the breakeven itself.
BreakevenMove breakeven_move(std::string_view venue_id, bool sandbox);

// The ticket of a new protective order: Unix ms × 10, + 1 for a take-profit,
// + 0 for a stop (none before 1970: 0 or 1). Its client id (owner and
// ticket, protective_client_id) is how every venue, Binance included, holds
// the order, so an outcome in doubt is looked up by it and the system's own
// protective orders are told apart, and whose they are: by the ticket being
// one this install made (own_tickets.h), never by the id's shape alone.
int64_t protective_ticket(int64_t unix_ms, bool take_profit);

// Windows of at most 7 days, both ends inclusive, covering [from, to].
inline constexpr uint64_t kTradeWindowMs = 604'800'000;
std::vector<std::pair<uint64_t, uint64_t>> trade_windows(uint64_t from_ms, uint64_t to_ms);

}  // namespace vorlo::exchange
