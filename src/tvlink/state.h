#pragma once
// The link's records and its stored state: what survives a restart (the
// preferences, the cursor, the handled alerts, the duplicate memory, the
// opens of the day, the live entries awaiting confirmation) kept as one JSON
// text under meta "tvlink.state", and the manager that owns it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/inflight.h"
#include "bot/engine/tv_trade.h"
#include "bot/model/bot_config.h"
#include "bot/model/level.h"
#include "bot/model/open_position.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"
#include "store/store.h"
#include "tvlink/api.h"

namespace vorlo::tvlink {

inline constexpr std::string_view kStateKey = "tvlink.state";
inline constexpr size_t kMaxResults = 100;
inline constexpr uint64_t kDayMs = 86'400'000;

struct Prefs {
    bool receive = false;
    bool execute = false;
    bool operator==(const Prefs&) const = default;
};
void to_json(Json& j, const Prefs& v);
// An object with both keys, or the array [receive, execute].
Status read_json(const json::Ctx& c, const json::Value& v, Prefs& out);

// One remembered alert for the duplicate guard.
struct SeenAlert {
    std::string hash;
    std::optional<std::string> tag;
    uint64_t at_ms = 0;
    bool operator==(const SeenAlert&) const = default;
};
void to_json(Json& j, const SeenAlert& v);
Status read_json(const json::Ctx& c, const json::Value& v, SeenAlert& out);

// One handled alert as the page lists it.
struct AlertResult {
    std::string event_id;
    std::optional<uint64_t> received_at;
    uint64_t handled_at = 0;
    std::optional<std::string> action;
    std::optional<std::string> symbol;
    std::optional<std::string> bot;
    std::string outcome;
    std::optional<std::string> position_id;
    bool test = false;
    std::optional<std::string> bot_name;
    std::optional<std::string> mode;
    std::optional<double> requested_qty;
    std::optional<double> filled_qty;
    std::optional<double> avg_fill;
    std::optional<double> alert_price;
    std::optional<double> slippage_pct;
    std::optional<uint64_t> latency_ms;
    std::optional<std::string> strategy;
    // The account whose feed the alert came from; kept in the stored state
    // only, so another account's alert with the same id is never taken as
    // handled.
    std::optional<std::string> account;
    bool operator==(const AlertResult&) const = default;
};
// The page's form: without the account.
void to_json(Json& j, const AlertResult& v);
Status read_json(const json::Ctx& c, const json::Value& v, AlertResult& out);

// A live entry sent whose fill is not known yet.
struct PendingEntry {
    std::string event_id;
    bot::model::OpenPosition planned;
    bot::model::Level tp;
    bot::model::Level sl;
    uint64_t sent_at = 0;
    std::optional<uint64_t> received_at;
    bool operator==(const PendingEntry&) const = default;
};
void to_json(Json& j, const PendingEntry& v);
Status read_json(const json::Ctx& c, const json::Value& v, PendingEntry& out);

// The UTC day start of the last entry an alert opened, and the count that day.
struct Opens {
    uint64_t day = 0;
    uint32_t count = 0;
    bool operator==(const Opens&) const = default;
};

// What the pending-entry loop learnt of a fill.
struct FillUpdate {
    double avg_fill = 0;
    double filled_qty = 0;
    signal::Direction direction = signal::Direction::Long;
    std::optional<uint64_t> received_at;
    std::optional<uint64_t> server_now;
};

// Where one account's link stands in this folder: the newest event handled,
// and where the link began (see Stored).
struct LinkPoint {
    std::optional<std::string> cursor;
    std::optional<uint64_t> linked_at;
    std::optional<std::string> linked_after;
    bool operator==(const LinkPoint&) const = default;

