#pragma once
// A stateful Binance USDⓈ-M futures server (and the few spot endpoints the
// client uses) on a FakeHttpServer. It checks API keys, HMAC and Ed25519
// signatures and timestamps against its own skewed clock, fills market
// orders at a mark price, keeps positions, trades, income rows and
// conditional orders, and can be scripted to fail (429/418 with
// Retry-After, -1021, 5xx, malformed bodies) through `http()`. As Binance
// does, it takes client ids as unique among open orders only: a filled or
// cancelled order's client id may be sent again and makes a new order.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_http.h"
#include "fakes/reply_fault.h"
#include "platform/clock.h"
#include "platform/json.h"

namespace vorlo::fakes {

struct FakeSymbol {
    std::string symbol;
    std::string status = "TRADING";
    std::string quote = "USDT";
    std::optional<std::string> contract_type = std::string("PERPETUAL");  // futures only
    std::string step = "0.001";
    std::string min_qty = "0.001";
    std::string tick = "0.10";
    std::string min_notional = "5";
    std::optional<std::string> market_max_qty = std::string("120");
    bool spot = false;  // listed on the spot exchange info instead
};

class FakeBinance {
  public:
    explicit FakeBinance(const Clock& clock = system_clock());
    ~FakeBinance();  // lets a held order go, so the server can stop
    FakeBinance(const FakeBinance&) = delete;
    FakeBinance& operator=(const FakeBinance&) = delete;

    std::string base_url() const { return http_.base_url(); }
    FakeHttpServer& http() { return http_; }

    // Server time = clock + skew.
    void set_skew_ms(int64_t skew);
    int64_t server_time_ms() const;

    void add_hmac_key(const std::string& api_key, const std::string& secret);
    void add_ed25519_key(const std::string& api_key, const std::string& seed_b64);

