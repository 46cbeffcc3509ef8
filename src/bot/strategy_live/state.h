#pragma once
// The live mirror's memory: one record per strategy bot that ever went
// live, the set of bots armed in this run, the stored form of all records
// (store meta "strategy_live_state") and the two record builders of going
// live and of a book closed after a key reset.
//
// Records leave the manager only as copies. Each operation takes one of the
// mutexes for its own duration and never holds two.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::strategy_live {

inline constexpr std::string_view kStateKey = "strategy_live_state";
inline constexpr std::string_view kHeldCode = "liveKeyReplacedHeld";

struct LiveState {
    bool enabled = false;                       // "enabled"
    double synced_qty = 0;                      // "syncedQty"
    uint32_t seq = 0;                           // "seq"
    uint32_t order_n = 0;                       // "orderN"
    uint32_t prepared_seq = 0;                  // "preparedSeq"
    std::optional<int64_t> stop_algo_id;        // "stopAlgoId"
    std::optional<double> stop_px;              // "stopPx"
    bool stop_confirmed = false;                // "stopConfirmed", only when true
    std::optional<std::string> halted;          // "halted"
    double last_real_qty = 0;                   // "lastRealQty"
    double last_entry_price = 0;                // "lastEntryPrice"
    double last_unrealized = 0;                 // "lastUnrealized"
    uint64_t last_sync_ms = 0;                  // "lastSyncMs"
    bool pending_check = false;                 // "pendingCheck"
    std::optional<uint32_t> closed_seq;         // "closedSeq"
    std::optional<uint64_t> blind_since;        // "blindSince"
    uint32_t fail_count = 0;                    // "failCount"
    std::optional<std::string> symbol;          // "symbol"
    bool unprotected = false;                   // "unprotected"
    uint32_t pilot_cycles_left = 0;             // "pilotCyclesLeft"
    double cycle_factor = 0;                    // "cycleFactor"
    std::string venue;                          // "venue"; empty reads as "binance"
    std::optional<uint64_t> exposure_since_ms;  // "exposureSinceMs", only when set
    uint64_t stop_checked_ms = 0;               // "stopCheckedMs", only when not 0
    std::vector<int64_t> stale_stops;           // "staleStops", only when not empty
    std::optional<uint32_t> reduce_only_seq;    // "reduceOnlySeq", only when set
    std::optional<uint64_t> min_reject_ms;      // "minRejectMs", only when set

    bool operator==(const LiveState&) const = default;
};

void to_json(Json& j, const LiveState& v);
Status read_json(const json::Ctx& c, const json::Value& v, LiveState& out);

// A record with nothing set: numbers 0, options none, flags false, texts
// and lists empty (the venue too).
LiveState empty_state();
std::string_view default_venue();
// The record's venue, "binance" when it is empty.
std::string venue_of(const LiveState& s);

// A NaN counts as not 0.
inline bool nonzero(double q) {
    return q != 0.0;
}
// Enabled, or a synced or real quantity other than 0.
bool visited(const LiveState& s);
// A stop id, a quantity, stale stops, an order in flight or a close of an
// unprotected position: the exchange may hold something of this mirror.
bool has_exposure_traces(const LiveState& s);

// The record a bot starts with when it goes live. A stop id the previous
// record still holds joins the stale stops, so it is cancelled rather
// than forgotten on the exchange.
LiveState fresh_live_state(const LiveState& previous, const std::string& symbol,
                           const std::string& venue);
// The record after the paper book of a held bot was closed.
LiveState book_closed_state(const LiveState& previous);

// Wall-clock ms since the epoch; 0 before it.
uint64_t now_ms();

struct StoredLive {
    std::map<std::string, LiveState> states;
    std::vector<std::string> unreadable_ids;  // sorted by bytes
    bool unreadable = false;                  // the value as a whole
};
// A read error (Err), no value (none), or the stored text.
StoredLive parse_stored(const Result<std::optional<std::string>>& read);
// The compact stored text of all records.
std::string stored_text(const std::map<std::string, LiveState>& states);

class StrategyLiveManager {
  public:
    StrategyLiveManager() = default;
    StrategyLiveManager(const StrategyLiveManager&) = delete;
    StrategyLiveManager& operator=(const StrategyLiveManager&) = delete;

    std::optional<LiveState> get(const std::string& id) const;
    void put(const std::string& id, LiveState state);
    // Puts back a copy `get` gave earlier. Only going live raises a pilot
    // count, so a lower one the record holds now was ended meanwhile by
    // `end_pilot` (which takes no phase lock): it stays, in the copy too.
    void put_back(const std::string& id, LiveState& state);
    // Ends the pilot of the record in place; false when there is none.
    bool end_pilot(const std::string& id);
    std::map<std::string, LiveState> snapshot() const;
    void arm(const std::string& id);
    void disarm(const std::string& id);
    bool is_armed(const std::string& id) const;
    std::vector<std::string> enabled_ids() const;
    bool has_exposure() const;
    // (enabled, halted)
    std::pair<uint32_t, uint32_t> counts() const;
    // (symbol, stop id) of every record with both.
    std::vector<std::pair<std::string, int64_t>> stop_algos() const;

    // Held from the snapshot a save writes to the end of its write, so an
    // older snapshot never lands after a newer one.
    std::mutex& save_mutex() const { return save_mu_; }
    // A save the store did not take: the next pass writes again.
    void set_save_failed(bool failed);
    bool save_failed() const;

    // Real fills the store did not take, kept until a write takes them.
    struct Fill {
        std::string bot_id;
        uint32_t seq = 0;
        uint64_t ts = 0;
        std::optional<std::string> client_id;
        int64_t order_id = 0;
        double signed_qty = 0;
        double price = 0;
        std::string kind;
    };
    std::vector<Fill> take_unwritten();
    void keep_unwritten(std::vector<Fill> fills);
    size_t unwritten_count() const;

  private:
    mutable std::mutex mu_;  // "live mutex": the records
    std::map<std::string, LiveState> states_;
    mutable std::mutex armed_mu_;  // "live mutex": the armed set
    std::set<std::string> armed_;
    mutable std::mutex save_mu_;
    mutable std::mutex side_mu_;  // failed writes
    bool save_failed_ = false;
    std::vector<Fill> unwritten_;
};

}  // namespace vorlo::bot::strategy_live
