// The process the alert link's kill harness kills: one start of the app's
// TradingView link over a data directory, as the app runs it (the link's
// state and the records of its entries loaded, the book restored, the
// in-flight resolver, then the alert feed read after the stored cursor and
// each event handled), with the live entry made by the engine's own entry
// procedure against the fake Binance. Or the app closing the link's open
// positions.
//
//   alert_fault_child alert <binance base> <service base> <dir> <kill>
//   alert_fault_child close <binance base> <dir>
//
// <kill> is "none", "order" (after the answer of the first entry order came
// back, before the process did anything with it), "stop" (after the answer
// of the first stop placement) or "before-order" (as the first entry order
// is about to leave). Each start signs in to the fake service as
// alerts@example.com / pw. Exit 0 when the work ran to its end.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bot/engine/closes.h"
#include "bot/engine/inflight.h"
#include "bot/engine/live.h"
#include "bot/engine/reconcile_pass.h"
#include "bot/engine/resolver.h"
#include "bot/engine/user_commands.h"
#include "bot/engine/user_entry.h"
#include "desk_fixture.h"
#include "engine_fixture.h"
#include "exchange/manager.h"
#include "exchange/ticket_store.h"
#include "fakes/kill_harness.h"
#include "fault_child_util.h"
#include "membership/manager.h"
#include "platform/json_reader.h"
#include "platform/keychain.h"
#include "store/store.h"
#include "tvlink/loop.h"
#include "tvlink/membership_session.h"
#include "tvlink/state.h"
#include "tvlink/tasks.h"

namespace vorlo::bot::engine::alert_fault {
namespace {

using fakes::KillingTransport;

class NoEvents final : public EventSink {
  public:
    void emit(std::string_view, const Json&) override {}
};

KillingTransport transport_for(const std::string& kill) {
    if (kill == "order") return KillingTransport(1, true, "POST /fapi/v1/order");
    if (kill == "before-order") return KillingTransport(1, false, "POST /fapi/v1/order");
    if (kill == "stop") return KillingTransport(1, true, "POST /fapi/v1/algoOrder");
    return KillingTransport(0, true);
}

// The live TradingView bot, armed and running from the start.
BotConfig tv_bot() {
    BotConfig c = BotConfig::new_default(BotKind::TradingView, "binance");
    c.capital = 100;
    c.leverage = 5;
    c.live = true;
    c.mode = model::TradeMode::Live;
    model::TvSettings tv;
    tv.max_size_usdt = 50;
    tv.max_opens_per_day = 100'000;
    tv.stale_s = 120;
    tv.require_price = false;
    const char* hash = std::getenv("VORLO_ALERT_PASSPHRASE_HASH");
    if (hash && *hash) tv.passphrase_hash = std::string(hash);
    c.tv = tv;
    return c;
}

struct App;

// The bot side of the link over the engine pieces of this process.
class ChildBots final : public tvlink::BotSide {
  public:
    explicit ChildBots(App& app) : app_(app) {}
    std::optional<BotConfig> config_for(BotKind kind) override;
    std::optional<BotConfig> running_config(BotKind kind) override { return config_for(kind); }
    std::vector<model::OpenPosition> positions_snapshot() override;
    Status close_position_as(std::string_view signal_id, std::string_view reason,
                             BotKind kind) override;
    uint8_t max_leverage() override { return 5; }
    Result<std::vector<std::string>> symbols(std::string_view) override {
        return std::vector<std::string>{};
    }
    std::optional<double> live_price(std::string_view, std::string_view) override { return 100; }
    std::optional<tvlink::QtyRules> symbol_rules(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    bool strategy_owns_symbol(std::string_view) override { return false; }
    AlertOutcome open_entry(BotKind kind, const TradeRequest& request, const LevelPair& levels,
                            std::string_view event_id,
                            const bot::engine::Admission& admitted = {}) override;
    Status open_spot_paper(const TradeRequest&) override { return Err{"botNotConfigured"}; }
    tvlink::LateFill resolve_pending(BotKind, const model::OpenPosition&, const LevelPair&,
                                     uint64_t) override {
        return {};
    }
    void send_line(std::string_view text, bool) override {
        std::fprintf(stderr, "line %.*s\n", int(text.size()), text.data());
    }
    uint64_t vault_locks() override { return 0; }

  private:
    App& app_;
};

struct App {
    App(std::string binance_base, std::filesystem::path dir, const std::string& kill)
        : transport(transport_for(kill)),
          dir_path(std::move(dir)),
          exchange(options(std::move(binance_base))) {
        desk.configs.push_back(tv_bot());
        desk.running.push_back(BotKind::TradingView);
        desk.pilots = 1'000'000;
        // As at start-up: the tickets the earlier runs made.
        exchange::keep_tickets_in_store(exchange.tickets(), store, data_dir);
    }
    exchange::ExchangeOptions options(std::string base) {
        return fault::fake_options(std::move(base), transport, sleeper);
    }
    bool restore() { return fault::restore_book(store, dir_path, desk); }
    void tell() const {
        for (const auto& n : desk.skips) std::fprintf(stderr, "note %s\n", n.c_str());
    }