    bool first_read() const { return !cursor && !linked_at && !linked_after; }
    void begin(const api::FeedHead& head);
    bool before_link(std::string_view event_id, std::optional<uint64_t> received_at) const;
    std::optional<std::string> read_after() const;
};
void to_json(Json& j, const LinkPoint& v);
Status read_json(const json::Ctx& c, const json::Value& v, LinkPoint& out);

struct Stored {
    bool receive = false;
    bool execute = false;
    std::optional<std::string> cursor;
    std::vector<AlertResult> results;  // newest first
    std::vector<SeenAlert> seen;
    std::optional<Opens> opens;
    std::vector<PendingEntry> pending;
    bool notify_touched = false;
    // Where the account's link began in this folder: as its link was
    // switched on (or its URL made, or the account first read the feed
    // here), the service's clock then and the id of the newest event its
    // feed held (empty when it held none); the cursor begins there too, so
    // the feed is read from its head. The events up to that one were in the
    // feed before the link began (another install's, or from before a
    // reinstall) and are never traded; every later one is this folder's.
    // Told by the feed's own ids: an earlier version kept only the clock,
    // and then what the service received up to that time is the past. None
    // until the link began; a folder with a cursor from before reads after
    // it.
    std::optional<uint64_t> linked_at;
    std::optional<std::string> linked_after;
    // The account whose link the cursor and the start above are; none in a
    // state an earlier version wrote, which the first account read here
    // takes. Every other account's, by account.
    std::optional<std::string> account;
    std::map<std::string, LinkPoint> other_links;
    bool operator==(const Stored&) const = default;

    LinkPoint point() const { return {cursor, linked_at, linked_after}; }
    void set_point(LinkPoint p);
    // The link never began here for the account in use: no cursor and no
    // link start.
    bool first_read() const { return point().first_read(); }
    // The link begins at the feed's head as read then.
    void begin_link(const api::FeedHead& head);
    // The event was in the feed before the link began. Only an id that is a
    // number at or below a numeric start is: the service gives the others
    // after the cursor, so they came later.
    bool before_link(std::string_view event_id, std::optional<uint64_t> received_at) const {
        return point().before_link(event_id, received_at);
    }
    // Where the feed is read after: the cursor, else where the link began.
    std::optional<std::string> read_after() const { return point().read_after(); }
    // The cursor and start become the account's own: an earlier version's
    // are taken over, another account's put aside. Whether anything changed.
    bool use_account(const std::string& id);
    // The same for an account that may not be the one in use, leaving the
    // one in use as it is.
    bool first_read_for(const std::optional<std::string>& id) const;
    void begin_link_for(const std::optional<std::string>& id, const api::FeedHead& head);

    // Handled already: at or below the numeric cursor, or among the results
    // of the account in use.
    bool seen_event(std::string_view event_id) const;
    // At the front, as the account in use's; the oldest beyond 100 go.
    void record(AlertResult result);
    // The first result of the event becomes "opened" with the fill's figures.
    void update(std::string_view event_id, const FillUpdate& fill);
    AlertResult* result_for(std::string_view event_id);

