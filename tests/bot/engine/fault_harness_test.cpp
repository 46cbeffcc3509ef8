// Live entries killed at random points. A child process makes one live
// entry against the fake Binance and is killed (by itself at a chosen
// request, before it leaves or after its answer came back, or by this
// process after a random delay); then the app "starts again": a recovery
// child restores the book, runs the in-flight resolver and the venue
// reconcile, and is itself sometimes killed and started once more. Between
// rounds someone cancels a stop by hand or a stop fires. Some recoveries
// are the engine's own loop started with the vault locked (killed before
// the unlock now and then) and given 3 s after the unlock. Some kills fall
// between a stop's answer and the saving of its id, and some answers of
// order requests (entries, stops, take-profits, cancels) are lost after the
// fake carried them out, or come after the client's time-out. The fake
// refuses a second closing stop as Binance does. After every clean
// recovery: no position rests on the exchange without a stop, none with two,
// every held position is in the book, no entry order was ever sent twice,
// and no position was closed at market while its stop rested. While the app
// is down the user puts a reduce-only stop of their own on a held symbol:
// no order of the user's is ever cancelled, and no order of the app's rests
// on a symbol without a position.
//
// VORLO_FAULT_ROUNDS and VORLO_FAULT_SEED change the number of rounds and
// the seed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bot/model/open_position.h"
#include "desk_fixture.h"
#include "fakes/fake_binance.h"
#include "fakes/kill_harness.h"
#include "fakes/temp_dir.h"
#include "fault_common.h"
#include "platform/json_reader.h"
#include "store/store.h"

namespace vorlo::bot::engine::fault {
namespace {

using fakes::ChildRun;
using fakes::env_number;

ChildRun run_child(const std::vector<std::string>& args, int kill_after_ms) {
    return fakes::run_child(VORLO_FAULT_CHILD, args, kill_after_ms);
}
void note(const std::string& line) {
    fakes::harness_note(line);
}

class FaultHarness : public ::testing::Test {
  public:
    FaultHarness() {
        fake.add_hmac_key(testing::kKey, testing::kSecret);
        fake.limit_closing_orders(true);
        // The children's client gives up after 1.5 s, so a late answer is
        // one of 2 s.
        setenv("VORLO_FAULT_TIMEOUT_MS", "1500", 1);
    }
    ~FaultHarness() override { unsetenv("VORLO_FAULT_TIMEOUT_MS"); }

    std::vector<model::OpenPosition> stored_book() {
        std::vector<model::OpenPosition> out;
        auto rows = store.load_positions(tmp.path());
        if (!rows.ok()) return out;
        for (const auto& r : *rows)
            if (auto p = json::read_text<model::OpenPosition>(r.body); p.ok()) out.push_back(*p);
        return out;
    }

    // What is wrong after a clean recovery, one line each.
    std::vector<std::string> check(int round) {
        std::vector<std::string> found;
        const auto book = stored_book();
        for (const auto& symbol : fake.held_symbols()) {
            if (fake.resting_stops(symbol).size() > 1)
                found.push_back("round " + std::to_string(round) + ": " + symbol + " holds " +
                                std::to_string(fake.resting_stops(symbol).size()) + " stops");
            if (fake.resting_stops(symbol).empty()) {
                std::string state = "not booked";
                for (const auto& p : book)
                    if (p.symbol == symbol)
                        state = std::string("booked, stop ") +
                                (p.stop_algo_id ? std::to_string(*p.stop_algo_id) : "none") +
                                (p.unprotected ? ", marked unprotected" : "");
                found.push_back("round " + std::to_string(round) + ": " + symbol +
                                " held without a resting stop (" + state + ")");
            }
            bool booked = false;
            for (const auto& p : book) booked = booked || (p.symbol == symbol && p.live);
            if (!booked)
                found.push_back("round " + std::to_string(round) + ": " + symbol +
                                " held but not in the book");
        }
        std::map<std::string, int> sent;
        for (const auto& id : fake.opening_client_ids()) ++sent[id];
        for (const auto& [id, n] : sent)
            if (n > 1)
                found.push_back("round " + std::to_string(round) + ": entry " + id + " sent " +
                                std::to_string(n) + " times");
        const int closes = fake.closes_while_protected();
        if (closes > closes_seen)
            found.push_back("round " + std::to_string(round) + ": " +
                            std::to_string(closes - closes_seen) +
                            " market close(s) while a stop rested");
        closes_seen = closes;
        const int touched = fake.foreign_touched();
        if (touched > touched_seen)
            found.push_back("round " + std::to_string(round) + ": " +
                            std::to_string(touched - touched_seen) +
                            " order(s) of the user's "
                            "cancelled");
        touched_seen = touched;
        for (const auto& symbol : fake.flat_symbols_with_orders())
            found.push_back("round " + std::to_string(round) + ": own orders rest on flat " +
                            symbol);
        return found;
    }

