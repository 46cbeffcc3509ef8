// The bytes of whole backtests stay what they were: the runs of
// pinned_runs.h against the SHA-256 of their texts. A change to the
// simulators, the driver or the result that moves any figure, sample or row
// shows here.
#include <gtest/gtest.h>

#include <map>

#include "bot/strategy/backtest/pinned_runs.h"
#include "platform/crypto.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::testing;

namespace {

TEST(PinnedBacktests, ResultsKeepTheirBytes) {
    const std::map<std::string, std::string> pinned{
        {"dcaLongStopsAndDrawdown",
         "e69f2e53c5e600a57b4c9e210390a4b9b7f580df1de6cc34932d8e0059cd4c5c"},
        {"dcaShortTrailingStopLossCooldown",
         "dece24950870dae2d70bf9093926a781786ec3afe5134f3a19fcbc98b2267592"},
        {"dcaManyCyclesOnSpot", "4256afebbdf0076c23da306e0874bc851523692563c44cac22027662a3881d4f"},
        {"dcaLiquidationsRestart",
         "c5a1b92facd56ade64ee555b1182d8a723c9546a2dc2b4932ba43550d672405c"},
        {"gridNeutralGeomStops",
         "6b65c1f569268fdb0f4c1d40893d2b9633d6df3faab056fbb978eb5bff1893b4"},
        {"gridLongArithTrailingUpTakeProfit",
         "fe2e68c51f842ac0d1e3fa8687ba98de8ca715db59a86a97e5080f9229d60bd1"},
        {"gridShortManyLevels", "4d52aa7087dbc0342e1dd3399af7982c5be7d5b3a7aa1a5e423c789b1b91389a"},
        {"shortHistoryKeepsEverySample",
         "74ae262c2f3752081cefc02c701654140024f1f6356d7da2932cee9c1d989eb8"},
        {"multiStartAndHeldAside",
         "8a562a1d6509d60297d0e0c7c5562a6e8a7f3abab06b43a61b0d0d027904eb4a"},
    };
    const auto runs = pinned_runs();
    ASSERT_EQ(runs.size(), pinned.size());
    for (const auto& run : runs) {
        const std::string text = run.text();
        EXPECT_EQ(crypto::sha256_hex(text), pinned.at(run.name))
            << run.name << ": " << text.substr(0, 400);
    }
}

}  // namespace