    void add_symbol(FakeSymbol s);
    void set_mark(const std::string& symbol, double price);
    // Market orders on the symbol fill `slip` worse than the mark (buys
    // above it, sells below), as when the book moves between quote and fill.
    void set_slippage(const std::string& symbol, double slip);
    // A bar of `interval_ms` (one minute unless told): its close time is the
    // open time plus the interval less 1 ms.
    void add_kline(bool futures, const std::string& symbol, uint64_t open_time_ms, double o,
                   double h, double l, double c, uint64_t interval_ms = 60'000);
    // Kept in time order; pages answer up to "limit" rates (1000 at most).
    void add_funding(const std::string& symbol, uint64_t time_ms, double rate);
    void set_wallet(double wallet_usdt);
    void set_dual_side(bool on);
    // A position opened outside the client (by hand on the exchange).
    void set_position(const std::string& symbol, double amt, double entry);
    // The symbol's margin type ("ISOLATED", "CROSSED") and leverage, set by
    // hand on the exchange.
    void set_symbol_config(const std::string& symbol, const std::string& margin_type, int leverage);
    // The user's own market order by hand on the exchange's page ("BUY" or
    // "SELL"): it fills at the mark, in `fills` trades of equal size, which
    // are among the account's trades. Its order id.
    int64_t user_order(const std::string& symbol, const std::string& side, double qty,
                       bool reduce_only = false, int fills = 1);
    // Someone else's market order under `client_id` (another program's, a
    // second install's), made `ago_ms` before now: it filled at the mark.
    // Its order id.
    int64_t others_order(const std::string& symbol, const std::string& side, double qty,
                         const std::string& client_id, int64_t ago_ms = 0);
    // The apiRestrictions answer (a JSON object).
    void set_restrictions(Json answer);
    // Orders stay NEW instead of filling at the mark.
    void hold_orders(bool hold);
    // Executes a NEW conditional order as a market order.
    bool trigger_algo(int64_t algo_id);

    // One-shot failures of a route (then it answers normally again).
    void refuse_next(const std::string& method, const std::string& path, int status,
                     std::string body, std::string retry_after = {});
    void malformed_next(const std::string& method, const std::string& path);
    // A one-shot failure of a signed route once it has answered `after`
    // more requests normally.
    void refuse_after(const std::string& method, const std::string& path, int after, int status,
                      std::string body);
    // A signed route answers `status` with `body` while the fake's clock is
    // before `until_ms` (a venue down for a while), then as usual again.
    void refuse_until(const std::string& method, const std::string& path, int64_t until_ms,
                      int status, std::string body);
    // The next accepted request of a route is carried out, but its answer is
    // lost: the client gets `status` with an empty body instead (an order
    // that went out and timed out).
    void lose_next_reply(const std::string& method, const std::string& path, int status = 408);
    // Conditional orders of this type ("TAKE_PROFIT_MARKET", ...) are refused
    // with -2021 from now on.
    void refuse_algo_type(const std::string& type);
    // The next `n` account reads list no position at all, whatever is held;
    // with `after`, once that many more have answered as usual.
    void hide_positions_next(int n, int after = 0);
    // The next opening market order on the symbol waits, before it is
    // carried out, until `release_held_order` (an order still out while
    // others run); `wait_order_held` returns once it waits (with a limit:
    // whether it came to wait by then).
    void hold_next_order(const std::string& symbol);
    void wait_order_held();
    bool wait_order_held(std::chrono::milliseconds at_most);
    void release_held_order();

    bool dual_side() const;
    int leverage(const std::string& symbol) const;
    std::string margin_type(const std::string& symbol) const;

    // Signed requests that passed key, signature and time checks.
    size_t accepted_signed() const;
    // Ids of orders placed, in order.
    std::vector<int64_t> order_ids() const;
    // The average fill price of an order; 0 when it did not fill.
    double avg_price(int64_t order_id) const;
    double position_amt(const std::string& symbol) const;
    // Client ids of the orders placed that are not reduce-only, in order.
    std::vector<std::string> opening_client_ids() const;
    // Trigger prices of the conditional stops resting on a symbol.
    std::vector<double> resting_stops(const std::string& symbol) const;
    // Someone cancels the symbol's resting stops by hand; true when one rested.
    bool cancel_resting_stops(const std::string& symbol);
    // The first resting stop of the symbol fires; true when one rested.
    bool trigger_resting_stop(const std::string& symbol);
    // Every symbol with a non-zero position.
    std::vector<std::string> held_symbols() const;
    // (type, trigger price) of the conditional orders resting on the symbol.
    std::vector<std::pair<std::string, double>> resting_algos(const std::string& symbol) const;

    // The next request of an order path (an entry, a close, a stop or
    // take-profit placement, a cancel) is carried out and its answer then
    // lost or given late, or answered -4116 as a duplicate client id.
    void fault_next(OrderPath path, ReplyFault fault);
    int faults_played() const { return faults_.played(); }
    // Returns once no request held by a late-execution fault is still
    // waiting to be carried out.
    void wait_late_executions();
    // As Binance does: a closing stop (or take-profit) is refused with -4130
    // while one of the same kind rests on that side of the symbol. A client
    // id already resting is refused (-4116) always.
    void limit_closing_orders(bool on);
    // Client ids of the conditional orders resting on the symbol.
    std::vector<std::string> resting_algo_client_ids(const std::string& symbol) const;
    // Reduce-only market orders that came in while a stop rested on their
    // symbol (closes the stop made needless).
    int closes_while_protected() const;
    // The user places a reduce-only stop of their own (not the client's) on
    // the symbol, for `qty`, under `client_id` ("web_{algo id}" when none);
    // its algo id. The stop views above leave such stops out.
    int64_t add_foreign_stop(const std::string& symbol, const std::string& side, double trigger,
                             double qty, std::optional<std::string> client_id = std::nullopt);
    // The user puts in a close-position stop of their own (as the exchange's
    // page does when the user moves the stop there), under `client_id`
    // ("web_{algo id}" when none); its algo id, or 0 when it is refused as
    // Binance refuses a second one on that side (limit_closing_orders).
    int64_t add_foreign_close_stop(const std::string& symbol, const std::string& side,
                                   double trigger,
                                   std::optional<std::string> client_id = std::nullopt);
    // Requests that cancelled one of the user's stops.
    int foreign_touched() const;
    // Symbols without a position on which a conditional order not the
    // user's rests.
    std::vector<std::string> flat_symbols_with_orders() const;

  private:
    struct Key {
        std::string secret;      // hmac
        std::string public_raw;  // ed25519
        bool ed25519 = false;
    };
    struct Order {
        int64_t orderId = 0;
        std::string symbol, side, type, clientOrderId, status;
        double origQty = 0, executedQty = 0, avgPrice = 0;
        bool reduceOnly = false, closePosition = false;
        uint64_t time = 0;
    };
    struct Algo {
        int64_t algoId = 0;
        std::string symbol, side, orderType, clientAlgoId, status;
        double triggerPrice = 0, quantity = 0;
        bool closePosition = false, reduceOnly = false;
        int64_t actualOrderId = 0;
        bool foreign = false;  // placed by the user, not by the client
    };
    struct Trade {
        int64_t id = 0, orderId = 0;
        std::string symbol, side;
        double price = 0, qty = 0, commission = 0;
        uint64_t time = 0;
    };
    struct Position {
        double amt = 0, entry = 0;
    };

    // Empty when the request may go on; else the refusal to send.
    std::optional<ScriptedResponse> check_signed(const RecordedRequest& req);
    void route_signed(const std::string& method, const std::string& path,
                      std::function<ScriptedResponse(const RecordedRequest&)> fn);
    Order& fill_market(const std::string& symbol, const std::string& side, double qty, bool reduce,
                       const std::string& client_id, int fills = 1);
    Json order_json(const Order& o) const;
    Json algo_json(const Algo& a) const;

    // Waits while the request is the held order; never under `mu_`.
    void pass_order_gate(const RecordedRequest& req);

    const Clock& clock_;
    mutable std::mutex mu_;
    std::mutex gate_mu_;
    std::condition_variable gate_cv_;
    std::optional<std::string> gate_symbol_;
    bool gate_waiting_ = false;
    bool gate_open_ = false;
    int64_t skew_ = 0;
    std::map<std::string, Key> keys_;
    std::vector<FakeSymbol> symbols_;
    std::map<std::string, double> marks_;
    std::map<std::string, double> slippage_;
    std::map<std::string, std::vector<Json>> klines_[2];  // [spot, futures]
    std::map<std::string, std::vector<std::pair<uint64_t, double>>> funding_;
    double wallet_ = 1000;
    bool dual_side_ = false;
    bool hold_ = false;
    std::map<std::string, int> leverage_;
    std::map<std::string, std::string> margin_type_;
    Json restrictions_;
    std::vector<Order> orders_;
    std::vector<Algo> algos_;
    std::vector<Trade> trades_;
    std::map<std::string, Position> positions_;
    std::map<std::pair<std::string, std::string>, std::vector<int>> lost_;
    struct LaterRefusal {
        int after = 0;
        ScriptedResponse reply;
    };
    std::map<std::pair<std::string, std::string>, std::vector<LaterRefusal>> later_;
    struct Outage {
        int64_t until_ms = 0;
        ScriptedResponse reply;
    };
    std::map<std::pair<std::string, std::string>, Outage> down_;
    int hide_positions_ = 0;
    int hide_after_ = 0;
    std::vector<std::string> refused_algo_types_;
    // The refusal of a new conditional order, under `mu_`.
    std::optional<ScriptedResponse> algo_refusal(const RecordedRequest& req) const;
    ReplyFaults faults_;
    // Requests whose fault lands them with the next of their path.
    std::mutex landing_mu_;
    std::map<OrderPath, RecordedRequest> landing_;
    std::mutex late_mu_;
    std::condition_variable late_cv_;
    int late_pending_ = 0;
    bool limit_closing_ = false;
    int closes_while_protected_ = 0;
    int foreign_touched_ = 0;
    int64_t next_order_ = 8'000'000'001;
    int64_t next_algo_ = 4'000'000'001;
    int64_t next_trade_ = 500'000'001;
    size_t accepted_ = 0;
    // Last, so that it stops serving before the state above goes away.
    FakeHttpServer http_;
};

}  // namespace vorlo::fakes
