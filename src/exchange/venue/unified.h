#pragma once
// The venue adapter over the unified exchange client: the pool of one
// connection per venue and key, and every operation of the seven venues in
// the façade's words. The readers of venue answers are pure and public so
// each can be checked against the venue's documented shapes.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/venue/unified_venues.h"
#include "platform/clock.h"
#include "platform/http.h"

namespace vorlo::exchange {

// A member of a client value; a shared null when the value is not an object
// or has no such member, so lookups chain.
const Json& get(const Json& v, std::string_view member);
// Wall milliseconds, 0 before the epoch.
uint64_t now_ms(const Clock& clock = system_clock());

// "BTC/USDT:USDT" → "BTCUSDT"; a text without "/" unchanged.
std::string exchange_symbol(std::string_view unified_symbol);
Json one_symbol(std::string_view s);
unsigned step_decimals(double step);
double contracts_for(double qty, double contract_size, double amount_step);
// Contracts in the base asset, to the decimals of the two factors: 0.07
// contracts of 0.01 BTC are 0.0007 BTC, not 0.0007000000000000001.
double base_amount(double contracts, double contract_size);
MarketInfo market_info(const Json& record);

// A venue's order id as the system keeps it.
int64_t id_hash(std::string_view id);
UnifiedOrder order_record(const Json& v);
std::vector<UnifiedOrder> order_records(const Json& list);
std::string binance_status(const UnifiedOrder& o);
Json trigger_params(VenueKind kind);
Json okx_cancel_entries(const std::vector<std::string>& ids, std::string_view inst_id);

enum class Tri : uint8_t { No, Yes, Unknown };

namespace unified {
Tri bybit_hedged(const Json& answer);
Tri raw_hedged(std::string_view venue_id, const Json& answer);
// The symbol's margin mode and leverage as the venue's read of its position
// mode shows them: Bybit's position list (the one-way row; the margin mode
// only where it is the symbol's, "tradeMode" 1), Bitget's account of the
// symbol ("marginMode", and its isolated levers where both are the same).
// A leverage the read does not tell is 0; none for the other venues.
std::optional<SymbolSetting> shown_setting(std::string_view venue_id, const Json& answer,
                                           std::string_view market_id, std::string_view symbol);
KeyPermissions bybit_perms(const Json& answer);
KeyPermissions okx_perms(const Json& answer);
std::optional<HeldPosition> held_in(const Json& positions, std::string_view symbol);
// Bybit's order history: an order the position's stop (or take-profit)
// level became filled at or after `since_ms`: "orderStatus" "Filled" and
// "stopOrderType" "StopLoss" ("TakeProfit"), or "createType"
// "CreateByStopLoss" ("CreateByTakeProfit"); its time is "updatedTime",
// else "createdTime".
bool bybit_level_fired(const Json& history, bool take_profit, int64_t since_ms);
// The shortest round-trip decimal, never in exponent form.
std::string number_text(double v);
}  // namespace unified

namespace keycheck {
Tri truthy(const Json& v);
std::optional<KeyPermissions> bitget(const Json& answer);
std::optional<KeyPermissions> gate(const Json& answer, std::string_view api_key);
std::optional<KeyPermissions> bingx(const Json& answer);
std::optional<KeyPermissions> woo(const Json& answer, std::string_view api_key);
std::optional<KeyPermissions> deribit(const Json& answer);
std::vector<std::pair<std::string, std::string>> deribit_auth_params(std::string_view api_key,
                                                                     std::string_view secret,
                                                                     uint64_t timestamp_ms,
                                                                     std::string_view nonce);
std::string nonce_text(uint64_t n);
}  // namespace keycheck

namespace generic {
struct Classified {
    bool take_profit = false;
    double trigger = 0;
};
std::optional<Classified> classify(const UnifiedOrder& o, const HeldPosition* held);
// Written under the install's `part` (protective_ids.h).
std::string protective_client_id(const caps::VenueCaps& row, int64_t id, uint32_t retry,
                                 std::string_view owner, IdPart part);
// The owner a venue's ids carry: "op" where they cannot be read back.
std::string_view owner_on(const caps::VenueCaps& row, std::string_view owner);
// Hashed ids are known only by making each copy again, so their copies go
// round within this many (protective_ids.h).
inline constexpr uint32_t kHashedCopies = exchange::kHashedCopies;
// The copy that replaces `copy`: the next one, round within kHashedCopies
// where ids are hashed.
uint32_t next_copy(const caps::VenueCaps& row, uint32_t copy);
// Which copy of `owner`'s protective id `id` a client id the venue holds
// is, in any form it was ever written in (a hashed one below kHashedCopies):
// keyed under one of `parts`, or in an earlier form.
std::optional<uint32_t> named_copy(const caps::VenueCaps& row, std::string_view client_id,
                                   int64_t id, std::string_view owner,
                                   std::span<const IdPart> parts);
// Whose protective order a client id the venue holds names, when it is
// this install's: a ticket it made (`made`, or `saved`), where ids are
// hashed (WOO X) by making the numbers of those tickets again; none for
// anyone else's.
std::optional<ProtectiveName> proven_own(const caps::VenueCaps& row,
                                         const std::optional<std::string>& client_id,
                                         const OwnTickets& made,
                                         std::span<const int64_t> saved = {});
Json protective_params(const caps::VenueCaps& row, bool take_profit, std::string_view client_id,
                       double trigger);
std::vector<RestingTrigger> resting(const caps::VenueCaps& row,
                                    const std::vector<UnifiedOrder>& orders,
                                    const HeldPosition* held, std::optional<int64_t> match_id,
                                    std::string_view owner = kSignalOwner,
                                    const OwnTickets* made = nullptr);
bool fired_in(const caps::VenueCaps& row, const std::vector<UnifiedOrder>& closed, int64_t id,
              bool take_profit, int64_t since_ms, std::string_view owner,
              std::span<const IdPart> parts);
// The id of the order a closed trigger order of ours (protective id `id`)
// was executed as, where the venue names one: the executed order carries a
// client id of the venue's own, so it is found by this id instead.
std::optional<std::string> executed_as(const caps::VenueCaps& row,
                                       const std::vector<UnifiedOrder>& closed, int64_t id,
                                       int64_t since_ms, std::string_view owner,
                                       std::span<const IdPart> parts);
}  // namespace generic

struct UnifiedOptions {
    http::Transport* transport = nullptr;  // required unless make_client is given
    // Test builds: venue hosts answered by loopback fakes.
    std::map<std::string, std::string> host_bases;
    const Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;
    Random* random = nullptr;
    // Makes a venue's client (default: the bundled client in an engine).
    std::function<ClientResult<std::unique_ptr<VenueClient>>(std::string_view id, bool sandbox)>
        make_client;
};

// One pooled connection over a venue client.
class ClientVenue final : public VenueConnection {
  public:
    ClientVenue(VenueKind kind, const caps::VenueCaps& row, std::unique_ptr<VenueClient> client,
                const Clock& clock = system_clock())
        : VenueConnection(kind), caps_(row), client_(std::move(client)), clock_(clock) {}
    const caps::VenueCaps& caps() const { return caps_; }
    bool markets_loaded = false;

