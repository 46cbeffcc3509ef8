#pragma once
// ExchangeManager: the one façade through which every part of the system
// reaches an exchange. Account and order operations route on the
// credential's exchange id: "binance" goes to the Binance futures client, the
// seven unified-client venues to UnifiedVenues, anything else fails at once
// with unsupported() (Rejected, code 0, "no order path for this exchange").
// Every failure is a BinanceKeyCheckError; Unknown always means the outcome
// is not known (an order may exist: look it up by its client id).
//
// All calls block; run them on a worker task, never on the page's command
// lane. No lock is held across a request or a wait. Locks, each held for one
// step only and never together: "exchange mutex" (status cache), "symbols
// mutex" (symbol lists), the own-order book's (own_orders.h); unified-client
// venues lock their connection around their own requests.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "exchange/model.h"
#include "exchange/orders.h"
#include "exchange/own_orders.h"
#include "exchange/providers/binance_http.h"
#include "exchange/providers/price_table.h"
#include "exchange/venue/unified_venues.h"
#include "platform/clock.h"
#include "platform/http.h"
#include "vault/model.h"

namespace vorlo {
class Runtime;
}

namespace vorlo::exchange {

using Credential = vault::ExchangeCredential;

inline constexpr int64_t kStatusFreshSeconds = 5;
inline constexpr int64_t kSymbolsFreshSeconds = 3'599;

struct ExchangeOptions {
    // The Binance futures base in force; the spot base only tests move.
    std::string futures_base = std::string(binance::kFuturesProductionBase);
    std::string spot_base = std::string(binance::kSpotBase);
    // The seven unified-client venues; none until they exist, and then their
    // operations fail with Rejected 0 "unified-client venues unavailable".
    UnifiedVenues* venues = nullptr;
    // Test builds: venue hosts answered by loopback fakes, which then also
    // give those venues' prices.
    std::map<std::string, std::string> venue_host_bases;
    // Runs side by side the status questions of all_status, the two prices
    // of a status and the reads of entry_reads; none: one by one.
    Runtime* runtime = nullptr;
    // prefetch_status asks a venue for all its prices at once; off, it does
    // nothing and each symbol is asked on its own (benchmarks compare both).
    bool bulk_prices = true;
    // Tests: their own transport, clocks, Binance state and rules cache.
    http::Transport* transport = nullptr;
    const Clock* clock = nullptr;
    Sleeper* sleeper = nullptr;
    binance::BinanceState* binance_state = nullptr;
    binance::RulesCache* rules = nullptr;
};

// The most trades one request of Binance's account trades answers.
inline constexpr size_t kUserTradesPage = 1000;

inline constexpr int kCloseSends = 3;
inline constexpr int kCloseLooks = 5;
// A close the venue refuses for a moment waits as long as it asks, but
// never more than this at once, nor more than the total across refusals:
// a longer hold (a ban of hours) is no moment, and the close is given back
// to its caller, to be tried again.
inline constexpr int64_t kCloseHoldMaxMs = 300'000;
inline constexpr int64_t kCloseHoldTotalMs = 600'000;
// Without a wait named by the venue: 1 s, doubled on each refusal up to this.
inline constexpr int64_t kCloseBackoffMaxMs = 30'000;

class ExchangeManager {
  public:
    explicit ExchangeManager(ExchangeOptions options = {});
    ~ExchangeManager();
    ExchangeManager(const ExchangeManager&) = delete;
    ExchangeManager& operator=(const ExchangeManager&) = delete;

    // --- What the façade owns ---
    // The HTTP client of every exchange request (8 s total time-out).
    http::Transport& client() const;
    // The Binance client on the futures base in force.
    const binance::BinanceHttp& binance() const { return *binance_; }
    UnifiedVenues* venues() const { return venues_; }
    OwnOrders& own_order_book() { return own_orders_; }
    // The tickets this install made (the venues' own, where there are venues):
    // an order our ids name is its own only under one of them.
    OwnTickets& tickets() const { return venues_ ? venues_->tickets() : own_tickets_; }
    // Binance-clock milliseconds: local time plus the server offset, never below 0.
    uint64_t now_ms() const;

