#pragma once
// The seven unified-client venues (Bybit, OKX, Bitget, Gate, BingX, WOO X,
// Deribit) as the exchange façade and the key check reach them. Every
// answer is in the façade's own types, every failure a BinanceKeyCheckError,
// so callers treat a venue exactly like Binance: Rejected code -2013 is an
// order the venue does not have, Unknown an outcome that is not known.
//
// Each credential's venue and key share one pooled connection whose lock
// callers hold for the duration of their requests on it (`hold()`); the
// operations that take a credential take that lock themselves.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "exchange/model.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/client.h"
#include "exchange/venue/own_tickets.h"
#include "exchange/venue/protective_ids.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "vault/model.h"

namespace vorlo::exchange {

// An order look-up by client id that reads the symbol's history for as
// long as it takes.
inline constexpr int64_t kWholeHistory = -1;

// The venue ids, always in this order.
inline constexpr std::string_view kUnifiedVenueIds[] = {"bybit", "okx", "bitget", "gate",
                                                        "bingx", "woo", "deribit"};

enum class VenueKind : uint8_t { Bybit, Okx, Bitget, Gate, Bingx, Woo, Deribit };

// Exact, case-sensitive.
std::optional<VenueKind> venue_kind(std::string_view exchange_id);
bool is_unified_venue(std::string_view exchange_id);
std::string_view venue_id(VenueKind kind);

// True when OVALD_FENU_VENUE_SANDBOX, trimmed, is exactly "1"; read anew on
// every call.
bool sandbox_from_env();

// What a unified-client venue says its key may do.
struct KeyPermissions {
    bool trade = false;
    bool withdraw = false;
    bool transfer = false;
};

// A venue key query that ended without permissions.
struct VenueKeyError {
    bool invalid_credentials = false;  // the venue rejected the key
    std::string detail;                // the argument of "keyRejected|{}"
};

// Order-not-found → Rejected -2013; a client order id the venue already
// holds an order under (DuplicateOrderId) → Rejected kDuplicateClientIdCode,
// as Binance words it; authentication, permission and
// suspension → InvalidCredentials 0; rate limit and DDoS protection →
// RateLimited; a request that never left (RequestNotSent) →
// NetworkUnavailable; every other network error (time-out, reset, closed
// connection, maintenance) and every other failed operation (a venue too
// busy to answer, an answer that cannot be read) → Unknown; anything else →
// Rejected 0.
// The message of InvalidCredentials and Rejected is "{name}: {message}".
BinanceKeyCheckError map_err(const ClientError& e);

// A market of a venue: the unified symbol its order calls take ("BTC/USDT:USDT")
// and the venue's own market id ("BTC-USDT-SWAP").
struct MarketInfo {
    std::string symbol;
    std::string id;
    double price_step = 0;  // 0 when the venue gives none
    SymbolRules rules;
    double contract_size = 1;  // coin in one contract, above 0
    double amount_step = 0;    // in contracts; 0 when the venue gives none
};

// The position held on a symbol; size 0 when flat.
struct HeldPosition {
    bool is_long = false;
    double size = 0;  // coin, never negative
    double entry_price = 0;
    // Coin, negative for a short.
    double signed_size() const { return is_long ? size : -size; }
};

// A resting trigger order, classified against the held position.
struct RestingTrigger {
    std::string id;
    std::optional<std::string> client_id;
    bool take_profit = false;
    bool ours = false;  // its client id names the protective id asked about
    std::optional<double> trigger;
    std::optional<uint32_t> retry;  // which placement of the protective id it is
    double amount = 0;              // contracts
    // It sells (protects a long); none when neither the order nor the held
    // position tells.
    std::optional<bool> sells;
    std::string symbol;  // the unified symbol it rests on
};

// One order record of the unified client; every field may be absent.
struct UnifiedOrder {
    std::optional<std::string> id;
    std::optional<std::string> client_id;
    std::optional<std::string> status;
    std::optional<std::string> side;
    std::optional<double> amount;
    std::optional<double> filled;
    std::optional<double> average;
    std::optional<double> price;
    std::optional<bool> reduce_only;
    std::optional<double> trigger_price;
    std::optional<double> stop_price;
    std::optional<double> take_profit_price;
    std::optional<double> stop_loss_price;
    std::optional<int64_t> timestamp;
    std::optional<int64_t> last_update;
    // A trigger order the venue executed as a new order: that order's id.
    std::optional<std::string> executed_id;
    // The unified symbol it is on ("BTC/USDT:USDT").
    std::optional<std::string> symbol;
    // The ticket its venue order id was kept under, from the answer that
    // placed it or a look that found it, where client ids are hashed (WOO X).
    std::optional<ProtectiveName> kept;
    // WOO X listed only a child of this root order (under the root's id),
    // which carries no client id of its own.
    bool listed_by_child = false;
};

class VenueConnection;

// The connection's lock, with the credential its holder borrowed: the calls
// made under it sign with that credential, and nothing of it stays on the
// connection once the hold ends.
class VenueHold {
  public:
    VenueHold(VenueConnection& conn, const vault::ExchangeCredential& c);
    ~VenueHold();
    VenueHold(const VenueHold&) = delete;
    VenueHold& operator=(const VenueHold&) = delete;

