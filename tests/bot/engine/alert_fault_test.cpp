// The alert link killed at random points. Each round one live alert reaches
// the fake product web service; a child process starts the app's link,
// reads the feed after its stored cursor and enters the alert against the
// fake Binance, and is killed: after the entry order's answer came back and
// before the cursor past the alert was saved, after the stop's answer, as
// the order is about to leave, after a random delay, or not at all. The app
// starts again (the alert must be skipped), the position closes (its stop
// fires or the app closes it), and the app starts once more within the
// alert's age limit with the bot armed and running before the feed is read.
// The fake takes client ids as unique among open orders only, as Binance
// does, so a second entry of a closed alert would go through. After every
// round no alert was entered twice, and each whose order had gone out was
// entered once. One killed as its order was about to leave stays unentered:
// its in-flight record keeps it from being acted on again. Every alert is
// listed among the link's results from the restart on, as opened once its
// entry did.
//
// VORLO_ALERT_FAULT_ROUNDS and VORLO_ALERT_FAULT_SEED change the number of
// rounds and the seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bot/engine/tv_trade.h"
#include "bot/engine/user_commands.h"
#include "desk_fixture.h"
#include "exchange/providers/binance_requests.h"
#include "exchange/ticket_store.h"
#include "fakes/fake_binance.h"
#include "fakes/fake_service.h"
#include "fakes/kill_harness.h"
#include "fakes/temp_dir.h"
#include "platform/clock.h"
#include "platform/json_reader.h"
#include "store/store.h"
#include "tvlink/state.h"

namespace vorlo::bot::engine::alert_fault {
namespace {

using fakes::ChildRun;
using fakes::env_number;

ChildRun run_child(const std::vector<std::string>& args, int kill_after_ms) {
    return fakes::run_child(VORLO_ALERT_FAULT_CHILD, args, kill_after_ms);
}

class AlertFaultHarness : public ::testing::Test {
  public:
    AlertFaultHarness() {
        fake.add_hmac_key(testing::kKey, testing::kSecret);
        fake.limit_closing_orders(true);
        service.add_account({.email = "alerts@example.com", .password = "pw"});
        // Hashed once here: every start only verifies it.
        const auto hash = tv_passphrase::hash("open sesame");
        EXPECT_TRUE(hash.ok());
        if (hash.ok()) setenv("VORLO_ALERT_PASSPHRASE_HASH", hash->c_str(), 1);
    }
    ~AlertFaultHarness() override { unsetenv("VORLO_ALERT_PASSPHRASE_HASH"); }

    // One start of the app's link; false when it ended other than killed
    // or cleanly.
    bool start(const std::string& kill, int kill_after_ms, bool* killed = nullptr) {
        fakes::harness_note("start, kill " + kill + " / " + std::to_string(kill_after_ms));
        const ChildRun r =
            run_child({"alert", fake.base_url(), service.base_url(), dir, kill}, kill_after_ms);
        if (killed) *killed = r.killed;
        return r.killed || r.exit_code == 0;
    }
    bool close_positions() {
        const ChildRun r = run_child({"close", fake.base_url(), dir}, -1);
        return !r.killed && r.exit_code == 0;
    }
    // The outcome the link's stored results list for the event.
    std::optional<std::string> listed(const std::string& event_id) {
        store::StoreManager store{system_clock()};
        auto text = store.get_meta(tmp.path(), std::string(tvlink::kStateKey));
        if (!text.ok() || !*text) return std::nullopt;
        auto stored = json::read_text<tvlink::Stored>(**text);
        if (!stored) return std::nullopt;
        for (const auto& r : stored->results)
            if (r.event_id == event_id) return r.outcome;
        return std::nullopt;
    }
    size_t entries_of(const std::string& event_id) {
        // Under the part the app's runs on the folder key their ids with.
        store::StoreManager store{system_clock()};
        exchange::OwnTickets tickets;
        (void)exchange::keep_part_in_store(tickets, store,
                                           DataDir{Result<std::filesystem::path>(tmp.path())});
        const std::string client = binance::entry_client_id(
            entry_signal_id(model::BotKind::TradingView, event_id), tickets.part());
        size_t n = 0;
        for (const auto& id : fake.opening_client_ids()) n += id == client;
        return n;
    }

