#pragma once
// Stateful local fakes of the seven unified-client venues' REST APIs, built
// from their public documentation: one account on one linear perpetual
// (BTC by default), whose market orders fill at `price`, whose trigger
// orders rest until `fire` is called, and which checks every signed
// request against the key and secret it was given. Each venue speaks its own
// paths, signatures and answer shapes over one shared state.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_http.h"
#include "fakes/reply_fault.h"
#include "platform/json.h"

namespace vorlo::fakes {

struct VenueOrder {
    std::string id;
    std::string client_id;
    bool buy = false;
    double qty = 0;      // contracts
    double trigger = 0;  // 0: a plain market order
    bool take_profit = false;
    bool reduce_only = false;
    bool close_position = false;
    std::string status = "open";  // "open", "filled", "canceled"
    double avg = 0;
    double filled = 0;
    int64_t time_ms = 0;
    // Bitget's plans and Gate's price orders fire as a new market order of
    // the venue's own (with a client id it made): that order's id.
    std::string executed_id;
    // Bybit: the position's own level that made the order when it fired
    // ("StopLoss", "TakeProfit"); empty for an order of the user's.
    std::string stop_order_type;
};

struct VenueTrade {
    std::string id;
    std::string order_id;
    bool buy = false;
    double price = 0;
    double qty = 0;  // contracts
    double fee = 0;
    int64_t time_ms = 0;
};

struct VenueState {
    std::string base = "BTC";
    double price = 65000;
    double contract_size = 1;    // coin per contract
    double amount_step = 0.001;  // contracts
    double min_amount = 0.001;   // contracts
    double max_amount = 100;     // contracts, of one market order
    double tick = 0.1;
    double position = 0;  // contracts, negative for a short
    double entry = 0;
    double balance = 1000;
    int leverage = 1;
    std::string margin_mode = "cross";
    // Bybit: the code its margin-mode switch answers with (0: none).
    int refuse_margin_mode = 0;
    bool hedge = false;
    // Bitget: trigger cancels land in the failure list, of resting orders too.
    bool refuse_cancels = false;
    // Bybit: the stop and take-profit set on the position ("" when none).
    std::string position_stop, position_take;
    // WOO X: its open algo orders list a take-profit by its child order
    // alone, which carries no client id ("clientAlgoOrderId" 0) and names
    // its root.
    bool woo_lists_children = false;
    std::vector<VenueOrder> orders;
    std::vector<VenueTrade> trades;
    // The key's rights as the venue describes them, in its own shape.
    Json permissions;
    // Market orders: filled on creation, or only seen filled on read-back.
    bool fill_on_create = true;
    int64_t next_id = 1000;
    // The last price the venue's test environment quotes (0: production's).
    double test_price = 0;
    // The production environment answers every request 503; the test
    // environment (its own hosts, or the demo header) answers as usual.
    bool production_down = false;
    // Gate: how long after an order ended its text still finds it.
    int64_t gate_text_finds_ms = 60'000;
    // The next reads of the positions list none, whatever is held; with
    // `hide_positions_after`, once that many more have answered as usual.
    int hide_positions = 0;
    int hide_positions_after = 0;
    // While set, every read of the account's orders and fills is answered
    // 503 by the gateway in front of the venue; its positions and the
    // market still read.
    bool order_reads_down = false;
};

class FakeVenueApi {
  public:
    // venue: "bybit", "okx", "bitget", "gate", "bingx", "woo" or "deribit".
    FakeVenueApi(std::string venue, std::string api_key, std::string secret,
                 std::string passphrase = {});
    ~FakeVenueApi();

    // The venue's production and test hosts, each answered here.
    std::map<std::string, std::string> hosts() const;
    // The same hosts, the test environment's own hosts answered by a server
    // of their own (made on first use), so a request shows which
    // environment it went to; OKX and Bitget tell their demo trading by a
    // header on the production host instead.
    std::map<std::string, std::string> split_hosts();
    FakeHttpServer& http() { return http_; }
    // The path the venue serves its market list on.
    std::string markets_path() const;