  private:
    VenueConnection& conn_;
};

// One pooled connection: the unified client for one venue and key.
class VenueConnection {
  public:
    explicit VenueConnection(VenueKind kind) : kind_(kind) {}
    virtual ~VenueConnection() = default;
    VenueKind kind() const { return kind_; }

    // The connection's lock, served first come, first served.
    VenueHold hold(const vault::ExchangeCredential& c) { return VenueHold(*this, c); }
    // The credential of the current holder; none outside a hold.
    const vault::ExchangeCredential* borrowed() const { return borrowed_; }

    // Calls of the unified client, made with the lock held.
    // Open orders of a unified symbol (no start time, no limit); params as
    // the client takes them ({"trigger": true} for Bybit's trigger orders).
    virtual ClientResult<Json> fetch_open_orders(const std::string& unified_symbol,
                                                 const Json& params) = 0;
    // One raw endpoint of the venue (kBybitTradingStop, kOkxCancelAlgos).
    virtual ClientResult<Json> raw_request(std::string_view endpoint, const Json& params) = 0;

  private:
    friend class VenueHold;
    VenueKind kind_;
    FifoLock lock_;
    const vault::ExchangeCredential* borrowed_ = nullptr;
};

// Raw endpoints the façade calls itself.
inline constexpr std::string_view kBybitTradingStop = "privatePostV5PositionTradingStop";
inline constexpr std::string_view kBybitPositionList = "privateGetV5PositionList";
inline constexpr std::string_view kOkxCancelAlgos = "privatePostTradeCancelAlgos";
inline constexpr std::string_view kOkxAmendAlgos = "privatePostTradeAmendAlgos";
inline constexpr std::string_view kOkxOrderAlgo = "privateGetTradeOrderAlgo";

// OKX algo order types of the pending list.
inline constexpr std::string_view kOkxConditionalOco = "conditional,oco";
inline constexpr std::string_view kOkxTrigger = "trigger";

// The "algoId" texts of the "data" entries of a raw OKX algo list, in order.
std::vector<std::string> okx_algo_ids(const Json& response);

// Of the resting triggers of one kind, the first whose client id names the
// protective id asked about; none when none does, whatever else rests.
std::optional<RestingTrigger> find_ours(const std::vector<RestingTrigger>& resting,
                                        bool take_profit);

// The price with the decimals of the market's price step.
std::string price_text(const MarketInfo& market, double price);

// A stop read back from a venue: whether one is in force, and its trigger.
struct StopReading {
    bool open = false;
    std::optional<double> trigger;
};
// Bybit's position list: the open position (non-zero "size") and its "stopLoss".
StopReading bybit_open_stop(const Json& answer);
// A Bybit error that only says the stop already is where it was asked to be.
bool bybit_not_modified(std::string_view error_text);
// OKX's order-algo answer: its first entry is live ("live", "pause" or
// "partially_effective"), with its "slTriggerPx".
StopReading okx_live_stop(const Json& answer);

class UnifiedVenues {
  public:
    using Credential = vault::ExchangeCredential;
    virtual ~UnifiedVenues() = default;

    // Moves the protective stop `stop_id` of the symbol's position to
    // `target` (already on the tick) and confirms it on the venue; the id of
    // the stop now resting. The connection's lock is held throughout.
    ExResult<int64_t> move_stop(const Credential& c, std::string_view symbol, int64_t stop_id,
                                double target, const Clock& clock = system_clock());

    // The key check: the venue's one permission query and its reading.
    virtual std::variant<KeyPermissions, VenueKeyError> key_permissions(const Credential& c) = 0;

    // The pooled connection of the credential's venue and key, made on first use.
    virtual ExResult<std::shared_ptr<VenueConnection>> venue(const Credential& c) = 0;
    // The venue's market of a system symbol ("BTCUSDT"), loading the markets
    // first when needed; the lock of `conn` is held by the caller.
    virtual ExResult<MarketInfo> info(VenueConnection& conn, std::string_view symbol) = 0;

    // Loads the markets of the credential's connection now, unless they are
    // loaded already, so that the connection's first use need not.
    virtual ExStatus load_markets(const Credential&) { return {}; }