    fakes::TempDir tmp;
    const std::string dir = tmp.path().string();
    fakes::FakeBinance fake;
    fakes::FakeService service;
};

TEST_F(AlertFaultHarness, AKilledAlertIsEnteredOnceAcrossRestartsAndItsClose) {
    const long rounds = env_number("VORLO_ALERT_FAULT_ROUNDS", 30);
    const auto seed = static_cast<uint32_t>(env_number("VORLO_ALERT_FAULT_SEED", 20270102));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    int kills = 0, kills_before_cursor = 0, stops_fired = 0, not_entered = 0;
    std::vector<std::string> findings;
    // The app's link begins before the first alert: what the service held
    // before it is another install's and never entered.
    ASSERT_TRUE(start("none", -1));
    for (long round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        fakes::harness_note("=== round " + std::to_string(round));
        const std::string symbol = "A" + std::to_string(round) + "USDT";
        fake.add_symbol({.symbol = symbol});
        fake.set_mark(symbol, 100);
        const std::string event_id = service.add_event(
            R"({"action":"buy","symbol":")" + symbol +
                R"(","price":100,"size_usdt":50,"tp_pct":4,"sl_pct":2,"passphrase":"open sesame"})",
            uint64_t(system_clock().now_ms()));

        // The first start, killed in most rounds; every other round right
        // after the entry order's answer, before the cursor is saved.
        const int how = round % 2 == 0 ? 0 : pick(0, 4);
        bool killed = false;
        const char* kinds[] = {"order", "stop", "before-order", "none", "none"};
        ASSERT_TRUE(start(kinds[how], how == 4 ? pick(50, 900) : -1, &killed));
        kills += killed;
        kills_before_cursor += killed && how <= 1;

        // An order that went out is on record: every later start skips the
        // alert. One killed as it was about to leave may have left or not;
        // its record keeps the alert from being entered again either way.
        const bool sent = how <= 1 || !killed;
        const auto expect_entries = [&](const char* when) {
            const size_t n = entries_of(event_id);
            if (n > 1 || (sent && n != 1))
                findings.push_back("round " + std::to_string(round) + ": " + std::to_string(n) +
                                   " entries " + when);
            const auto outcome = listed(event_id);
            if (!outcome)
                findings.push_back("round " + std::to_string(round) + ": not listed " + when);
            else if (n == 1 && *outcome != "opened")
                findings.push_back("round " + std::to_string(round) + ": listed as " + *outcome +
                                   " though entered, " + when);
        };

        // A restart skips the alert, or enters one whose start ended before
        // anything was on record.
        ASSERT_TRUE(start("none", -1));
        expect_entries("after a restart");

        // The position closes: its stop fires, or the app closes it.
        if (pick(0, 1) == 0 && fake.trigger_resting_stop(symbol)) ++stops_fired;
        ASSERT_TRUE(close_positions());

        // Started again within the alert's age limit, armed and running
        // before the feed is read.
        ASSERT_TRUE(start("none", -1));
        expect_entries("after the close and a second restart");
        not_entered += entries_of(event_id) == 0;
    }

    std::printf(
        "alert fault harness: seed %u, %ld rounds, %d kills (%d after the entry's order or stop "
        "answered, before the cursor was saved), %d stops fired, %d alerts left unentered by a "
        "kill as their order was about to leave, %zu findings\n",
        seed, rounds, kills, kills_before_cursor, stops_fired, not_entered, findings.size());
    for (const auto& f : findings) std::printf("  %s\n", f.c_str());
    EXPECT_TRUE(findings.empty());
    EXPECT_GT(kills_before_cursor, 0);
}

}  // namespace
}  // namespace vorlo::bot::engine::alert_fault
