#pragma once
// The engine: one task that ticks once at start and then every 4 s, each
// tick running its phases strictly in order (BTC regime, venue reconcile at
// most every 60 s, close phase, daily-loss kill switch, strategy phase,
// strategy-live sync, Pine phase); beside it the 20 s regime poller and the
// 5 s in-flight resolver. It owns the position book, the in-flight journal,
// the leftover orders and the catch-up memory of this run, so a test can
// build a fresh one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bot/engine/book.h"
#include "bot/engine/catch_up_io.h"
#include "bot/engine/close_phase.h"
#include "bot/engine/closes.h"
#include "bot/engine/desk.h"
#include "bot/engine/inflight.h"
#include "bot/engine/limits.h"
#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "bot/engine/service.h"
#include "market/model.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace vorlo::bot::engine {

// What one venue's reconcile pass leaves for the next one.
struct VenuePass {
    // False when the venue could not be reached (no credential): such a
    // pass does not count against the gate.
    bool reached = true;
    // An error (an unreadable account or stop, a refused claim) cut part of
    // the pass short: it is tried again within seconds.
    bool incomplete = false;
    // The earliest time a position skipped for its age becomes old enough
    // to be checked.
    std::optional<uint64_t> due_ms;
};

// The venue reconcile pass of the live paths; without one the step does
// nothing beyond its gate.
class VenueReconcile {
  public:
    virtual ~VenueReconcile() = default;
    // The venues to reconcile for the futures bot's venue and the live
    // positions, in order.
    virtual std::vector<std::string> venues(const std::optional<std::string>& futures_venue,
                                            const std::vector<model::OpenPosition>& live) = 0;
    virtual VenuePass reconcile_venue(const std::string& venue,
                                      const std::vector<model::OpenPosition>& live) = 0;
    // The same pass tried again on the unlock's schedule: an account it
    // cannot read is noted by the pass it follows, not each second again.
    virtual VenuePass retry_venue(const std::string& venue,
                                  const std::vector<model::OpenPosition>& live) {
        return reconcile_venue(venue, live);
    }
    // When a position is to be looked at again, sooner than the gate.
    virtual std::optional<uint64_t> due_ms() const { return std::nullopt; }
};

// The phases other subsystems own; an empty one is skipped.
struct TickPhases {
    std::function<void()> strategy_phase;
    std::function<void()> strategy_live_sync;
    std::function<void()> pine_phase;
};

using BtcReader = std::function<Result<market::model::BtcMacro>(std::string_view base)>;

struct EngineDeps {
    EngineDesk& desk;
    store::StoreManager& store;
    const DataDir& data_dir;
    exchange::ExchangeManager& exchange;
    Sleeper& sleeper;
    const Clock& clock;
    ServiceSession& session;
    BtcReader btc;
    const RiskLimitsSource& risk;
    FundingHistory funding;
    // The catch-up pass's client; none: the engine's own (30 s time-out).
    http::Transport* service_http = nullptr;
};

inline constexpr int64_t kTickIntervalMs = 4'000;
inline constexpr int64_t kRegimeIntervalMs = 20'000;
inline constexpr int64_t kResolverIntervalMs = 5'000;
inline constexpr uint64_t kReconcileGapMs = 59'999;
// A pass cut short by an error is tried again after 2 s, then after twice
// the last wait, at most a minute.
inline constexpr uint64_t kReconcileRetryFirstMs = 2'000;
inline constexpr uint64_t kReconcileRetryMaxMs = 60'000;
// After an unlock a pass cut short is tried again every second, for as long
// as this after the unlock, so the positions' protection is back soon after
// the venue answers again; later ones wait as above.
inline constexpr uint64_t kUnlockRetryMs = 1'000;
inline constexpr uint64_t kUnlockRetryForMs = 60'000;
inline constexpr uint64_t kEquityFreshMs = 59'999;

// 1 when the reading vetoes longs or its pulse alert is "dumping" (any
// case), else 0; 2 when it could not be read.
uint8_t regime_of(const Result<market::model::BtcMacro>& reading);

class Engine {
  public:
    explicit Engine(EngineDeps deps);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void set_reconcile(VenueReconcile* reconcile) { reconcile_ = reconcile; }
    void set_phases(TickPhases phases);

    // One pass over every phase; never fails.
    void tick();

    uint8_t fetch_btc_regime();
    void reconcile_phase();
    // The next reconcile runs at once, past the gate (the vault was just
    // unlocked); a running loop is woken for it.
    void request_reconcile();
    void kill_switch_phase();
    bool live_mode_active() const;
    std::optional<double> live_equity();
    ClosePhaseEnv close_env();

    // One turn of the engine task at the clock's now: the tick once 4 s have
    // passed since the last one ended, else a reconcile asked for or due
    // before it. The milliseconds until the next turn is due: the next tick,
    // or a reconcile due sooner.
    int64_t turn();
    // The engine task, started once: one tick now, then one every 4 s,
    // until the stop flag is set or the run time stops.
    void start_loop(Runtime& rt, std::function<bool()> stopped = {});
    bool loop_started() const { return loop_started_.load(); }
    void spawn_regime_poller(Runtime& rt);
    void spawn_resolver(Runtime& rt);
    void stop_threads();

    EngineDesk& desk() { return deps_.desk; }
    PositionBook& book() { return book_; }
    InflightJournal& journal() { return journal_; }
    Leftovers& leftovers() { return leftovers_; }
    LiveEnv& live() { return live_; }
    Closer& closer() { return closer_; }
    CatchUpDue& catch_up_due() { return due_; }
    ServiceSession& session() { return deps_.session; }
    http::Transport& service_http() { return *service_http_; }
    const RiskLimitsSource& risk() const { return deps_.risk; }
    exchange::ExchangeManager& exchange() { return deps_.exchange; }
    store::StoreManager& store() { return deps_.store; }
    const DataDir& data_dir() const { return deps_.data_dir; }
    const Clock& clock() const { return deps_.clock; }
    uint64_t now_ms() const;
    uint64_t last_reconcile_ms() const { return last_reconcile_ms_; }
    // When a pass is due before the gate opens (0: none).
    uint64_t next_reconcile_ms() const { return next_reconcile_ms_; }

  private:
    EngineDeps deps_;
    InflightJournal journal_;
    Leftovers leftovers_;
    LiveEnv live_;
    PositionBook book_;
    Closer closer_;
    CatchUpDue due_;
    http::Client own_http_;
    http::Transport* service_http_;
    CatchUpEnv catch_up_;
    VenueReconcile* reconcile_ = nullptr;
    std::mutex phases_mu_;
    TickPhases phases_;
    // Only the engine task reads and writes these.
    int64_t next_tick_mono_ = 0;  // 0: the first turn ticks
    uint64_t last_reconcile_ms_ = 0;
    uint64_t next_reconcile_ms_ = 0;
    uint64_t retry_wait_ms_ = 0;
    // Until when a pass cut short is tried again on the unlock's schedule,
    // and whether the next pass due is such a retry.
    uint64_t unlock_retry_until_ms_ = 0;
    bool unlock_retry_due_ = false;
    std::mutex wake_mu_;
    std::condition_variable_any wake_cv_;
    bool reconcile_asked_ = false;
    std::atomic<bool> loop_started_{false};
    std::mutex threads_mu_;
    std::vector<Runtime::Thread> threads_;
};

}  // namespace vorlo::bot::engine