    // Account side.
    virtual ExResult<FuturesAccount> futures_account(const Credential& c) = 0;
    virtual ExResult<bool> hedge_mode(const Credential& c) = 0;
    // The position mode as an entry on `symbol` reads it, with the symbol's
    // margin mode and leverage where that read shows them.
    struct EntryMode {
        bool hedged = false;
        std::optional<SymbolSetting> setting;
    };
    virtual ExResult<EntryMode> entry_mode(const Credential& c, std::string_view symbol) {
        (void)symbol;
        VORLO_ASSIGN_OR_RETURN(bool hedged, hedge_mode(c));
        return EntryMode{hedged, std::nullopt};
    }
    virtual ExStatus set_isolated(const Credential& c, std::string_view symbol) = 0;
    virtual ExStatus set_leverage(const Credential& c, std::string_view symbol,
                                  uint8_t leverage) = 0;
    virtual ExResult<SymbolRules> symbol_rules(const Credential& c, std::string_view symbol) = 0;
    // Every fill of the symbol from `since_ms` on, in time order; a read that
    // cannot list them all fails.
    virtual ExResult<std::vector<UserTrade>> user_trades(const Credential& c,
                                                         std::string_view symbol,
                                                         int64_t since_ms) = 0;
    // The symbol's closed orders for a limit of 50, as Binance's all-orders rows.
    virtual ExResult<std::vector<RecentOrder>> recent_orders(const Credential& c,
                                                             std::string_view symbol) = 0;

    // Order side. A client id is reshaped for the venue before it is sent.
    virtual ExResult<OrderFill> market_order(const Credential& c, std::string_view symbol, bool buy,
                                             std::optional<std::string> client_id, double qty,
                                             bool reduce_only) = 0;
    // A reduce-only market order against the position, no client id.
    ExResult<OrderFill> reduce_market(const Credential& c, std::string_view symbol, bool is_long,
                                      double qty) {
        return market_order(c, symbol, !is_long, std::nullopt, qty, true);
    }
    // n = Unix ms × 10, + 1 for a take-profit, + 0 for a stop; the caller
    // may give it (to look the order up by it when the answer is lost). The
    // order's client id names `owner` and n (protective_client_id), except
    // on a venue whose ids cannot be read back (WOO X's numbers): "op" there.
    virtual ExResult<ProtectivePlacement> place_protective(
        const Credential& c, std::string_view symbol, double trigger, bool is_long,
        bool take_profit, std::optional<int64_t> n = std::nullopt,
        std::string_view owner = kSignalOwner) = 0;
    virtual ExResult<ProtectiveStatus> algo_status(const Credential& c, std::string_view symbol,
                                                   int64_t n,
                                                   std::string_view owner = kSignalOwner) = 0;
    // Where the venue's look-up by client id misses the order, an entry this
    // install sent is searched for in the symbol's history back to the time
    // it went out (tickets()), and once searched whole only in what came
    // since; any other id among the 50 latest closed orders. With
    // `search_ms` the history is read no longer than that: a search cut
    // short without the order is Unknown, never "no such order".
    virtual ExResult<OrderState> order_by_client_id(const Credential& c, std::string_view symbol,
                                                    std::string_view client_id,
                                                    int64_t search_ms = kWholeHistory) = 0;
    virtual ExStatus cancel_symbol_orders(const Credential& c, std::string_view symbol) = 0;
    // The symbols on which the system's own stops and take-profits rest,
    // from one read of the account's open orders on every symbol; own by
    // their client ids naming tickets this install made (tickets(); WOO X's
    // hashed ones made again from them), none on Bybit, whose are levels of
    // the position, gone with it.
    virtual ExResult<std::vector<std::string>> own_resting_symbols(const Credential&) {
        return std::vector<std::string>{};
    }
    // How long the venue still asks the credential's connection to hold off
    // after its last rate-limit answer; 0 when it asked for nothing.
    virtual int64_t wait_left_ms(const Credential&) { return 0; }

    // Steps on a connection whose lock the caller holds.
    virtual ExResult<HeldPosition> g_held(VenueConnection& conn, const MarketInfo& market) = 0;
    // With `match_id`, client ids are matched against that protective id's
    // of `owner`; every order of another owner is foreign to a mirror.
    virtual ExResult<std::vector<RestingTrigger>> g_resting(
        VenueConnection& conn, const MarketInfo& market, const HeldPosition& held,
        std::optional<int64_t> match_id = std::nullopt, std::string_view owner = kSignalOwner) = 0;
    // A stop (or take-profit) for the held position at the trigger, its
    // client id made from `owner`, `new_id` and `retry`; success once the
    // venue shows it resting.
    virtual ExStatus g_place(VenueConnection& conn, const MarketInfo& market,
                             const HeldPosition& held, double trigger, int64_t new_id,
                             uint32_t retry = 0, bool take_profit = false,
                             std::string_view owner = kSignalOwner) = 0;
    // Success also when the venue no longer has the order.
    virtual ExStatus g_cancel(VenueConnection& conn, const RestingTrigger& order) = 0;
    virtual ExResult<std::vector<UnifiedOrder>> g_open_orders(VenueConnection& conn,
                                                              const MarketInfo& market) = 0;
    // The raw pending-algo list of an OKX market for one algo order type.
    virtual ExResult<Json> okx_algos_pending(VenueConnection& conn, std::string_view market_id,
                                             std::string_view ord_type) = 0;

    // The tickets this install made, which alone make an order named by
    // our ids its own; the exchange façade over these venues shares them.
    OwnTickets& tickets() const { return tickets_; }

  private:
    mutable OwnTickets tickets_;
};

}  // namespace vorlo::exchange