    fakes::TempDir tmp;
    fakes::FakeBinance fake;
    store::StoreManager store;
    int closes_seen = 0;
    int touched_seen = 0;
};

TEST_F(FaultHarness, KilledEntriesEndProtectedOrFlatAndAreNeverSentTwice) {
    const long rounds = env_number("VORLO_FAULT_ROUNDS", 30);
    const auto seed = static_cast<uint32_t>(env_number("VORLO_FAULT_SEED", 20261231));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string base = fake.base_url();
    const std::string dir = tmp.path().string();
    // Every recovery looks ten minutes on: the entries' own protection has
    // had its minute and records of orders never sent may be dropped.
    const std::string offset = "600000";

    int kills = 0, entry_kills = 0, recovery_kills = 0, timer_kills = 0;
    int protected_fills = 0, hand_cancels = 0, stops_fired = 0, unreadable_reads = 0;
    int locked_kills = 0, unlocks = 0, stop_kills = 0, faults_set = 0;
    int users_stops = 0, mid_entry_restarts = 0;
    std::vector<std::string> findings;
    for (long round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        note("=== round " + std::to_string(round));
        const std::string symbol = "F" + std::to_string(round) + "USDT";
        fake.add_symbol({.symbol = symbol});
        fake.set_mark(symbol, kMark);
        const std::string signal_id = "fault" + std::to_string(round);

        // Now and then the answer of the next order request of some kind is
        // lost after the fake carried it out, or comes too late; one at a
        // time, so each meets the round it was set in or a near one.
        if (fake.faults_played() == faults_set && pick(0, 2) == 0) {
            const fakes::OrderPath paths[] = {fakes::OrderPath::Entry, fakes::OrderPath::Stop,
                                              fakes::OrderPath::TakeProfit,
                                              fakes::OrderPath::Cancel};
            const auto path = paths[pick(0, 3)];
            const auto fault = pick(0, 5) == 0
                                   ? fakes::ReplyFault::late(std::chrono::milliseconds(2'000))
                                   : fakes::ReplyFault::dropped();
            fake.fault_next(path, fault);
            ++faults_set;
            note("reply fault " + std::to_string(static_cast<int>(path)) +
                 (fault.kind == fakes::ReplyFault::Kind::Late ? " late" : " dropped"));
        }

        // The entry, killed one way or another in most rounds.
        ChildRun entry;
        const int how = pick(0, 6);
        if (how == 6) {
            // Between the stop's answer and the booking of its id.
            entry = run_child({"entry", base, dir, symbol, signal_id, "1", "after-stop"}, -1);
            stop_kills += entry.killed;
        } else if (how <= 3) {
            entry = run_child({"entry", base, dir, symbol, signal_id, std::to_string(pick(1, 12)),
                               how % 2 ? "after" : "before"},
                              -1);
        } else if (how == 4) {
            entry = run_child({"entry", base, dir, symbol, signal_id, "0", "before"}, pick(0, 400));
            timer_kills += entry.killed;
        } else {
            entry = run_child({"entry", base, dir, symbol, signal_id, "0", "before"}, -1);
        }
        if (entry.killed) {
            ++kills;
            ++entry_kills;
        } else {
            ASSERT_EQ(entry.exit_code, 0);
        }

        // The world moves on while the app is down. The user guards the
        // position with a stop of their own, below the app's.
        const auto held = fake.held_symbols();
        const bool entered = std::find(held.begin(), held.end(), symbol) != held.end();
        if (entered) {
            fake.add_foreign_stop(symbol, "SELL", kMark * 0.97, 0.1);
            ++users_stops;
        }
        bool unreadable = false;
        if (!held.empty()) {
            const std::string& victim = held[static_cast<size_t>(pick(0, (int)held.size() - 1))];
            const int what = pick(0, 5);
            note("event " + std::to_string(what) + " on " + victim);
            if (what == 0) {
                // One status read answers nothing readable: that pass leaves
                // the order alone, the next one judges it.
                fake.refuse_next("GET", "/fapi/v1/algoOrder", 200, "");
                unreadable = true;
                ++unreadable_reads;
            } else if (what == 1 && fake.cancel_resting_stops(victim)) {
                ++hand_cancels;
            } else if (what == 2 && fake.trigger_resting_stop(victim)) {
                ++stops_fired;
            }
        }

        // A recovery that is killed too, now and then.
        if (pick(0, 2) == 0) {
            note("recovery to be killed");
            const int when = pick(0, 2);
            // After a stop it placed again, before it saved its id; or at
            // any request.
            auto r = run_child({"recover", base, dir, std::to_string(when == 2 ? 1 : pick(1, 20)),
                                when == 2 ? "after-stop"
                                : when    ? "after"
                                          : "before",
                                offset},
                               -1);
            if (r.killed && when == 2) ++stop_kills;
            if (r.killed) {
                ++kills;
                ++recovery_kills;
            }
        }
        if (!unreadable && pick(0, 1) == 0) {
            // The app's own loop starts with the vault locked, is killed
            // before the unlock now and then, and once unlocked has 3 s to
            // put every stop back.
            if (!held.empty() && fake.cancel_resting_stops(held.back())) ++hand_cancels;
            if (pick(0, 1) == 0) {
                note("restart to be killed before the unlock");
                auto r = run_child({"restart", base, dir, offset, "5000"}, pick(20, 1200));
                if (r.killed) {
                    ++kills;
                    ++locked_kills;
                }
            }
            note("restart, then unlock");
            mid_entry_restarts += entry.killed && entered;
            auto r = run_child({"restart", base, dir, offset, std::to_string(pick(0, 800))}, -1);
            ASSERT_FALSE(r.killed);
            ASSERT_EQ(r.exit_code, 0);
            ++unlocks;
        } else {
            for (int pass = 0; pass < (unreadable ? 2 : 1); ++pass) {
                note("clean recovery");
                auto clean = run_child({"recover", base, dir, "0", "before", offset}, -1);
                ASSERT_FALSE(clean.killed);
                ASSERT_EQ(clean.exit_code, 0);
            }
        }
        for (auto& f : check(static_cast<int>(round))) findings.push_back(std::move(f));
        if (!fake.resting_stops(symbol).empty()) ++protected_fills;
    }

    std::printf(
        "fault harness: seed %u, %ld rounds, %d kills (%d in entries, %d of them by timer, %d in "
        "recoveries, %d before an unlock, %d between a stop's answer and its id saved), %d "
        "restarts unlocked (%d after an entry killed with its fill held), %d stops of the user's, "
        "%d hand cancels, %d stops fired, %d unreadable status reads, %d answers lost or late, %d "
        "rounds' entries resting protected, %zu findings\n",
        seed, rounds, kills, entry_kills, timer_kills, recovery_kills, locked_kills, stop_kills,
        unlocks, mid_entry_restarts, users_stops, hand_cancels, stops_fired, unreadable_reads,
        fake.faults_played(), protected_fills, findings.size());
    for (const auto& f : findings) std::printf("  %s\n", f.c_str());
    EXPECT_TRUE(findings.empty());
    EXPECT_GT(kills, 0);
    EXPECT_GT(locked_kills, 0);
    EXPECT_GT(unlocks, 0);
    EXPECT_GT(mid_entry_restarts, 0);
    EXPECT_GT(fake.faults_played(), 0);
}

// The app is killed right after its stop's placement was answered, before
// it booked the entry, and the stored ticket list then does not read. The
// restart cannot tell that resting stop its own, and Binance refuses another
// beside it: the position stays open under that stop, booked and not marked
// unprotected, nothing is closed at market, and the damaged list is said.
TEST_F(FaultHarness, DamagedTicketListAfterAKillClosesNothingAndIsSaid) {
    const std::string base = fake.base_url();
    const std::string dir = tmp.path().string();
    const std::string symbol = "DMGUSDT";
    fake.add_symbol({.symbol = symbol});
    fake.set_mark(symbol, kMark);
    const ChildRun entry =
        run_child({"entry", base, dir, symbol, "damaged", "1", "after-stop"}, -1);
    ASSERT_TRUE(entry.killed);
    const double held = fake.position_amt(symbol);
    ASSERT_GT(held, 0);
    ASSERT_EQ(fake.resting_stops(symbol).size(), 1u);
    ASSERT_TRUE(store.set_meta(tmp.path(), "own_tickets", R"({"op":[17672256000000,)").ok());

    const std::filesystem::path log = tmp.path() / "recovery.log";
    const char* was = std::getenv("VORLO_FAULT_LOG");
    const std::string earlier = was ? was : "";
    setenv("VORLO_FAULT_LOG", log.c_str(), 1);
    const ChildRun recovery = run_child({"recover", base, dir, "0", "before", "600000"}, -1);
    if (was)
        setenv("VORLO_FAULT_LOG", earlier.c_str(), 1);
    else
        unsetenv("VORLO_FAULT_LOG");
    ASSERT_FALSE(recovery.killed);
    ASSERT_EQ(recovery.exit_code, 0);

    EXPECT_EQ(check(0), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(fake.position_amt(symbol), held);
    for (const auto& q : fake.http().requests("POST", "/fapi/v1/order"))
        EXPECT_NE(q.param("reduceOnly"), "true");
    const auto book = stored_book();
    ASSERT_EQ(book.size(), 1u);
    EXPECT_EQ(book[0].symbol, symbol);
    EXPECT_FALSE(book[0].unprotected);
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("note storedStateReset"), std::string::npos) << said;
    EXPECT_NE(said.find("note liveProtectedByUserStop"), std::string::npos) << said;
}

}  // namespace
}  // namespace vorlo::bot::engine::fault