    uint32_t opens_today(uint64_t now_ms) const;
    void count_open(uint64_t now_ms);
};
void to_json(Json& j, const Stored& v);
Status read_json(const json::Ctx& c, const json::Value& v, Stored& out);

// (fill − alert) / alert × 100, negated for a short: positive when worse.
std::optional<double> slippage_pct(std::optional<double> alert_price, double fill,
                                   signal::Direction direction);
// The UTC day start of a time.
inline uint64_t day_start(uint64_t ms) {
    return ms - ms % kDayMs;
}

// How long after its receipt an alert may still be acted on: the
// TradingView bot's staleS, 120 s when it has no settings.
uint64_t stale_limit_ms(const std::optional<bot::model::BotConfig>& config);

// An alert's entry opens after the alert arrived, so once an entry is older
// than the staleness limit its alert cannot be acted on again. Entries are
// kept this much longer still: the clock that timed them may have been set
// forward since.
inline constexpr uint64_t kRecordSlackMs = 60'000;
// The earliest opening time of an entry whose alert may still come again.
inline uint64_t record_window_from(uint64_t now_ms, uint64_t stale_ms) {
    const uint64_t reach = stale_ms + kRecordSlackMs;
    return now_ms > reach ? now_ms - reach : 0;
}

// A TradingView alert entry of the run before this one, as its record told
// it at the start.
struct EntryOnRecord {
    uint64_t opened_at = 0;
    std::string symbol;
    std::optional<double> entry;  // the entry price, once booked or traded
    std::optional<double> qty;    // once booked
    // In flight: the journal's record, when the entry was neither booked nor
    // traded.
    std::optional<bot::engine::InflightEntry> inflight;
};

// The entries of the run before whose alerts may still come again, by
// signal id: those opened from `from_ms` on.
struct RecordWindow {
    std::map<std::string, EntryOnRecord> entries;
    uint64_t from_ms = 0;
    // When they were read (0: never); later entries are this run's own.
    uint64_t start_ms = 0;
    // The in-flight records the start read, for a read reaching further back.
    std::vector<bot::engine::InflightEntry> journal;
};

// The TradingView alert entries opened from `from_ms` on, read at
// `start_ms`: in flight (the journal's records), booked, or closed as a
// trade. A store that cannot be read adds nothing.
RecordWindow entries_on_record(store::StoreManager& store, const DataDir& dir,
                               const std::vector<bot::engine::InflightEntry>& inflight,
                               uint64_t start_ms, uint64_t from_ms);

// The stored state, or the defaults when it is absent or cannot be read. An
// unreadable text is first copied aside under "tvlink.state.unreadable.<ms>"
// so the pending live entries and results in it are not lost unseen; that
// key goes to `set_aside` ("" when the copy failed), which is left alone
// when nothing was unreadable.
Stored load_stored(store::StoreManager& store, const DataDir& dir, const Clock& clock,
                   std::optional<std::string>* set_aside = nullptr);
Status save_stored(store::StoreManager& store, const DataDir& dir, const Stored& stored);

// The service's clock as last seen, and the local monotonic time then.
struct ServerClock {
    uint64_t server_ms = 0;
    int64_t mono_ms = 0;
    uint64_t now(int64_t mono_now) const {
        int64_t d = mono_now - mono_ms;
        return server_ms + static_cast<uint64_t>(d > 0 ? d : 0);
    }
};

struct Inner {
    Stored stored;
    // The alert entries the in-flight journal, the book or the closed trades
    // held when the link was loaded, as far back as an alert may still come
    // again. Their events were acted on before the app stopped, though the
    // cursor past them may never have been saved.
    RecordWindow on_record;
    // The event's entry, when it is on record.
    const EntryOnRecord* entry_on_record(std::string_view event_id) const;
    std::optional<uint64_t> last_poll_at;
    std::optional<std::string> last_error;
    std::optional<std::string> stream_error;
    std::optional<ServerClock> server_clock;
    const char* transport = nullptr;  // "stream", "poll" or none
};

class TvManager {
  public:
    TvManager() = default;
    TvManager(const TvManager&) = delete;
    TvManager& operator=(const TvManager&) = delete;

    api::Api api;
    // The alert passphrase last found to match (never stored).
    bot::engine::tv_passphrase::MatchCache passphrases;

    // Short reads and writes only; never held across a request or a save.
    template <class F>
    auto with(F&& f) -> decltype(f(std::declval<Inner&>())) {
        std::lock_guard lk(mu_);
        return f(inner_);
    }
    Stored stored_copy() {
        return with([](Inner& i) { return i.stored; });
    }

    // The gate: alerts are handled one at a time, by the stream session, the
    // poll pass or the test command.
    std::mutex& gate() { return gate_; }

    // Held from the copy of the stored state to the end of its write, so a
    // write never puts an older copy over a newer one.
    std::mutex& save_lock() { return save_mu_; }

  private:
    std::mutex mu_;
    Inner inner_;
    std::mutex gate_;
    std::mutex save_mu_;
};

}  // namespace vorlo::tvlink
