#include "exchange/orders.h"

#include "exchange/providers/binance_requests.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/unified_venues.h"

namespace vorlo::exchange {

bool has_order_path(std::string_view venue_id) {
    return venue_id == "binance" || is_unified_venue(venue_id);
}

bool live_venue_allowed_in(std::string_view venue_id, bool sandbox) {
    if (venue_id == "binance") return true;
    return is_unified_venue(venue_id) && sandbox;
}

bool live_venue_allowed(std::string_view venue_id) {
    return live_venue_allowed_in(venue_id, sandbox_from_env());
}

Status live_venue_check_in(std::string_view venue_id, bool sandbox) {
    if (live_venue_allowed_in(venue_id, sandbox)) return {};
    return Err{err_code("liveVenueNotDryRun", venue_id)};
}

std::vector<std::string> live_venues() {
    return live_venues_in(sandbox_from_env());
}

std::vector<std::string> live_venues_in(bool sandbox) {
    std::vector<std::string> out{"binance"};
    if (sandbox)
        for (auto id : kUnifiedVenueIds) out.emplace_back(id);
    return out;
}

bool ran_end_to_end(std::string_view venue_id) {
    return venue_id == "binance";
}

bool test_network_by_address(std::string_view venue_id) {
    return venue_id == "binance";
}

bool foreign_fills_watched(std::string_view venue_id) {
    return venue_id == "binance";
}

BinanceKeyCheckError unsupported() {
    return refusal("no order path for this exchange");
}

std::string entry_client_id(std::string_view signal_id, IdPart part) {
    return binance::entry_client_id(signal_id, part);
}

std::string venue_order_client_id(std::string_view venue_id, std::string_view client_id) {
    if (is_unified_venue(venue_id))
        if (const auto* row = caps::caps(venue_id))
            return caps::client_id_for(row->client_id_style, client_id);
    return std::string(client_id);
}

BreakevenMove breakeven_move(std::string_view venue_id, bool sandbox) {
    if (venue_id == "binance") return BreakevenMove::SeparateOrders;
    if (venue_id == "deribit") return BreakevenMove::SingleAction;
    if (is_unified_venue(venue_id))
        return sandbox ? BreakevenMove::SingleAction : BreakevenMove::AppOnly;
    return BreakevenMove::AppOnly;
}

int64_t protective_ticket(int64_t unix_ms, bool take_profit) {
    return (unix_ms > 0 ? unix_ms : 0) * 10 + (take_profit ? 1 : 0);
}

std::vector<std::pair<uint64_t, uint64_t>> trade_windows(uint64_t from_ms, uint64_t to_ms) {
    if (from_ms >= to_ms) return {{from_ms, from_ms}};
    std::vector<std::pair<uint64_t, uint64_t>> out;
    uint64_t s = from_ms;
    while (s < to_ms) {
        uint64_t span = kTradeWindowMs - 1;
        uint64_t e = to_ms - s > span ? s + span : to_ms;
        out.emplace_back(s, e);
        if (e == UINT64_MAX) break;
        s = e + 1;
    }
    return out;
}

}  // namespace vorlo::exchange