    // Where client ids are hashed (WOO X) they name no one by themselves:
    // the protective orders this connection placed (by the order ids their
    // answers gave), saw rest under the ticket asked for, or found named by
    // a ticket this install made are kept here by the venue's order id,
    // with the lock held.
    void know(const std::string& order_id, ProtectiveName name);
    std::optional<ProtectiveName> known(const std::string& order_id) const;
    void forget(const std::string& order_id);
    size_t known_count() const { return known_.size(); }
    // Each order's `kept`: from the ids kept here, else where ids are hashed
    // from the tickets made (which the store keeps, so a restart knows
    // them); an order kept without its client id (a child listed alone)
    // then carries the one it was placed under.
    void name_kept(std::vector<UnifiedOrder>& orders, const OwnTickets& made);
    // The client id of a root order read by its id ("" for none), kept here
    // as it never changes.
    std::optional<std::string> root_client_id(const std::string& order_id) const;
    void keep_root(const std::string& order_id, std::string client_id);

    // One client call, signed with the holder's credential. A refusal is
    // named by what the answer says of its outcome: a 429 or the venue's own
    // rate-limit word is a rate limit (its wait kept, see wait_left_ms), a 5xx
    // an outcome not known.
    ClientResult<Json> call(std::string_view name, Json args);
    // What is left of the wait the venue's last rate-limit answer asked for.
    int64_t wait_left_ms() const;
    ClientResult<Json> fetch_open_orders(const std::string& unified_symbol,
                                         const Json& params) override;
    ClientResult<Json> raw_request(std::string_view endpoint, const Json& params) override;

