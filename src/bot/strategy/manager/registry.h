#pragma once
// StrategyManager: the in-memory registry of every DCA and grid strategy bot
// and of its run-time state (open cycle, paper order book, bar feeds, pause
// and held reasons, closes still to be done, notes, risk settings, breaker
// figures). Bookkeeping only: the engine decides what a bot does, this
// object keeps the result. Nothing here touches the database.
//
// Every operation takes the mutex once and returns copies. The phase lock
// (one permit) serialises the strategy phase with every command that changes
// strategy bots; take_state and put_state are for its holders only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bot/strategy/cycle.h"
#include "bot/strategy/manager/risk.h"
#include "bot/strategy/model/bot.h"
#include "bot/strategy/model/enums.h"
#include "bot/strategy/model/notes.h"
#include "bot/strategy/model/orders.h"
#include "bot/strategy/venue.h"
#include "bot/strategy/walk.h"
#include "platform/http.h"

namespace vorlo::bot::strategy {

using model::BotRunState;
using model::StrategyBot;

// A bot is active while "armed", "inCycle" or "paused".
inline bool is_active(BotRunState s) {
    return s == BotRunState::Armed || s == BotRunState::InCycle || s == BotRunState::Paused;
}

// "sb_" + 12 characters of a–z and 2–7 drawn from a version-4 UUID.
std::string new_bot_id();
// The same mapping over given bytes (the first 12 are used).
std::string bot_id_from_bytes(const uint8_t (&bytes)[16]);

// A bot with its open cycle and paper venue, taken out for a walk or close.
struct TakenState {
    StrategyBot bot;
    std::optional<cycle::CycleState> cycle;
    std::optional<venue::PaperVenue> venue;
};

struct LiveTarget {
    double signed_qty = 0;
    uint32_t seq = 0;
    std::optional<double> stop_price;
};

struct CycleSnapshot {
    StrategyBot bot;
    cycle::CycleState cycle;
    std::optional<double> mark;
};

class StrategyManager {
  public:
    static constexpr size_t kNoteCapacity = 50;
    static constexpr uint64_t kCompactEveryMs = 3'600'000;

    // Everything the mutex guards.
    struct Inner {
        StrategyRisk risk;
        std::deque<model::StrategyNote> notes;  // oldest first, at most 50
        std::unordered_map<std::string, StrategyBot> bots;
        std::unordered_map<std::string, cycle::CycleState> cycles;
        std::unordered_map<std::string, venue::PaperVenue> venues;
        std::map<walk::FeedKey, walk::Feed> feeds;
        std::unordered_map<std::string, std::string> paused;
        // Bots whose pause reason is why the start-up did not resume them.
        std::unordered_set<std::string> resume_refused;
        std::unordered_map<std::string, std::string> held;
        std::unordered_map<std::string, std::string> last_note;
        std::unordered_map<std::string, double> day_snapshot;
        std::map<std::string, model::ExitReason> pending_close;
        uint64_t day_snapshot_day = 0;
        double portfolio_peak = 0.0;
        uint64_t tripped_day = 0;
        uint64_t last_compact_ms = 0;
        // Rows of walks whose write failed, kept until a write takes them.
        std::unordered_map<std::string, walk::Batch> unwritten;
        // Bots whose row the store refused; written again until it takes it.
        std::set<std::string> unsaved;
    };

    StrategyManager();
    // Tests: the kline requests go through `transport`.
    explicit StrategyManager(http::Transport& transport);
    StrategyManager(const StrategyManager&) = delete;
    StrategyManager& operator=(const StrategyManager&) = delete;

    // The client of the phase's one-minute kline requests (8 s time-out).
    http::Transport& http() { return *transport_; }
    // The one-permit phase lock.
    std::timed_mutex& phase_lock() { return phase_; }

    // Registry.
    std::optional<StrategyBot> bot(const std::string& id) const;
    // Oldest first (createdAt), ties by id byte order.
    std::vector<StrategyBot> bots() const;
    void put_bot(StrategyBot bot);
    // Drops the bot, its venue, pause, held reason and pending close; the
    // cycle state, last note key, notes and feeds stay.
    void remove_bot(const std::string& id);
    std::optional<TakenState> take_state(const std::string& id);
    // With no cycle the bot's cycle entry goes; an archived bot leaves the
    // registry (its venue is still stored).
    void put_state(StrategyBot bot, std::optional<cycle::CycleState> cycle,
                   venue::PaperVenue venue);
    // The start-up install: bots enter "stopped" (dead stay dead), open
    // cycles of registered bots only (the last per bot wins).
    void load(std::vector<StrategyBot> bots, std::vector<cycle::CycleState> cycles,
              std::vector<std::pair<std::string, venue::PaperVenue>> venues,
              std::vector<std::pair<walk::FeedKey, walk::Feed>> feeds);
    // A stopped bot goes back to "paused" (stored paused) or to "inCycle" /
    // "armed" by whether a cycle is held.
    void resume(const std::string& id, BotRunState stored);
    // Stops every active bot (only those with portfolioBreaker when
    // `breaker_only`); copies of the stopped bots.
    std::vector<StrategyBot> stop_where(bool breaker_only);
    void set_paused(const std::string& id, std::optional<std::string> reason);
    // The start-up kept the bot stopped: `reason` is its pause reason until
    // another is set or the bot starts, shown while resume_check still
    // refuses the bot.
    void set_resume_refused(const std::string& id, std::string reason);
    // The bot, when its pause reason is a refused resume.
    std::optional<StrategyBot> resume_refused_bot(const std::string& id) const;
    // Bots kept stopped at start-up whose reason no longer holds (the
    // settings it named were mended) lose that pause and its notes; those
    // still refused for another reason have their pause and notes name it.
    void drop_lapsed_refusals();
    void set_held(const std::string& id, std::optional<std::string> reason);
    std::optional<std::string> paused_reason(const std::string& id) const;
    std::optional<std::string> held_reason(const std::string& id) const;