    // Runs `f` on the state under the fake's lock.
    void with(const std::function<void(VenueState&)>& f);
    VenueState state();
    // The venue's usual BTC contract: 0.01 BTC on OKX, 0.0001 BTC on Gate
    // (whole contracts), 1 BTC elsewhere.
    void btc_contract();
    // Replaces the secret the venue accepts (a re-issued key).
    void set_secret(std::string secret);
    // Requests whose signature did not verify.
    int bad_signatures() const;
    // The resting trigger order fires at its trigger: it fills and moves the
    // position, like the venue's own engine.
    void fire(const std::string& order_id);
    // Bybit's position stop fires (its stop, or its take-profit).
    void fire_position_stop(bool take_profit);
    // The user's own market order by hand on the venue's page, of `qty`
    // contracts: it fills at the price, against `fills` resting orders (a
    // millisecond apart, or all in one with `one_ms`), and those fills are
    // among the account's trades.
    void user_order(bool buy, double qty, bool reduce_only = false, int fills = 1,
                    bool one_ms = false);
    // The next request that makes an order of this path (an entry, a
    // reduce-only close, a stop or take-profit, a cancel) is carried out and
    // its answer then lost or given late, or answered as a client id the
    // venue holds already (in each venue's words; Deribit has none). The path
    // is told from what the request did to the account, the same way on
    // every venue.
    void fault_next(OrderPath path, ReplyFault fault);
    int faults_played() const { return faults_.played(); }
    // Returns once no request held by a late-execution fault is still
    // waiting to be carried out.
    void wait_late_executions();

    // Shared by the dialects.
    struct Dialect;
    std::string secret() const;
    const std::string& api_key() const { return key_; }
    const std::string& passphrase() const { return passphrase_; }
    std::string venue() const { return venue_; }
    std::mutex& mu() { return mu_; }
    VenueState& raw() { return st_; }
    void note_bad_signature() { ++bad_signatures_; }
    // A market order of `qty` contracts: fills at the price and moves the position.
    VenueOrder& market(bool buy, double qty, std::string client_id, bool reduce_only);
    VenueOrder& rest(bool buy, double qty, double trigger, bool take_profit, std::string client_id,
                     bool reduce_only, bool close_position);
    VenueOrder* find(const std::string& id_or_client);
    std::string new_id();
    // A reduce-only order on that side would have nothing to reduce (the
    // venues refuse it, each in its own words); with the lock held.
    bool nothing_to_reduce(bool buy) const;

    // Trigger orders as the venues' engines treat them; the callers hold the
    // fake's lock. Whether a trigger that fires when the price is at or
    // above it (`fires_up`), or at or below it, is met at the current price.
    bool met(bool fires_up, double trigger) const;
    // `fire` with the lock held.
    void fire_locked(VenueOrder& order);
    // The last price the request's environment quotes.
    double quoted(const RecordedRequest& req) const;
    // The request went to the test environment.
    static bool in_test(const RecordedRequest& req);

  private:
    void apply_fill(bool buy, double qty, double price);
    // What a request that was just answered did: the order path it took.
    struct Trace {
        size_t orders = 0;
        std::vector<std::string> open;
        std::string position_stop, position_take;
    };
    Trace trace();
    std::optional<OrderPath> path_since(const Trace& before);
    ReplyFaults faults_;
    // Requests whose fault lands them with the next of their path.
    std::mutex landing_mu_;
    std::map<OrderPath, RecordedRequest> landing_;
    std::mutex late_mu_;
    std::condition_variable late_cv_;
    int late_pending_ = 0;
    int64_t stamp();
    int64_t last_ms_ = 0;
    std::string venue_, key_, secret_, passphrase_;
    mutable std::mutex mu_;
    VenueState st_;
    int bad_signatures_ = 0;
    FakeHttpServer http_;
    std::unique_ptr<FakeHttpServer> test_http_;
    std::unique_ptr<Dialect> dialect_;
};

}  // namespace vorlo::fakes