    // --- Public status and symbol lists (never fail) ---
    // Cached 5 whole seconds per "{exchange}:{symbol}", failures included.
    ExchangeStatus status(std::string_view exchange_id, std::string_view symbol);
    // Every provider row, in table order.
    std::vector<std::pair<ExchangeInfo, ExchangeStatus>> all_status(std::string_view symbol);
    // Caches ahead the statuses of the symbols whose cached status is stale,
    // when two or more are and the exchange answers each of its markets'
    // prices in one request: one request per market then stands for one
    // per symbol and market. Otherwise, or when such a request fails,
    // nothing is cached and status() asks as before.
    void prefetch_status(std::string_view exchange_id, const std::vector<std::string>& symbols);
    // Binance's USDT symbols (futures: perpetuals), cached 3,599 whole
    // seconds; empty for other exchanges and on failure (not cached). The
    // futures list's answer holds every symbol's rules: they are kept in
    // the rules cache too, so no rules read follows for a symbol it held.
    std::vector<std::string> symbols(std::string_view exchange_id, bool futures);
    // symbols(exchange_id, true), with what an entry on `symbol` will look
    // up next of the venue's public data read beside it where it is not at
    // hand: the symbol's rules (which the list brings when it is read) and
    // its prices when their status is not fresh. Those answers land in the
    // caches the entry's own lookups then read; nothing is judged here.
    std::vector<std::string> symbols_reading_ahead(std::string_view exchange_id,
                                                   std::string_view symbol);
    // What the first entry would wait for, loaded ahead side by side:
    // Binance's server clock while it is not synced, its futures symbol list
    // and rules unless both are fresh, and the markets of each unified-client
    // venue among `keys`. A failure changes nothing: the entry then reads
    // what it needs as it would have.
    void load_markets(const std::vector<Credential>& keys = {});
    std::vector<ExchangeInfo> list() const;
    static ExchangeInfo info(const binance::ExchangeSpec& spec);

    // --- Account side ---
    ExResult<SymbolRules> symbol_rules(const Credential& c, std::string_view symbol);
    // The symbol's rules as anyone can read them, without a key: Binance's
    // (the rules cache, 900 s per base, else one request; "no trading rules
    // for {symbol}" when the answer lacks the symbol); unsupported on the
    // venues that serve them only to a signed-in connection.
    ExResult<SymbolRules> public_symbol_rules(std::string_view exchange_id,
                                              std::string_view symbol);
    ExResult<bool> hedge_mode(const Credential& c);
    // Already isolated (-4046) is success.
    ExStatus set_isolated(const Credential& c, std::string_view symbol);
    // A -1000 refusal is retried once after 400 ms.
    ExStatus set_leverage(const Credential& c, std::string_view symbol, uint8_t leverage);
    ExStatus post_leverage(const Credential& c, std::string_view symbol, uint8_t leverage);
    ExResult<FuturesAccount> futures_account(const Credential& c);

    // The reads a live entry judges before it sets anything up, sent side
    // by side: position mode, account, the symbol's open orders (on
    // Binance its plain and its conditional ones, a request each) and its
    // trading rules, and with a client id the order made under it before.
    // Each answer is as its own call gives it; nothing is judged here. A
    // unified-client venue's position mode is read for the symbol, and the
    // symbol's margin mode and leverage that read shows join the account's
    // settings.
    struct EntryReads {
        ExResult<bool> hedge;
        ExResult<FuturesAccount> account;
        ExResult<uint64_t> open_orders;
        ExResult<SymbolRules> rules;
        std::optional<ExResult<OrderState>> sent_before;  // with a client id
    };
    EntryReads entry_reads(const Credential& c, std::string_view symbol,
                           std::string_view client_id = {});

