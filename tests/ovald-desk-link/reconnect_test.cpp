/*
 * Feeds disconnect reasons to a Reconnect and checks its decisions: a retry yields a growing
 * delay, a fatal reason yields a stop with a code. The attempt counter links the two, as only
 * retries raise it and reset clears it.
 */
#include "ovald-desk-link/reconnect.h"

#include <gtest/gtest.h>

#include <vector>

namespace ovald_desk_link {
namespace {

using Kind = Disconnect::Kind;

TEST(Reconnect, RetriesDoubleUpToAMinuteAndACleanEndStartsOver) {
    Reconnect r;
    std::vector<uint64_t> delays;
    for (int i = 0; i < 9; ++i) {
        const auto d = r.on_disconnect(Disconnect::retry("io"));
        EXPECT_FALSE(d.stop);
        delays.push_back(d.delay_secs);
    }
    // The delay is two to the power of earlier retries, capped at 60: the sixth gives 32, the
    // seventh would give 64 and is cut to 60.
    EXPECT_EQ(delays, (std::vector<uint64_t>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    r.reset();
    EXPECT_EQ(r.on_disconnect(Disconnect::retry("io")).delay_secs, 1u);
}

TEST(Reconnect, FatalReasonsStopWithTheirCodeAndKeepTheCounter) {
    const struct {
        Kind kind;
        const char* code;
    } cases[] = {{Kind::Unauthorized, "linkUnauthorized"},
                 {Kind::DeskConflict, "linkDeskConflict"},
                 {Kind::VersionMismatch, "linkVersionMismatch"},
                 {Kind::PairingExpired, "pairingExpired"}};
    for (const auto& c : cases) {
        Reconnect r;
        r.on_disconnect(Disconnect::retry("io"));
        r.on_disconnect(Disconnect::retry("io"));
        const auto d = r.on_disconnect(Disconnect::of(c.kind));
        EXPECT_TRUE(d.stop) << c.code;
        EXPECT_EQ(d.code, c.code);
        EXPECT_EQ(d.reason.kind, c.kind);
        EXPECT_EQ(r.attempt(), 2u) << c.code;
        // Two retries left the counter at 2 and the stop did not touch it, so the next delay is 4
        // seconds.
        EXPECT_EQ(r.on_disconnect(Disconnect::retry("io")).delay_secs, 4u) << c.code;
    }
}

}  // namespace
}  // namespace ovald_desk_link