    KillingTransport transport;
    fault::QuickSleeper sleeper;
    std::filesystem::path dir_path;
    DataDir data_dir{Result<std::filesystem::path>(dir_path)};
    exchange::ExchangeManager exchange;
    testing::Desk desk;
    Leftovers leftovers;
    LiveEnv env{exchange, desk, sleeper, system_clock(), leftovers};
    store::StoreManager store{system_clock()};
    PositionBook book{desk, store, data_dir, system_clock()};
    InflightJournal journal{data_dir};
    Closer closer{desk, book, env, {}};
    ResolverEnv renv{journal, env, desk, book};
    testing::FixedRisk risk;
    PlanEnv plan{desk, exchange, risk, {}, system_clock(), {}};
    TradeEnv trade{plan, book, journal, env, closer};
};

std::optional<BotConfig> ChildBots::config_for(BotKind kind) {
    return app_.desk.config_for(kind);
}

std::vector<model::OpenPosition> ChildBots::positions_snapshot() {
    return app_.desk.positions_snapshot();
}

Status ChildBots::close_position_as(std::string_view signal_id, std::string_view reason,
                                    BotKind kind) {
    app_.closer.close_now(signal_id, kind, reason);
    return {};
}

AlertOutcome ChildBots::open_entry(BotKind kind, const TradeRequest& request,
                                   const LevelPair& levels, std::string_view event_id,
                                   const bot::engine::Admission& admitted) {
    const BotConfig config = *config_for(kind);
    model::OpenPosition p;
    p.signal_id = entry_signal_id(kind, event_id);
    p.bot_kind = kind;
    p.exchange_id = "binance";
    p.symbol = request.symbol;
    p.direction = request.direction;
    p.entry = 100;
    p.sl = request.stop_loss;
    p.tp = request.take_profit;
    p.leverage = 5;
    p.capital = 10;
    p.notional_usdt = request.notional_usdt.value_or(50);
    p.qty = p.notional_usdt / p.entry;
    p.opened_at = static_cast<uint64_t>(system_clock().now_ms());
    const double planned_qty = p.qty;
    TradeRequest req = request;
    req.mode = model::TradeMode::Live;
    auto opened = open_live_entry(app_.trade, config, req, p,
                                  LiveBooking{.levels = levels,
                                              .opened_code = "tvAlertOpened",
                                              .needs_running = true,
                                              .admitted = admitted});
    if (!opened.ok())
        return AlertRefused{.code = opened.error().code,
                            .unconfirmed = opened.error().unknown_outcome,
                            .planned = std::move(p)};
    return AlertOpened{.position = std::move(*opened), .planned_qty = planned_qty};
}

int alert(App& app, const std::string& service_base) {
    // As the app starts: the link's state and the records of its entries,
    // then the book and the resolver.
    tvlink::TvManager tv;
    tvlink::Stored stored = tvlink::load_stored(app.store, app.data_dir, system_clock());
    std::vector<InflightEntry> inflight;
    if (auto records = app.journal.load(); records.ok()) inflight = std::move(*records);
    const auto now = static_cast<uint64_t>(system_clock().now_ms());
    auto on_record = tvlink::entries_on_record(
        app.store, app.data_dir, inflight, now,
        tvlink::record_window_from(now, tvlink::stale_limit_ms(tv_bot())));
    tv.with([&](tvlink::Inner& in) {
        in.stored = std::move(stored);
        in.stored.receive = true;
        in.stored.execute = true;
        in.on_record = std::move(on_record);
    });
    if (!app.restore()) return 3;
    resolve_records(app.renv);

    MemorySecretStore secrets;
    membership::MembershipManager membership{
        {.secrets = secrets, .base = service_base, .service = "vorlo-alert-fault"}};
    if (!membership.login("alerts@example.com", SecretString("pw")).ok()) return 4;
    tvlink::MembershipSession session{membership};
    ChildBots bots{app};
    NoEvents events;
    tvlink::LinkEnv link{tv, session, app.store, app.data_dir, system_clock(), bots, events};
    tvlink::LoopEnv loop{
        .tv = tv,
        .session = session,
        .store = app.store,
        .data_dir = app.data_dir,
        .clock = system_clock(),
        .handle = [&](const tvlink::api::Event& e) { tvlink::tasks::handle(link, e); },
        .live_bot_running = [] { return true; }};
    (void)tvlink::tasks::pass(loop);
    const auto results = tv.with([](tvlink::Inner& in) { return in.stored.results; });
    for (const auto& r : results)
        std::fprintf(stderr, "result %s %s\n", r.event_id.c_str(), r.outcome.c_str());
    app.tell();
    return 0;
}

int close(App& app) {
    if (!app.restore()) return 3;
    // A stop that fired is booked by the venue reconcile; the rest the app
    // closes itself.
    fault::settle_book(app.renv, app.desk);
    for (const auto& p : app.desk.positions_snapshot())
        if (p.bot_kind == BotKind::TradingView)
            app.closer.close_now(p.signal_id, p.bot_kind, "manual");
    app.tell();
    return 0;
}

}  // namespace
}  // namespace vorlo::bot::engine::alert_fault

int main(int argc, char** argv) {
    using namespace vorlo::bot::engine::alert_fault;
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 5 && a[0] == "alert") {
        App app(a[1], a[3], a[4]);
        return alert(app, a[2]);
    }
    if (a.size() == 3 && a[0] == "close") {
        App app(a[1], a[2], "none");
        return close(app);
    }
    std::fprintf(stderr, "usage: alert_fault_child alert|close ...\n");
    return 2;
}
