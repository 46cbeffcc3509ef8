// The process the fault harness kills: one live entry the way the app makes
// it (journal, order, protection, book), or one recovery the way the app
// starts again (book restored from the store, an in-flight resolver pass,
// the venue reconcile). It can kill itself at a chosen exchange request,
// either before the request leaves or after its answer came back.
//
//   fault_child entry   <base> <dir> <symbol> <signal id> <kill at> <when>
//   fault_child recover <base> <dir> <kill at> <when> <clock offset ms>
//   fault_child restart <base> <dir> <clock offset ms> <unlock after ms>
//
// <when> is "before" (the request leaves), "after" (its answer came back),
// or "after-stop": after the answer of the <kill at>-th stop or take-profit
// placement, before the process saved what it placed. VORLO_FAULT_TIMEOUT_MS
// sets the client's time-out (8 s unless given).
//
// A restart runs the engine's own loop with the vault locked, unlocks it
// after the given time and ends 3 s later: what the reconcile must repair
// is repaired within those seconds, or not at all.
//
// A kill at 0 means none. Exit 0 when the work ran to its end.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bot/engine/book.h"
#include "bot/engine/desk.h"
#include "bot/engine/engine.h"
#include "bot/engine/inflight.h"
#include "bot/engine/live.h"
#include "bot/engine/live_close.h"
#include "bot/engine/reconcile_pass.h"
#include "bot/engine/resolver.h"
#include "desk_fixture.h"
#include "exchange/manager.h"
#include "exchange/providers/binance_requests.h"
#include "exchange/ticket_store.h"
#include "fakes/kill_harness.h"
#include "fault_child_util.h"
#include "fault_common.h"
#include "platform/http.h"
#include "platform/json_reader.h"
#include "platform/runtime.h"
#include "store/store.h"

namespace vorlo::bot::engine::fault {
namespace {

class OffsetClock final : public Clock {
  public:
    explicit OffsetClock(int64_t offset) : offset_(offset) {}
    int64_t now_ms() const override { return system_clock().now_ms() + offset_; }
    int64_t mono_ms() const override { return system_clock().mono_ms(); }