    // --- Market entries and reduce-only closes ---
    // One market order; a success is a confirmed fill. On Binance the order
    // is in the own-order book before its fill is read. An entry's client id
    // (kEntryClientPrefix) is among the tickets' entries before it goes out,
    // and leaves them when the order surely did not. An answer that an order
    // under the client id exists already is looked up by it: its fill is the
    // order's, one that ended unfilled is the refusal, any other is Unknown;
    // under an entry's id, one this install cannot show it sent (made before
    // its first send, of another quantity) is someone else's, and the
    // refusal stands.
    ExResult<OrderFill> open_market(const Credential& c, std::string_view symbol, bool is_long,
                                    double qty, std::string_view client_id);
    // Reduce-only parts no larger than the symbol's market maximum; one fill
    // summing them (id of the last part, quantity-weighted price).
    ExResult<OrderFill> reduce_market_all(const Credential& c, std::string_view symbol,
                                          bool is_long, double qty);
    // One reduce-only market order for the whole quantity.
    ExResult<OrderFill> reduce_market(const Credential& c, std::string_view symbol, bool is_long,
                                      double qty);
    // The fill of an order answer, else up to 3 reads of the order (0, 250
    // and 500 ms apart); Unknown when none shows a fill.
    ExResult<OrderFill> fill_or_read_back(const Credential& c, std::string_view symbol,
                                          std::string_view body);
    // Records the "orderId" of a Binance order answer as the system's own.
    void own_order(std::string_view symbol, std::string_view response_body);