  private:
    const caps::VenueCaps& caps_;
    std::unique_ptr<VenueClient> client_;
    std::vector<std::pair<std::string, ProtectiveName>> known_;  // oldest first
    std::vector<std::pair<std::string, std::string>> roots_;     // oldest first
    const Clock& clock_;
    std::atomic<int64_t> hold_until_ms_{0};
};

class Unified final : public UnifiedVenues {
  public:
    explicit Unified(UnifiedOptions options);

    std::variant<KeyPermissions, VenueKeyError> key_permissions(const Credential& c) override;
    ExResult<KeyPermissions> permissions(const Credential& c);
    ExResult<std::shared_ptr<VenueConnection>> venue(const Credential& c) override;
    ExResult<MarketInfo> info(VenueConnection& conn, std::string_view symbol) override;
    ExStatus loaded(VenueConnection& conn);
    ExStatus load_markets(const Credential& c) override;

    ExResult<FuturesAccount> futures_account(const Credential& c) override;
    ExResult<bool> hedge_mode(const Credential& c) override;
    ExResult<bool> hedge_mode_of(const Credential& c, std::string_view symbol);
    ExResult<EntryMode> entry_mode(const Credential& c, std::string_view symbol) override;
    ExStatus set_isolated(const Credential& c, std::string_view symbol) override;
    ExStatus set_leverage(const Credential& c, std::string_view symbol, uint8_t leverage) override;
    ExResult<SymbolRules> symbol_rules(const Credential& c, std::string_view symbol) override;
    ExResult<std::vector<UserTrade>> user_trades(const Credential& c, std::string_view symbol,
                                                 int64_t since_ms) override;
    ExResult<std::vector<RecentOrder>> recent_orders(const Credential& c,
                                                     std::string_view symbol) override;
    ExResult<OrderFill> market_order(const Credential& c, std::string_view symbol, bool buy,
                                     std::optional<std::string> client_id, double qty,
                                     bool reduce_only) override;
    ExResult<ProtectivePlacement> place_protective(const Credential& c, std::string_view symbol,
                                                   double trigger, bool is_long, bool take_profit,
                                                   std::optional<int64_t> n = std::nullopt,
                                                   std::string_view owner = kSignalOwner) override;
    ExResult<ProtectiveStatus> algo_status(const Credential& c, std::string_view symbol, int64_t n,
                                           std::string_view owner = kSignalOwner) override;
    ExResult<OrderState> order_by_client_id(const Credential& c, std::string_view symbol,
                                            std::string_view client_id,
                                            int64_t search_ms = kWholeHistory) override;
    ExStatus cancel_symbol_orders(const Credential& c, std::string_view symbol) override;
    int64_t wait_left_ms(const Credential& c) override;
    ExResult<std::vector<std::string>> own_resting_symbols(const Credential& c) override;

