// Mirrored cycles killed at random points. Each round a paper DCA bot on its
// own symbol goes live; a child process runs the app's strategy phase and
// live pass over the cycle's minutes and is killed (by itself at a chosen
// exchange request, before it leaves or after its answer came back, right
// after a stop it placed was accepted and before its id was saved, or by
// this process after a random delay); then the app "starts again": a child
// restores the bots and mirrors, arms and starts them, and runs the live
// pass, and is itself sometimes killed and started once more. Now and then
// someone cancels the stop by hand or the stop fires while the app is down,
// and the answer to an order or a stop is lost on its way back. The fake
// refuses a second close-position stop as Binance does. The clean restart
// starts with the vault locked and runs 3 s past the unlock; in half the
// rounds the vault is then locked again, the stop is cancelled by hand, and
// the run goes on 3 s past the second unlock. After it: no
// real position rests without a stop, no second stop rests, no position
// was closed at market for want of a stop it had, no order was sent twice,
// and the real fills table adds up to the position the exchange holds.
//
// VORLO_FAULT_ROUNDS and VORLO_FAULT_SEED change the number of rounds and
// the seed; VORLO_FAULT_LOG names a file for the children's notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bot/strategy/engine_fixture.h"
#include "fakes/fake_binance.h"
#include "fakes/kill_harness.h"
#include "fakes/temp_dir.h"
#include "fault_common.h"
#include "live_fixture.h"
#include "store/store.h"

namespace vorlo::bot::strategy_live::fault {
namespace {

using fakes::ChildRun;
using fakes::env_number;

ChildRun run_child(const std::vector<std::string>& args, int kill_after_ms) {
    return fakes::run_child(VORLO_LIVE_FAULT_CHILD, args, kill_after_ms);
}
void note(const std::string& line) {
    fakes::harness_note(line);
}

class LiveFaultHarness : public ::testing::Test {
  public:
    LiveFaultHarness() { fake.add_hmac_key(testing::kKey, testing::kSecret); }

    double table_sum(const std::filesystem::path& dir, const std::string& bot) {
        store::StoreManager store;
        auto r = store.with_connection(dir, [&](store::Db& db) -> Result<double> {
            VORLO_TRY(ensure_table(db));
            VORLO_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT COALESCE(SUM(signed_qty), 0) FROM "
                                                       "strategy_live_fills WHERE bot_id = ?1"));
            st.bind(1, bot);
            VORLO_ASSIGN_OR_RETURN(auto row, st.step());
            double v = 0;
            if (row) VORLO_TRY(st.read(0, v));
            return v;
        });
        return r.value_or(std::nan(""));
    }

    // The halt code the round's mirror was stored with, if any.
    std::optional<std::string> halted(const std::filesystem::path& dir, const std::string& bot) {
        store::StoreManager store;
        auto stored = parse_stored(store.get_meta(dir, "strategy_live_state"));
        auto it = stored.states.find(bot);
        if (it == stored.states.end()) return std::nullopt;
        return it->second.halted;
    }

    std::vector<std::string> check(int round, const std::string& symbol,
                                   const std::filesystem::path& dir) {
        std::vector<std::string> found;
        const std::string at = "round " + std::to_string(round) + ": ";
        const double held = fake.position_amt(symbol);
        if (std::fabs(held) > 1e-9 && fake.resting_stops(symbol).empty()) {
            ++bare_after_unlock;
            found.push_back(at + symbol + " holds " + std::to_string(held) +
                            " without a resting stop 3 s after the unlock");
        }
        const size_t needed = std::fabs(held) > 1e-9 ? 1 : 0;
        if (fake.resting_stops(symbol).size() > needed) {
            ++second_stops;
            found.push_back(at + std::to_string(fake.resting_stops(symbol).size()) +
                            " stops rest on " + symbol + " holding " + std::to_string(held));
        }
        // Nothing in these rounds keeps a stop off the exchange: a mirror
        // that closed its position for want of one closed it for nothing.
        if (halted(dir, bot_id(round)) == std::optional<std::string>("liveUnprotected")) {
            ++needless_closes;
            found.push_back(at + "the mirror closed " + symbol + " at market as unprotected");
        }
        const double booked = table_sum(dir, bot_id(round));
        if (!(std::fabs(booked - held) < 1e-9))
            found.push_back(at + "fills add up to " + std::to_string(booked) +
                            ", the exchange holds " + std::to_string(held));
        std::map<std::string, int> sent;
        for (const auto& id : fake.opening_client_ids()) ++sent[id];
        for (const auto& [id, n] : sent)
            if (n > 1)
                found.push_back(at + "order " + id + " sent " + std::to_string(n) + " times");
        return found;
    }

    fakes::TempDir tmp;
    fakes::FakeBinance fake;
    int bare_after_unlock = 0, second_stops = 0, needless_closes = 0;
};

