// Mirrored cycles killed at random points. Each round a paper DCA bot on its
// own symbol goes live; a child process runs the app's strategy phase and
// live pass over the cycle's minutes and is killed (by itself at a chosen
// exchange request, before it leaves or after its answer came back, or by
// this process after a random delay); then the app "starts again": a child
// restores the bots and mirrors, arms and starts them, and runs the live
// pass, and is itself sometimes killed and started once more. Now and then
// someone cancels the stop by hand or the stop fires while the app is down.
// After every clean restart: no real position rests without a stop, no
// order was sent twice, and the real fills table adds up to the position
// the exchange holds.
//
// VORLO_FAULT_ROUNDS and VORLO_FAULT_SEED change the number of rounds and
// the seed; VORLO_FAULT_LOG names a file for the children's notes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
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

    std::vector<std::string> check(int round, const std::string& symbol,
                                   const std::filesystem::path& dir) {
        std::vector<std::string> found;
        const std::string at = "round " + std::to_string(round) + ": ";
        const double held = fake.position_amt(symbol);
        if (std::fabs(held) > 1e-9 && fake.resting_stops(symbol).empty())
            found.push_back(at + symbol + " holds " + std::to_string(held) +
                            " without a resting stop");
        // Stops beyond the one a held position needs: told, not failed (a
        // step killed between placing a stop and saving its id leaves one).
        const size_t needed = std::fabs(held) > 1e-9 ? 1 : 0;
        if (fake.resting_stops(symbol).size() > needed) ++stray_stops;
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
    int stray_stops = 0;
};

TEST_F(LiveFaultHarness, KilledMirrorsKeepTheirStopsAndLoseNoFill) {
    const long rounds = env_number("VORLO_FAULT_ROUNDS", 16);
    const auto seed = static_cast<uint32_t>(env_number("VORLO_FAULT_SEED", 20270101));
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string base = fake.base_url();

    int kills = 0, mirror_kills = 0, timer_kills = 0, restart_kills = 0;
    int hand_cancels = 0, stops_fired = 0, rounds_held = 0;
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
        const int how = pick(0, 4);
        if (how <= 2) {
            m = run_child({"golive", base, d, symbol, r, std::to_string(pick(1, 60)),
                           how % 2 ? "after" : "before", to},
                          -1);
        } else if (how == 3) {
            m = run_child({"golive", base, d, symbol, r, "0", "before", to}, pick(50, 1500));
            timer_kills += m.killed;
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
        const std::string again = std::to_string(std::min(stop_at + 1, kLastMinute));
        if (pick(0, 2) == 0) {
            auto r = run_child({"mirror", base, d, std::to_string(pick(1, 12)),
                                pick(0, 1) ? "after" : "before", again, again, "3"},
                               -1);
            if (r.killed) {
                ++kills;
                ++restart_kills;
            }
        }
        note("clean restart");
        auto clean = run_child({"mirror", base, d, "0", "before", again, again, "3"}, -1);
        ASSERT_FALSE(clean.killed);
        ASSERT_EQ(clean.exit_code, 0);
        if (std::fabs(fake.position_amt(symbol)) > 1e-9) ++rounds_held;
        for (auto& f : check(static_cast<int>(round), symbol, dir))
            findings.push_back(std::move(f));
    }

    std::printf(
        "live mirror fault harness: seed %u, %ld rounds, %d kills (%d while mirroring, %d of them "
        "by timer, %d in restarts), %d hand cancels, %d stops fired, %d rounds ending with a real "
        "position, %d rounds leaving a stray stop, %zu findings\n",
        seed, rounds, kills, mirror_kills, timer_kills, restart_kills, hand_cancels, stops_fired,
        rounds_held, stray_stops, findings.size());
    for (const auto& f : findings) std::printf("  %s\n", f.c_str());
    EXPECT_TRUE(findings.empty());
    EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace vorlo::bot::strategy_live::fault
