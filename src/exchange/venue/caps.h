#pragma once
// The fixed capability table of the eight order venues, the capability view
// the page shows for an exchange, and the client order id each venue holds.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vorlo::exchange::caps {

enum class IsolatedMode : uint8_t { SetMode, PerOrder, ViaLeverage, NotOffered };
enum class StopMove : uint8_t { InPlace, PlaceThenCancel, StopBeside };
enum class ClientIdStyle : uint8_t { Plain, TPrefixed, Numeric };
enum class StopStyle : uint8_t { ClosesPosition, ReduceOnlyFullSize };
enum class KeyFields : uint8_t { KeySecret, KeySecretPassphrase };
enum class LiveStatus : uint8_t { Verified, NotVerified, PaperOnly };

struct VenueCaps {
    std::optional<std::string_view> test_environment;
    std::string_view id;
    IsolatedMode isolated;
    std::string_view margin;  // "USDT", "USDC" or "USD"
    StopMove stop_move;
    ClientIdStyle client_id_style;
    StopStyle stop_style;
    bool take_profit;
    KeyFields key_fields;
    bool hedge_mode;
};

// The row of an id (exact, case-sensitive), or none.
const VenueCaps* caps(std::string_view id);

struct VenueOrders {
    KeyFields key_fields;
    StopStyle stop;
    bool testnet;
    StopMove stop_move;
    IsolatedMode isolated;
};
struct VenueView {
    std::string margin;
    LiveStatus live = LiveStatus::PaperOnly;
    std::optional<VenueOrders> orders;  // absent for paper-only exchanges
};
// {"margin","live","orders": null | {"keyFields","stop","stopMove","isolated","testnet"}}
Json to_json(const VenueView& v);

std::optional<VenueView> view_of(std::string_view id, const std::vector<std::string>& verified);

// Strategy bots run their paper cycles and backtests on this exchange's
// public market data: candles, funding and futures symbol rules.
bool strategy_data(std::string_view id);
// The exchange takes API keys signed with Ed25519 (the vault then keeps a
// seed it made instead of a secret).
bool ed25519_keys(std::string_view id);

// The id reshaped for a venue's client-id style.
std::string client_id_for(ClientIdStyle style, std::string_view id);
// How many characters of an id of letters and digits `client_id_for` keeps
// as they are (behind Gate's "t-"); none for the numeric style, which hashes.
std::optional<size_t> client_id_room(ClientIdStyle style);

}  // namespace vorlo::exchange::caps