  private:
    int64_t offset_;
};

using fakes::KillingTransport;

// The bot manager's side: the recording desk, its book refilled from the
// store as at start-up.
using ChildDesk = testing::Desk;

std::chrono::milliseconds client_timeout() {
    return std::chrono::milliseconds(fakes::env_number("VORLO_FAULT_TIMEOUT_MS", 8'000));
}

struct Child {
    Child(std::string base, std::filesystem::path dir, long kill_at, const std::string& when,
          int64_t offset)
        : transport(kill_at, when != "before",
                    when == "after-stop" ? "POST /fapi/v1/algoOrder" : std::string(),
                    client_timeout()),
          clock(offset),
          dir_path(std::move(dir)),
          exchange(options(std::move(base))) {
        // As at start-up: the tickets the earlier runs made; a list that
        // does not read is said as the app says it.
        exchange::keep_tickets_in_store(
            exchange.tickets(), store, data_dir, system_clock(),
            [this](const std::string& kept) { desk.push_skip("-", "storedStateReset", kept); });
    }
    exchange::ExchangeOptions options(std::string base) {
        return fake_options(std::move(base), transport, sleeper);
    }
    bool restore() { return restore_book(store, dir_path, desk); }
    // What the run noted, for the harness's log.
    void tell() const {
        for (const auto& n : desk.skips) std::fprintf(stderr, "note %s\n", n.c_str());
        for (const auto& l : desk.lines) std::fprintf(stderr, "line %s\n", l.c_str());
    }

    KillingTransport transport;
    OffsetClock clock;
    QuickSleeper sleeper;
    std::filesystem::path dir_path;
    DataDir data_dir{Result<std::filesystem::path>(dir_path)};
    exchange::ExchangeManager exchange;
    ChildDesk desk;
    Leftovers leftovers;
    LiveEnv env{exchange, desk, sleeper, clock, leftovers};
    store::StoreManager store{clock};
    PositionBook book{desk, store, data_dir, clock};
    InflightJournal journal{data_dir};
    ResolverEnv renv{journal, env, desk, book};
};

int entry(Child& c, const std::string& symbol, const std::string& signal_id) {
    if (!c.restore()) return 3;
    BotConfig config = BotConfig::new_default(BotKind::TradingView, "binance");
    config.capital = 100;
    config.leverage = 5;
    config.live = true;
    config.mode = model::TradeMode::Live;

    signal::Signal sig;
    sig.id = signal_id;
    sig.symbol = symbol;
    sig.direction = signal::Direction::Long;
    sig.entry = kMark;
    sig.stop_loss = kMark * 0.98;
    sig.take_profits = {kMark * 1.04};

    model::OpenPosition planned;
    planned.signal_id = signal_id;
    planned.bot_kind = BotKind::TradingView;
    planned.exchange_id = "binance";
    planned.symbol = symbol;
    planned.direction = signal::Direction::Long;
    planned.entry = sig.entry;
    planned.sl = sig.stop_loss;
    planned.tp = sig.take_profits[0];
    planned.leverage = 5;
    planned.capital = 100;
    planned.notional_usdt = kNotional;
    planned.live = true;
    planned.opened_at = static_cast<uint64_t>(c.clock.now_ms());

    const std::string client_id = binance::entry_client_id(signal_id, c.exchange.tickets().part());
    auto guard =
        c.journal.begin(InflightEntry::make(planned, client_id, std::nullopt, planned.opened_at));
    if (!guard.ok()) return 4;
    const LiveEntry e{config, sig, kMark, kNotional, 5, std::nullopt, {}};
    auto r = open_live_with(c.env, e);
    const NoteFn note = [&](std::string_view s, std::string_view code, std::string detail) {
        c.desk.push_skip(s, code, std::move(detail));
    };
    if (!r.ok()) {
        // An outcome in doubt keeps its record for the resolver.
        if (!r.error().unknown_outcome) std::move(*guard).finish(note);
        c.tell();
        return 0;
    }
    model::OpenPosition p = planned;
    p.entry = r->fill.avgPrice;
    p.qty = r->fill.executedQty;
    p.notional_usdt = r->fill.avgPrice * r->fill.executedQty;
    p.entry_order_id = r->fill.orderId;
    p.stop_algo_id = r->protection.stop_id;
    p.tp_algo_id = r->protection.target_id;
    p.tp = r->protection.take_profit.price;
    p.sl = r->stop_price;
    p.unprotected = !r->protection.stop_rests();
    if (!c.book.open_position(p)) return 5;  // the record stays for the resolver
    std::move(*guard).finish(note);
    c.tell();
    return 0;
}

int recover(Child& c) {
    if (!c.restore()) return 3;
    settle_book(c.renv, c.desk);
    c.tell();
    return 0;
}

// Signed out of the product web service: no catch-up, no outcomes.
class NoSession final : public ServiceSession {
  public:
    std::string base() const override { return "http://127.0.0.1:9"; }
    std::optional<std::string> access_token() const override { return std::nullopt; }
    std::optional<std::string> fresh_access_token() override { return std::nullopt; }
    bool refresh_after_unauthorized(std::string_view) override { return false; }
};

struct CalmRisk final : RiskLimitsSource {
    EntryLimits limits() const override { return {}; }
    double balance() const override { return 1000; }
    double effective_daily_loss_pct() const override { return 3; }
    bool close_on_stop() const override { return false; }
};

// Watches the engine's passes, so the restart ends once a tick begun after
// the unlock has put everything back, not after a fixed time that a slow
// machine may not give it.
class WatchedReconcile final : public VenueReconcile {
  public:
    WatchedReconcile(VenueReconcile& inner, const Clock& clock) : inner_(inner), clock_(clock) {}
    std::vector<std::string> venues(const std::optional<std::string>& futures_venue,
                                    const std::vector<model::OpenPosition>& live) override {
        {
            std::lock_guard lk(mu_);
            passed_ = true;
            pass_after_unlock_ = armed_;
            clean_ = true;
        }
        return inner_.venues(futures_venue, live);
    }
    VenuePass reconcile_venue(const std::string& venue,
                              const std::vector<model::OpenPosition>& live) override {
        VenuePass pass = inner_.reconcile_venue(venue, live);
        std::lock_guard lk(mu_);
        // A position about to be old enough to check is waited for too.
        const bool due_soon = pass.due_ms && *pass.due_ms <= wall_ms(clock_) + kDueSoonMs;
        if (!pass.reached || pass.incomplete || due_soon) clean_ = false;
        return pass;
    }
    // The last phase of every tick.
    void tick_ended() {
        {
            std::lock_guard lk(mu_);
            if (!armed_) return;
            ++ends_;
            // A tick with a pass: the pass began after the unlock and left
            // nothing. One without (nothing to do, or inside the gap): the
            // second end after the unlock, so the tick began after it.
            if (passed_ ? pass_after_unlock_ && clean_ : ends_ >= 2) done_ = true;
            passed_ = false;
        }
        cv_.notify_all();
    }
    void unlocked() {
        std::lock_guard lk(mu_);
        armed_ = true;
    }
    bool wait_done(std::chrono::seconds limit) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, limit, [&] { return done_; });
    }

  private:
    static constexpr uint64_t kDueSoonMs = 3'000;
    VenueReconcile& inner_;
    const Clock& clock_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool armed_ = false, passed_ = false, pass_after_unlock_ = false, clean_ = true, done_ = false;
    int ends_ = 0;
};

int restart(Child& c, int64_t unlock_after_ms) {
    if (!c.restore()) return 3;
    auto locked = std::make_shared<std::atomic<bool>>(true);
    c.desk.vault_locked = locked;
    NoSession session;
    CalmRisk risk;
    Engine engine{EngineDeps{.desk = c.desk,
                             .store = c.store,
                             .data_dir = c.data_dir,
                             .exchange = c.exchange,
                             .sleeper = c.sleeper,
                             .clock = c.clock,
                             .session = session,
                             .btc = {},
                             .risk = risk,
                             .funding = {},
                             .service_http = nullptr}};
    // The engine's own book and journal over the same directory.
    ReconcilePass pass{engine.journal(), engine.live(), c.desk, engine.book()};
    WatchedReconcile watched(pass, c.clock);
    engine.set_reconcile(&watched);
    engine.set_phases(TickPhases{.pine_phase = [&watched] { watched.tick_ended(); }});
    Runtime rt;
    engine.start_loop(rt);
    std::this_thread::sleep_for(std::chrono::milliseconds(unlock_after_ms));
    watched.unlocked();
    locked->store(false);
    engine.request_reconcile();
    if (!watched.wait_done(std::chrono::seconds(60)))
        fakes::harness_note("restart: no clean pass in 60 s");
    engine.stop_threads();
    c.tell();
    return 0;
}

}  // namespace
}  // namespace vorlo::bot::engine::fault

int main(int argc, char** argv) {
    using namespace vorlo::bot::engine::fault;
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 7 && a[0] == "entry") {
        Child c(a[1], a[2], std::atol(a[5].c_str()), a[6], 0);
        return entry(c, a[3], a[4]);
    }
    if (a.size() == 6 && a[0] == "recover") {
        Child c(a[1], a[2], std::atol(a[3].c_str()), a[4], std::atoll(a[5].c_str()));
        return recover(c);
    }
    if (a.size() == 5 && a[0] == "restart") {
        Child c(a[1], a[2], 0, "before", std::atoll(a[3].c_str()));
        return restart(c, std::atoll(a[4].c_str()));
    }
    std::fprintf(stderr, "usage: fault_child entry|recover|restart ...\n");
    return 2;
}
