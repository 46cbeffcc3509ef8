#include "bot/engine/engine.h"

#include <algorithm>
#include <cmath>

#include "bot/engine/live_close.h"
#include "bot/engine/resolver.h"
#include "platform/text.h"

namespace vorlo::bot::engine {

namespace {

constexpr uint64_t kDayMs = 86'400'000;

std::vector<BotKind> all_kinds() {
    return {BotKind::kAll.begin(), BotKind::kAll.end()};
}

}  // namespace

uint8_t regime_of(const Result<market::model::BtcMacro>& reading) {
    if (!reading.ok()) return 2;
    if (reading->btcd_veto_long || ascii_iequals(reading->pulse_alert, "dumping")) return 1;
    return 0;
}

Engine::Engine(EngineDeps deps)
    : deps_(std::move(deps)),
      journal_(deps_.data_dir),
      leftovers_(store_shelf(deps_.store, deps_.data_dir)),
      live_{deps_.exchange, deps_.desk, deps_.sleeper, deps_.clock, leftovers_},
      book_(deps_.desk, deps_.store, deps_.data_dir, deps_.clock),
      closer_(deps_.desk, book_, live_, deps_.funding),
      own_http_(http::ClientOptions{.total_timeout = std::chrono::seconds(30)}),
      service_http_(deps_.service_http ? deps_.service_http : &own_http_),
      catch_up_{deps_.session, *service_http_, due_} {}

void Engine::set_phases(TickPhases phases) {
    std::lock_guard lk(phases_mu_);
    phases_ = std::move(phases);
}

uint64_t Engine::now_ms() const {
    const int64_t now = deps_.clock.now_ms();
    return now > 0 ? static_cast<uint64_t>(now) : 0;
}

ClosePhaseEnv Engine::close_env() {
    return ClosePhaseEnv{deps_.desk, book_, closer_, catch_up_};
}

uint8_t Engine::fetch_btc_regime() {
    if (!deps_.btc) return 2;
    return regime_of(deps_.btc(deps_.session.base()));
}

void Engine::tick() {
    deps_.desk.set_btc_regime(fetch_btc_regime());
    // Stops and disarms the store refused earlier, before anything trades.
    deps_.desk.retry_unsaved();
    reconcile_phase();
    // Trades whose store write failed on an earlier tick.
    book_.retry_unsettled();
    auto env = close_env();
    close_phase(env);
    kill_switch_phase();
    TickPhases phases;
    {
        std::lock_guard lk(phases_mu_);
        phases = phases_;
    }
    if (phases.strategy_phase) phases.strategy_phase();
    if (phases.strategy_live_sync) phases.strategy_live_sync();
    if (phases.pine_phase) phases.pine_phase();
}

void Engine::reconcile_phase() {
    auto& desk = deps_.desk;
    const auto snapshot = desk.positions_snapshot();
    const auto venue_of = [&](BotKind kind) -> std::optional<std::string> {
        auto config = desk.config_for(kind);
        if (config && live_trading_allowed(*config, kind)) return config->exchange_id;
        return std::nullopt;
    };
    const auto tv = venue_of(BotKind::TradingView);
    const auto pine = venue_of(BotKind::Pine);
    const auto futures = venue_of(BotKind::Futures);
    const bool records = journal_.has_records();
    const bool any_live =
        std::any_of(snapshot.begin(), snapshot.end(), [](const auto& p) { return p.live; });
    bool asked = false;
    {
        std::lock_guard lk(wake_mu_);
        std::swap(asked, reconcile_asked_);
    }
    // Venues with orders left to cancel are passed too, whatever trades there.
    const auto leftover_venues = leftovers_.venues();
    if (!tv && !pine && !futures && !records && !any_live && leftover_venues.empty()) return;
    const uint64_t now = now_ms();
    // A pass left something for sooner than the gate: a retry after an
    // error, or a position that has since become old enough to be checked.
    // A position to be looked at within seconds makes the pass due too.
    const auto looked_for = reconcile_ ? reconcile_->due_ms() : std::nullopt;
    const bool early = (next_reconcile_ms_ != 0 && now >= next_reconcile_ms_) ||
                       (looked_for && now >= *looked_for);
    if (last_reconcile_ms_ != 0 && !asked && !early) {
        const uint64_t since = now > last_reconcile_ms_ ? now - last_reconcile_ms_ : 0;
        if (since <= kReconcileGapMs) return;
    }
    if (!reconcile_) {
        last_reconcile_ms_ = now;
        next_reconcile_ms_ = 0;
        return;
    }

    const auto futures_venue = venue_of(BotKind::Futures);
    std::vector<model::OpenPosition> live;
    for (const auto& p : snapshot)
        if (p.live) live.push_back(p);
    auto list = reconcile_->venues(futures_venue, live);
    const auto add = [&](const std::string& v) {
        if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    };
    if (tv) add(*tv);
    if (pine) add(*pine);
    if (records)
        for (const auto& v : journal_.record_venues()) add(v);
    for (const auto& v : leftover_venues) add(v);
    // Only a pass that reached a venue starts the gate: one that found the
    // vault locked is run again on the next tick.
    bool reached = list.empty();
    bool incomplete = false;
    std::optional<uint64_t> due;
    const bool retry = unlock_retry_due_ && early && !asked;
    unlock_retry_due_ = false;
    for (const auto& v : list) {
        const VenuePass pass =
            retry ? reconcile_->retry_venue(v, live) : reconcile_->reconcile_venue(v, live);
        reached = pass.reached || reached;
        incomplete = incomplete || (pass.reached && pass.incomplete);
        if (pass.due_ms && (!due || *pass.due_ms < *due)) due = pass.due_ms;
    }
    if (reached) last_reconcile_ms_ = now;
    next_reconcile_ms_ = 0;
    if (asked) unlock_retry_until_ms_ = now + kUnlockRetryForMs;
    if (!incomplete) unlock_retry_until_ms_ = 0;
    if (incomplete && now < unlock_retry_until_ms_) {
        // The unlock's own schedule, a second after this pass ended: every
        // position is protected again soon after the venue answers, however
        // long the backoff would wait.
        next_reconcile_ms_ = now_ms() + kUnlockRetryMs;
        unlock_retry_due_ = true;
    } else if (incomplete) {
        retry_wait_ms_ = retry_wait_ms_ == 0 ? kReconcileRetryFirstMs
                                             : std::min(retry_wait_ms_ * 2, kReconcileRetryMaxMs);
        next_reconcile_ms_ = now + retry_wait_ms_;
    } else {
        retry_wait_ms_ = 0;
    }
    if (due && (next_reconcile_ms_ == 0 || *due < next_reconcile_ms_))
        next_reconcile_ms_ = std::max(*due, now + 1);
}

void Engine::request_reconcile() {
    {
        std::lock_guard lk(wake_mu_);
        reconcile_asked_ = true;
    }
    wake_cv_.notify_all();
}

bool Engine::live_mode_active() const {
    const auto snapshot = deps_.desk.positions_snapshot();
    if (std::any_of(snapshot.begin(), snapshot.end(), [](const auto& p) { return p.live; }))
        return true;
    for (BotKind kind : BotKind::kAll) {
        auto config = deps_.desk.running_config(kind);
        if (config && config->live) return true;
    }
    return false;
}

std::optional<double> Engine::live_equity() {
    auto& desk = deps_.desk;
    const uint64_t now = now_ms();
    if (auto cached = desk.cached_equity()) {
        const uint64_t age = now > cached->second ? now - cached->second : 0;
        if (age <= kEquityFreshMs) return cached->first;
    }
    std::string venue = "binance";
    const auto snapshot = desk.positions_snapshot();
    auto it = std::find_if(snapshot.begin(), snapshot.end(), [](const auto& p) { return p.live; });
    if (it != snapshot.end())
        venue = it->exchange_id;
    else if (auto config = desk.config_for(BotKind::Futures))
        venue = config->exchange_id;
    auto cred = desk.credential(venue);
    if (!cred) return std::nullopt;
    auto account = deps_.exchange.futures_account(*cred);
    if (!account.ok()) return std::nullopt;
    desk.cache_equity(now, account->totalWalletBalance);
    return account->totalWalletBalance;
}

void Engine::kill_switch_phase() {
    auto& desk = deps_.desk;
    if (!desk.any_running() && desk.open_count() == 0) return;
    const uint64_t today = now_ms() / kDayMs * kDayMs;
    const auto& risk = deps_.risk;
    if (desk.tripped_day() == today) {
        if (risk.close_on_stop() && desk.open_count() > 0)
            closer_.force_close_kinds("dailyStop", all_kinds());
        return;
    }
    auto dir = deps_.data_dir.path();
    if (!dir.ok()) return;
    const bool live = live_mode_active();
    // Closes the store has not taken yet count as well: the day's loss is
    // what was lost, whatever the disk says.
    auto pnl = book_.pnl_closed_since(live, today);
    if (!pnl.ok()) return;
    const double today_pnl = *pnl;
    double balance = risk.balance();
    if (live) {
        if (auto equity = live_equity()) balance = *equity - today_pnl;
    }
    if (!(balance > 0)) return;
    const double limit = balance * risk.effective_daily_loss_pct() / -100.0;
    // A non-number on either side never trips.
    if (!(today_pnl <= limit)) return;
    desk.trip_kill_switch();
    if (risk.close_on_stop()) closer_.force_close_kinds("dailyStop", all_kinds());
}

int64_t Engine::turn() {
    if (next_tick_mono_ == 0 || deps_.clock.mono_ms() >= next_tick_mono_) {
        tick();
        next_tick_mono_ = deps_.clock.mono_ms() + kTickIntervalMs;
    } else {
        reconcile_phase();
    }
    int64_t wait = std::max<int64_t>(next_tick_mono_ - deps_.clock.mono_ms(), 0);
    // A reconcile due before the tick wakes the task for it; one due but not
    // run (nothing to reconcile) waits for the tick.
    const uint64_t now = now_ms();
    if (next_reconcile_ms_ > now)
        wait = std::min<int64_t>(wait, static_cast<int64_t>(next_reconcile_ms_ - now));
    return wait;
}

void Engine::start_loop(Runtime& rt, std::function<bool()> stopped) {
    if (loop_started_.exchange(true)) return;
    auto th = rt.thread("engine", [this, stopped](std::stop_token st) {
        while (!st.stop_requested() && !(stopped && stopped())) {
            const auto wait = std::chrono::milliseconds(turn());
            // An asked-for reconcile runs between the ticks, on this thread,
            // so no two passes overlap.
            std::unique_lock lk(wake_mu_);
            (void)wake_cv_.wait_for(lk, st, wait, [this] { return reconcile_asked_; });
        }
    });
    std::lock_guard lk(threads_mu_);
    threads_.push_back(std::move(th));
}

void Engine::spawn_regime_poller(Runtime& rt) {
    auto th = rt.every("btc-regime", std::chrono::milliseconds(0),
                       std::chrono::milliseconds(kRegimeIntervalMs),
                       [this](std::stop_token) { deps_.desk.set_btc_regime(fetch_btc_regime()); });
    std::lock_guard lk(threads_mu_);
    threads_.push_back(std::move(th));
}

void Engine::spawn_resolver(Runtime& rt) {
    auto th = rt.every("inflight-resolver", std::chrono::milliseconds(0),
                       std::chrono::milliseconds(kResolverIntervalMs), [this](std::stop_token) {
                           ResolverEnv env{journal_, live_, deps_.desk, book_};
                           resolve_records(env);
                       });
    std::lock_guard lk(threads_mu_);
    threads_.push_back(std::move(th));
}

void Engine::stop_threads() {
    std::vector<Runtime::Thread> threads;
    {
        std::lock_guard lk(threads_mu_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.stop();
}

}  // namespace vorlo::bot::engine