    ExResult<HeldPosition> g_held(VenueConnection& conn, const MarketInfo& market) override;
    ExResult<std::vector<RestingTrigger>> g_resting(VenueConnection& conn, const MarketInfo& market,
                                                    const HeldPosition& held,
                                                    std::optional<int64_t> match_id,
                                                    std::string_view owner = kSignalOwner) override;
    ExStatus g_place(VenueConnection& conn, const MarketInfo& market, const HeldPosition& held,
                     double trigger, int64_t new_id, uint32_t retry, bool take_profit,
                     std::string_view owner = kSignalOwner) override;
    ExStatus g_cancel(VenueConnection& conn, const RestingTrigger& order) override;
    ExResult<std::vector<UnifiedOrder>> g_open_orders(VenueConnection& conn,
                                                      const MarketInfo& market) override;
    ExResult<Json> okx_algos_pending(VenueConnection& conn, std::string_view market_id,
                                     std::string_view ord_type) override;

  private:
    ExStatus g_cancel_id(ClientVenue& v, const MarketInfo& market, const std::string& id);
    // WOO X's take-profit: a TP_SL algo order with one TAKE_PROFIT child.
    // The ids its answer gives are kept under `name`.
    ExStatus woo_take_profit(ClientVenue& v, const MarketInfo& market, const HeldPosition& held,
                             double trigger, const std::string& client_id, double amount,
                             const ProtectiveName& name);
    // Names the orders that are this install's (ClientVenue::name_kept);
    // where WOO X lists a take-profit by its child alone, the child names
    // its root, whose client id is read by the root's id first.
    ExStatus name_own(ClientVenue& v, std::vector<UnifiedOrder>& orders);
    // WOO X lists a take-profit by its child order without our client id:
    // the first placing of ticket `n` asked for by its client id, when open
    // (its order id then kept).
    ExResult<std::optional<ProtectiveStatus>> woo_open_by_client_id(ClientVenue& v, int64_t n,
                                                                    std::string_view owner);
    // Success once a resting order of the kind shows at the trigger, by our
    // client id (and retry) or by a client id that is not foreign.
    ExStatus confirm_resting(ClientVenue& v, const MarketInfo& market, const HeldPosition& held,
                             double trigger, int64_t new_id, uint32_t retry, bool take_profit,
                             std::string_view owner);
    void g_resync(ClientVenue& v, const MarketInfo& market);
    ExResult<ProtectiveStatus> status_locked(ClientVenue& v, const MarketInfo& market, int64_t n,
                                             std::string_view owner);

    // The credential's pooled connection; with `reader`, the one of its
    // long reads, whose lock the live path never takes.
    ExResult<std::shared_ptr<VenueConnection>> pooled(const Credential& c, bool reader);
    // The symbol's closed orders placed from `since` on, read on `conn` (a
    // reader) page after page until the one under `cid` is among them or
    // the history is read whole (`complete`), or `search_ms` (not negative)
    // has passed since the first page. The lock is taken for each page
    // alone. None where the venue has no paged history here.
    struct HistoryRead {
        std::vector<UnifiedOrder> orders;
        bool complete = false;
        std::optional<int64_t> newest;  // the latest placing time read
    };
    ExResult<std::optional<HistoryRead>> history_since(VenueConnection& conn, const Credential& c,
                                                       const MarketInfo& market,
                                                       const std::string& cid, int64_t since,
                                                       int64_t search_ms);

    // An entry's history searched whole: from where the next search of it
    // begins (venue milliseconds), by credential, symbol and client id.
    std::optional<int64_t> searched_since(const std::string& key);
    void searched(const std::string& key, int64_t since_ms);

    UnifiedOptions opts_;
    std::mutex searched_mu_;
    std::map<std::string, std::pair<int64_t, int64_t>> searched_;  // since, when (local ms)
    std::mutex pool_mu_;
    std::unordered_map<std::string, std::shared_ptr<ClientVenue>> pool_;
};

}  // namespace vorlo::exchange