    // --- Protective and conditional orders ---
    // A fresh ticket for a protective placement (protective_ticket, local clock).
    int64_t new_ticket(bool take_profit) const;
    // A stop or take-profit closing the whole position, placed under `ticket`
    // (a fresh one when none is given) for `owner`: its client id (owner and
    // ticket, protective_client_id) finds it again when the answer is lost,
    // or when a restart lost its id, on every venue but Bybit, whose stop is
    // a level of the position (WOO X, which holds our ids hashed, by the
    // numbers the tickets make again). A trigger that is not finite or does not round
    // above 0 is never sent; a placement without a positive id is Unknown
    // (nothing confirmed rests). An answer that an order under the ticket's
    // client id exists already is looked up by the ticket: resting, it is the
    // placement; shown not there, it goes again at once under a fresh ticket;
    // otherwise Unknown.
    ExResult<ProtectivePlacement> place_protective(const Credential& c, std::string_view symbol,
                                                   double trigger, bool is_long, bool take_profit,
                                                   std::optional<int64_t> ticket = std::nullopt,
                                                   std::string_view owner = kSignalOwner);
    // A reduce-only stop for `qty` beside the resting one, under `ticket`
    // (the signal bots' client id of it), entered in the own-order book; where stops close the
    // whole position (every venue but Binance) none is sent: unsupported. An
    // answer that cannot be read is refused.
    ExResult<ProtectivePlacement> place_quantity_stop(const Credential& c, std::string_view symbol,
                                                      bool is_long, double qty, double trigger,
                                                      int64_t ticket);
    // The protective order placed under `ticket` for `owner`, whatever its
    // status now; Rejected -2013 when the exchange never had it.
    ExResult<FoundProtective> protective_by_ticket(const Credential& c, std::string_view symbol,
                                                   int64_t ticket,
                                                   std::string_view owner = kSignalOwner);
    // The protective orders of `owner` resting on the symbol (each with its
    // client id), on the closing side of a position that is long when
    // `is_long`, or on either side when none is given: only those whose
    // client ids name a ticket this install made (tickets()), or, on
    // Binance, that the own-order book holds; another install's, however
    // like ours their ids are, never; where the venue holds our ids hashed
    // (WOO X), those whose numbers the tickets made here give. Bybit's
    // signal-bot levels of the position are listed as they are.
    ExResult<std::vector<FoundProtective>> own_protectives(const Credential& c,
                                                           std::string_view symbol,
                                                           std::optional<bool> is_long,
                                                           std::string_view owner = kSignalOwner);
    // Of those of one kind: the first resting at `trigger` (within half a
    // tick) is kept and its id returned (on Binance also entered in the
    // own-order book); every other the system surely placed is cancelled,
    // except where the venue holds one level per position, which a placement
    // replaces.
    ExResult<KeptProtective> keep_own_protective(const Credential& c, std::string_view symbol,
                                                 bool is_long, bool take_profit, double trigger,
                                                 double tick);
    // The close-position stop (take-profit with `take_profit`) resting on
    // the closing side of a position that is long when `is_long`, and whether
    // it is `owner`'s own as own_protectives tells (on Binance, which holds
    // one per side: the one closing_order_rests says is there); none when
    // none rests. Binance only; unsupported elsewhere.
    ExResult<std::optional<RestingClose>> resting_close(const Credential& c,
                                                        std::string_view symbol, bool is_long,
                                                        bool take_profit,
                                                        std::string_view owner = kSignalOwner);
    // The venue holds one stop (and one take-profit) per position, as a
    // level of the position itself (Bybit): a placing replaces the one
    // before, and a cancel takes away the level, whichever placing set it.
    static bool placing_replaces(std::string_view exchange_id);
    // Cancels those of `orders` the system surely placed, but `except`, and
    // none where the venue holds one level per position; how many went.
    size_t cancel_own_protectives(const Credential& c, std::string_view symbol,
                                  const std::vector<FoundProtective>& orders,
                                  std::optional<int64_t> except);
    // The stops and take-profits of `owner` resting on the symbol (either
    // side), each cancelled by its id: those own_protectives lists, and
    // those `saved` (ids the system kept of its own) names; never the
    // user's, nor another install's. Where client ids are hashed (WOO X)
    // an order is own when the tickets made here give its number; with
    // `saved_only` no other is cancelled (the symbol is in use again). Ok
    // once none of those is left; an unknown or a cancel refused is the
    // error, and so, where ids cannot be read back, are saved ids that named
    // no resting order while one whose id is unread rests there.
    ExStatus cancel_own_orders(const Credential& c, std::string_view symbol,
                               const std::vector<int64_t>& saved = {}, bool saved_only = false,
                               std::string_view owner = kSignalOwner);
    // The symbols on which the system's own conditional orders rest (own as
    // own_protectives tells), from one read of the account's open ones on
    // every symbol (a unified-client venue: UnifiedVenues::own_resting_symbols).
    ExResult<std::vector<std::string>> own_resting_symbols(const Credential& c);
    // `id` as the placement answered it; on Binance -2013 is asked again
    // after 300 ms and 600 ms.
    ExResult<ProtectiveStatus> algo_status(const Credential& c, std::string_view symbol, int64_t id,
                                           std::string_view owner = kSignalOwner);
    ExStatus cancel_algo(const Credential& c, std::string_view symbol, int64_t id,
                         std::string_view owner = kSignalOwner);

    // --- Order lookup and symbol-wide cancel ---
    // Rejected -2013: the exchange has no such order. `search_ms` bounds a
    // venue's search of its history (UnifiedVenues::order_by_client_id).
    ExResult<OrderState> order_by_client_id(const Credential& c, std::string_view symbol,
                                            std::string_view client_id,
                                            int64_t search_ms = kWholeHistory);
    ExResult<OrderState> bn_order_by_client_id(const Credential& c, std::string_view symbol,
                                               std::string_view client_id);
    // Every open order and open conditional order of the symbol.
    ExStatus cancel_symbol_orders(const Credential& c, std::string_view symbol);
    ExStatus bn_cancel_symbol_orders(const Credential& c, std::string_view symbol);