TEST_F(LiveFaultHarness, KilledMirrorsKeepTheirStopsAndLoseNoFill) {
    const long rounds = env_number("VORLO_FAULT_ROUNDS", 30);
    const auto seed = static_cast<uint32_t>(env_number("VORLO_FAULT_SEED", 20270101));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string base = fake.base_url();
    fake.limit_closing_orders(true);
    // Now and then an order's or a stop's answer is lost on its way back.
    int lost_replies = 0;
    auto maybe_lose = [&] {
        static const std::pair<const char*, const char*> kRoutes[] = {
            {"POST", "/fapi/v1/algoOrder"},
            {"POST", "/fapi/v1/order"},
            {"DELETE", "/fapi/v1/algoOrder"},
            {"GET", "/fapi/v1/algoOrder"}};
        if (pick(0, 2) != 0) return;
        const auto& [method, path] = kRoutes[pick(0, 3)];
        fake.lose_next_reply(method, path);
        ++lost_replies;
    };

    int kills = 0, mirror_kills = 0, timer_kills = 0, restart_kills = 0, stop_kills = 0;
    int hand_cancels = 0, stops_fired = 0, rounds_held = 0, relocks = 0;
    std::vector<std::string> findings;
    for (long round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        note("=== round " + std::to_string(round));
        const std::string symbol = "M" + std::to_string(round) + "USDT";
        fake.add_symbol({.symbol = symbol});
        fake.set_mark(symbol, 100);
        for (int k = 0; k <= kLastMinute + 2; ++k) {
            const double p = path(k);
            fake.add_kline(true, symbol, strategy::testing::kEngineT0 + uint64_t(k) * 60'000, p, p,
                           p, p);
        }
        const auto dir = tmp.path() / ("r" + std::to_string(round));
        const std::string d = dir.string();
        // Going live and mirroring the cycle's minutes, killed one way or
        // another in most rounds.
        const int stop_at = pick(8, kLastMinute);
        const std::string to = std::to_string(stop_at);
        const std::string r = std::to_string(round);
        ChildRun m;
        const int how = pick(0, 5);
        maybe_lose();
        if (how <= 2) {
            m = run_child({"golive", base, d, symbol, r, std::to_string(pick(1, 60)),
                           how % 2 ? "after" : "before", to},
                          -1);
        } else if (how == 3) {
            m = run_child({"golive", base, d, symbol, r, "0", "before", to}, pick(50, 1500));
            timer_kills += m.killed;
        } else if (how == 4) {
            m = run_child(
                {"golive", base, d, symbol, r, "stop" + std::to_string(pick(1, 3)), "after", to},
                -1);
            stop_kills += m.killed;
        } else {
            m = run_child({"golive", base, d, symbol, r, "0", "before", to}, -1);
        }
        if (m.killed) {
            ++kills;
            ++mirror_kills;
        } else {
            ASSERT_EQ(m.exit_code, 0);
        }

        // The world moves on while the app is down.
        if (std::fabs(fake.position_amt(symbol)) > 1e-9) {
            const int what = pick(0, 3);
            if (what == 0 && fake.cancel_resting_stops(symbol)) ++hand_cancels;
            if (what == 1 && fake.trigger_resting_stop(symbol)) ++stops_fired;
        }
        // Started again a minute later, or, after a run that ended on its
        // own, seconds later: its stop was last read only seconds before the
        // unlock.
        int restart_at = m.killed ? std::min(stop_at + 1, kLastMinute) : stop_at;
        if (pick(0, 2) == 0) {
            const std::string again = std::to_string(restart_at);
            maybe_lose();
            const bool at_stop = pick(0, 2) == 0;
            auto r = run_child({"mirror", base, d, at_stop ? "stop1" : std::to_string(pick(1, 12)),
                                pick(0, 1) ? "after" : "before", again, again, "3"},
                               -1);
            if (r.killed) {
                ++kills;
                ++restart_kills;
                stop_kills += at_stop;
            }
            ++restart_at;
        }
        note("clean restart");
        const std::string again = std::to_string(restart_at);
        const bool relock = pick(0, 1) == 0;
        relocks += relock;
        auto clean = run_child(
            {"mirror", base, d, "0", "before", again, again, "3", "2", relock ? "2" : "0"}, -1);
        ASSERT_FALSE(clean.killed);
        ASSERT_EQ(clean.exit_code, 0);
        if (std::fabs(fake.position_amt(symbol)) > 1e-9) ++rounds_held;
        for (auto& f : check(static_cast<int>(round), symbol, dir))
            findings.push_back(std::move(f));
    }

    std::printf(
        "live mirror fault harness: seed %u, %ld rounds, %d kills (%d while mirroring, %d of them "
        "by timer, %d in restarts, %d right after a stop was accepted), %d replies lost, %d hand "
        "cancels (%d while the vault was locked), %d stops fired, %d rounds ending with a real "
        "position; %d positions without a "
        "resting stop after the unlock, %d rounds with a second stop, %d needless market closes, "
        "%zu findings\n",
        seed, rounds, kills, mirror_kills, timer_kills, restart_kills, stop_kills, lost_replies,
        hand_cancels, relocks, stops_fired, rounds_held, bare_after_unlock, second_stops,
        needless_closes, findings.size());
    for (const auto& f : findings) std::printf("  %s\n", f.c_str());
    EXPECT_TRUE(findings.empty());
    EXPECT_EQ(bare_after_unlock, 0);
    EXPECT_EQ(second_stops, 0);
    EXPECT_EQ(needless_closes, 0);
    EXPECT_GT(kills, 0);
    EXPECT_GT(stop_kills, 0);
}

}  // namespace
}  // namespace vorlo::bot::strategy_live::fault