    // Questions.
    bool any_active() const;
    std::vector<model::StrategyKind> running_kinds() const;
    bool has_open_cycle(const std::string& id) const;
    size_t open_cycle_count() const;
    std::vector<double> open_cycle_notionals() const;
    std::vector<CycleSnapshot> open_cycle_snapshots() const;
    std::optional<uint64_t> cycle_last_close_ms(const std::string& id) const;
    std::optional<LiveTarget> live_target(const std::string& id) const;
    std::optional<model::ExitReason> live_stop_exit(const std::string& id) const;
    std::vector<model::SimOrder> open_orders(const std::string& id) const;
    // Under the caller's lock: the feed of the bot's market and symbol when
    // its close price is above 0.
    static std::optional<walk::Feed> mark_of(const Inner& in, const StrategyBot& bot);
    std::optional<walk::Feed> feed(model::MarketKind market, const std::string& symbol) const;
    void set_feed(model::MarketKind market, const std::string& symbol, walk::Feed feed);

    // Pending closes and housekeeping.
    void mark_pending_close(const std::string& id, model::ExitReason reason);
    bool clear_pending_close(const std::string& id);
    // By bot id, byte order.
    std::vector<std::pair<std::string, model::ExitReason>> pending_closes() const;
    // True at most once per hour; the first call is true.
    bool compact_due(uint64_t now_ms);
    // The rows of a bot's failed writes (taken out), and keeping them.
    walk::Batch take_unwritten(const std::string& id);
    void keep_unwritten(const std::string& id, walk::Batch rows);
    // Bots whose row, or rows, a write left unstored, by id.
    void set_unsaved(const std::string& id, bool unsaved);
    std::vector<std::string> unsaved_ids() const;

    // Notes queue (notes.cpp).
    void note(const std::string& bot_id, const std::string& symbol, const std::string& key,
              std::optional<std::string> detail, uint64_t at_ms);
    std::vector<model::StrategyNote> notes() const;
    void retract_note(const std::string& bot_id, const std::vector<std::string>& keys);
    void clear_last_note(const std::string& bot_id);

    // Risk settings, breaker and daily P&L (breaker.cpp).
    StrategyRisk risk() const;
    void set_risk_values(StrategyRisk risk);
    void set_risk(StrategyRisk risk, uint64_t tripped_day, double peak);
    static double equity_of(const Inner& in, const StrategyBot& bot);
    double bot_pnl(const std::string& id) const;
    double breaker_pnl() const;
    double breaker_budget() const;
    std::pair<uint32_t, uint32_t> breaker_coverage() const;
    // Ids of the bots with portfolioBreaker, in bots() order.
    std::vector<std::string> breaker_bot_ids() const;
    double portfolio_peak() const;
    void shift_peak(double delta);
    bool breaker_check(double pnl, double budget);
    void trip_breaker(uint64_t day);
    uint64_t tripped_day() const;
    bool portfolio_tripped() const;
    Status rearm_breaker(uint64_t today);
    uint64_t day_snapshot_day() const;
    using DaySnapshot = std::map<std::string, double>;
    std::optional<DaySnapshot> roll_day(uint64_t day, std::optional<DaySnapshot> stored);
    double day_pnl_quote(uint64_t day) const;

    // The live mirror's reduce-only state of a bot: why opens are not sent
    // and when mirroring resumes. Set once at start-up, before any view is
    // asked for; it is called outside the manager's mutex.
    using ReduceOnlyLookup =
        std::function<std::optional<std::pair<std::string, std::string>>(const std::string& id)>;
    void set_reduce_only_lookup(ReduceOnlyLookup f) { reduce_only_ = std::move(f); }
    const ReduceOnlyLookup& reduce_only_lookup() const { return reduce_only_; }

    // What would refuse the bot's resume now (the start-up's checks), none
    // when nothing would. Set once at start-up like the lookup above, and
    // called outside the mutex.
    using ResumeCheck = std::function<std::optional<std::string>(const StrategyBot& bot)>;
    void set_resume_check(ResumeCheck f) { resume_check_ = std::move(f); }
    const ResumeCheck& resume_check() const { return resume_check_; }

    // Reading several figures consistently: `f` runs under the mutex.
    template <class F>
    auto with_inner(F&& f) const {
        std::lock_guard lock(mu_);
        return f(static_cast<const Inner&>(in_));
    }

  private:
    std::unique_ptr<http::Client> own_http_;
    http::Transport* transport_ = nullptr;
    ReduceOnlyLookup reduce_only_;
    ResumeCheck resume_check_;
    mutable std::mutex mu_;
    Inner in_;
    std::timed_mutex phase_;
};

}  // namespace vorlo::bot::strategy