    // --- Recent orders and trade history ---
    // The symbol's 50 most recent orders.
    ExResult<std::vector<RecentOrder>> recent_orders(const Credential& c, std::string_view symbol);
    // The symbol's trades from `start_ms` to now, every one of them: on
    // Binance in 7-day windows of kUserTradesPage trades, a full one read on
    // page after page by trade id; on a unified-client venue as
    // UnifiedVenues::user_trades reads them. Any request that fails, or a
    // page that reads no further, fails the whole read.
    ExResult<std::vector<UserTrade>> user_trades(const Credential& c, std::string_view symbol,
                                                 uint64_t start_ms);

    // --- Flatten and close ---
    // Reduce-only closes until an account read shows the position flat, at
    // most kCloseSends of them that may have been carried out; "the position
    // is not flat after the close" otherwise. A close refused for a moment
    // (rate limit) is sent again once the wait the venue asked for is over
    // (refusal_wait_ms), for as long as the venue only refuses for a moment;
    // after a close the account is read again 1 s apart, up to kCloseLooks
    // times, while it cannot be read (unless the answers tell the whole
    // quantity closed), and after a close without an answer also while it
    // holds all of it still. A close refused while an earlier one is in
    // doubt is settled by the account: flat is done (the fills of the trades
    // tell at what price).
    ExResult<OrderFill> flatten(const Credential& c, std::string_view symbol, bool is_long,
                                double qty);
    // How long to wait before an order goes again after the venue refused
    // it for a moment: what its last answer asked for (on Binance, the hold
    // or ban in force), else a backoff by how many refusals came before.
    int64_t refusal_wait_ms(const Credential& c, int refusals_before) const;
    // True: closed and the symbol's orders cancelled; false: closed, cancel
    // failed. Refused in hedge mode.
    ExResult<bool> close_one(const Credential& c, const FuturesPosition& position);
    // True also when the account holds no position on the symbol.
    ExResult<bool> close_position(const Credential& c, std::string_view symbol);
    ExResult<CloseAllReport> close_all(const Credential& c);

    // --- Open orders ---
    // Plain and conditional orders resting on the symbol.
    ExResult<uint64_t> open_order_count(const Credential& c, std::string_view symbol);
    ExResult<uint64_t> bn_open_order_count(const Credential& c, std::string_view symbol);
    // Every open order of the account, then every open conditional order (Binance only).
    ExResult<std::vector<OpenOrder>> bn_open_orders(const Credential& c);

  private:
    std::optional<ExchangeStatus> cached(const std::string& key) const;
    // Runs every job once, on the pool when a worker takes it first, else on
    // the calling thread, and returns when all have run.
    void side_by_side(const std::vector<std::function<void()>>& jobs) const;
    // The symbol's open orders on one Binance path.
    ExResult<uint64_t> bn_open_count_at(const Credential& c, std::string_view symbol,
                                        std::string_view path);
    ExchangeStatus compute_status(std::string_view exchange_id, std::string_view symbol) const;
    // The futures market whose price the exchange's status reads.
    const binance::MarketSpec* status_futures(const binance::ExchangeSpec& row) const;
    // The spot market whose price it reads.
    const binance::MarketSpec* status_spot(const binance::ExchangeSpec& row) const;
    std::string price_base(const binance::MarketSpec& market) const;
    ExResult<std::string> bn_signed(const Credential& c, std::string_view method,
                                    std::string_view path, std::string query) const;
    UnifiedVenues* unified() const;
    ExResult<SymbolRules> bn_symbol_rules(std::string_view symbol);
    // One full read of Binance's futures exchange information, keeping its
    // symbol list and every symbol's rules; a caller that needs it while
    // one runs waits for that one instead of reading it again.
    void read_futures_info();
    // The full read running now; not valid when none runs.
    std::shared_future<void> futures_info_running() const;
    std::optional<std::vector<std::string>> cached_symbols(const std::string& key) const;
    // A row of Binance's open conditional orders is `owner`'s own: its client
    // id names a ticket this install made, or the own-order book (`known`,
    // the signal bots') or `saved` holds its id and no other owner's name is
    // on it. One found so and not yet in the book is entered there.
    bool bn_row_own(const OpenOrder& o, std::string_view owner, const std::vector<int64_t>& known,
                    std::span<const int64_t> saved);
    // own_protectives, with the ids a caller saved counted as its own too.
    ExResult<std::vector<FoundProtective>> own_listed(const Credential& c, std::string_view symbol,
                                                      std::optional<bool> is_long,
                                                      std::string_view owner,
                                                      std::span<const int64_t> saved);
    ExResult<OrderFill> bn_open_market(const Credential& c, std::string_view symbol, bool is_long,
                                       double qty, std::string_view client_id);
    // The protective order a placement's duplicate-id answer names, found by
    // its ticket: resting, it is the placement; otherwise Unknown, and
    // `none_rests` tells whether the look-up showed none under it (never
    // there, or ended without being carried out).
    ExResult<ProtectivePlacement> placed_under(const Credential& c, std::string_view symbol,
                                               int64_t ticket, std::string_view owner,
                                               bool* none_rests = nullptr);
    // The order a market order's duplicate-id answer names, read by its
    // client id: an entry's only when entry_sent_here shows it.
    ExResult<OrderFill> sent_under(const Credential& c, std::string_view symbol,
                                   std::string_view client_id, double qty,
                                   BinanceKeyCheckError duplicate);
    // Whether `found`, read under an entry's client id, is the entry this
    // install sent of `qty`: made after its first send (the two clocks
    // allowed for) and of that quantity. None when the install's record or
    // the venue's answer cannot show it.
    std::optional<bool> entry_sent_here(const Credential& c, std::string_view symbol,
                                        std::string_view client_id, double qty,
                                        const OrderState& found);
    ExResult<OrderFill> bn_reduce_market(const Credential& c, std::string_view symbol, bool is_long,
                                         double qty);
    ExResult<ProtectiveStatus> bn_algo_read(const Credential& c, int64_t algo_id);
    ExResult<ProtectivePlacement> bn_place_protective(const Credential& c, std::string_view symbol,
                                                      double trigger, bool is_long,
                                                      bool take_profit, int64_t ticket,
                                                      std::string_view owner);
    // Cancels exactly that resting protective order.
    ExStatus cancel_resting(const Credential& c, std::string_view symbol,
                            const FoundProtective& order);
    void wait_ms(int64_t ms) const;

    std::unique_ptr<http::Transport> own_client_;
    http::Transport* client_;
    const Clock& clock_;
    Sleeper& sleeper_;
    std::unique_ptr<binance::BinanceHttp> binance_;
    Runtime* runtime_;
    UnifiedVenues* venues_;
    std::map<std::string, std::string> venue_host_bases_;
    bool bulk_prices_;

    mutable std::mutex status_mu_;  // "exchange mutex"
    std::unordered_map<std::string, std::pair<ExchangeStatus, int64_t>> status_cache_;
    mutable std::mutex symbols_mu_;  // "symbols mutex"
    std::unordered_map<std::string, std::pair<std::vector<std::string>, int64_t>> symbol_cache_;
    mutable std::mutex info_mu_;
    std::shared_future<void> info_read_;  // while a full futures read runs
    OwnOrders own_orders_;
    mutable OwnTickets own_tickets_;  // without venues
    mutable std::atomic<int64_t> last_ticket_ms_{0};
};

// "closeAllPartial|{failed, ...}", "closeCleanupFailed|{symbols}", or the
// number of positions closed.
Result<uint64_t> close_all_verdict(const CloseAllReport& report);

}  // namespace vorlo::exchange
