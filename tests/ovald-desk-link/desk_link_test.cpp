/*
 * Drives a DeskLink from sealed text frame to signed reply, with a recording control behind it, so
 * a test sees both the envelopes that come out and the control calls that ran. The same key bytes
 * sit on both sides: the link gets one copy when it is built and the fixture seals and verifies
 * with another. Time goes in as plain milliseconds, so the pairing window and the stale check need
 * no clock. Frames within a test depend on their order, because the link keeps the last accepted
 * epoch and sequence pair.
 */
#include "ovald-desk-link/desk_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json_reader.h"

namespace ovald_desk_link {
namespace {

using ovald_link::Envelope;
using ovald_link::LinkError;
using ovald_link::PairingKey;
using Kind = LinkError::Kind;

// Serves as the link's start time and also as the epoch of the envelopes it sends.
constexpr uint64_t kStart = 1'700'000'000'000;
constexpr const char* kDesk = "desk-42";

PairingKey key_of(char fill) {
    // Dereferenced without a check because 32 bytes is the accepted key length; any other length
    // yields no key to dereference.
    return *PairingKey::from_bytes(std::string(32, fill));
}

// Kept apart from the control because the link takes ownership of the control, while the test
// still has to read the log.
struct Calls {
    std::vector<std::string> seen;
};

class RecordingControl final : public DeskControl {
  public:
    explicit RecordingControl(Calls& calls) : calls_(calls) {}
    DeskStatus status() override {
        calls_.seen.push_back("status");
        // The count of 2 comes back in the status reply, which shows that the reply carries what
        // the control returned.
        return DeskStatus{.bots_running = {"tradingview"}, .open_positions = 2};
    }
    AckReply stop_opening(BotSelector) override {
        calls_.seen.push_back("stop_opening");
        return AckReply::stopped(1);
    }
    AckReply close_all(BotSelector) override {
        calls_.seen.push_back("close_all");
        return AckReply::closed(2, 0);
    }
    AckReply start(BotSelector) override {
        calls_.seen.push_back("start");
        return AckReply::make("nothing_to_start");
    }

  private:
    // A reference, so the log must outlive the link that owns this control.
    Calls& calls_;
};

struct Fixture {
    // Must stay declared before link: members are built in this order and destroyed in reverse, so
    // the control never holds a reference to a dead log.
    Calls calls;
    // The last argument is the final millisecond at which an unpaired link is still open.
    DeskLink link{std::make_unique<RecordingControl>(calls), kDesk, key_of('k'), kStart,
                  kStart + kPairingWindowMs};
    PairingKey desk_key = key_of('k');

    // A frame as the paired desk sends it.
    std::string frame(const std::string& payload, uint64_t epoch, uint64_t seq, uint64_t at_ms,
                      const std::string& desk = kDesk) {
        // The payload is sealed exactly as given, so a test can send a correctly signed frame
        // whose command is unknown.
        return *ovald_link::envelope_text(
            ovald_link::seal_text(desk_key, desk, epoch, seq, at_ms, payload));
    }
};

vorlo::Json payload_of(const Envelope& e) {
    // The payload is JSON text held in a string, so it needs its own parse after the envelope's.
    return vorlo::Json::parse(e.payload);
}

TEST(DeskLink, AnswersEachCommandWithOneSignedReply) {
    Fixture f;
    const uint64_t now = kStart + 1'000;
    // The desk side uses epoch 9 while the reply carries kStart: each direction has its own epoch
    // and count.
    auto status = f.link.handle_raw(f.frame(R"({"cmd":"status"})", 9, 1, now), now);
    ASSERT_TRUE(status.ok()) << status.error().message();
    ASSERT_EQ(status->size(), 1u);
    const Envelope& r = (*status)[0];
    EXPECT_EQ(r.desk_id, kDesk);
    EXPECT_EQ(r.epoch, kStart);
    EXPECT_EQ(r.seq, 1u);
    EXPECT_EQ(r.at_ms, now);
    EXPECT_TRUE(ovald_link::verify(f.desk_key, now, r).ok());
    EXPECT_EQ(payload_of(r)["msg"], "status");
    EXPECT_EQ(payload_of(r)["open_positions"], 2);
    EXPECT_TRUE(f.link.paired());

    const struct {
        const char* cmd;
        bool applied;
        const char* detail;
    } acks[] = {{"stop_opening", true, "not opening new positions; 1 open position still managed"},
                {"close_all", true, "2 positions closed"},
                {"start", false, "no configured bot to start"}};
    // The status frame used 1, so the loop sends 2, 3 and 4. The reply numbers match these only
    // because every accepted command so far produced exactly one envelope.
    uint64_t seq = 1;
    for (const auto& a : acks) {
        ++seq;
        const std::string cmd = std::string(R"({"cmd":")") + a.cmd + R"(","bot":"all"})";
        auto out = f.link.handle_raw(f.frame(cmd, 9, seq, now), now);
        ASSERT_TRUE(out.ok()) << a.cmd;
        const auto p = payload_of((*out)[0]);
        EXPECT_EQ((*out)[0].seq, seq) << a.cmd;
        EXPECT_EQ(p["msg"], "ack");
        // for_seq names the command being answered, while the envelope's own seq counts what the
        // link has sent.
        EXPECT_EQ(p["for_seq"], seq);
        // A command that had no effect is still answered: start gives applied false, yet
        // handle_raw succeeds.
        EXPECT_EQ(p["applied"], a.applied) << a.cmd;
        EXPECT_EQ(p["at_ms"], now);
        EXPECT_EQ(p["detail"], a.detail);
        EXPECT_TRUE(p.contains("reply"));
    }
    EXPECT_EQ(f.calls.seen,
              (std::vector<std::string>{"status", "stop_opening", "close_all", "start"}));
}

TEST(DeskLink, RejectedFramesChangeNothingAndRunNothing) {
    Fixture f;
    const uint64_t now = kStart + 1'000;
    // Sets the guard to (5, 5). Most bad frames below use (6, 1), which is newer, so they fail for
    // their own reason and not as replays.
    ASSERT_TRUE(f.link.handle_raw(f.frame(R"({"cmd":"status"})", 5, 5, now), now).ok());
    const auto seen = *f.link.last_seen();
    const uint64_t seq = f.link.seq();
    PairingKey other = key_of('o');
    const struct {
        std::string text;
        Kind kind;
    } cases[] = {
        {"not json", Kind::Malformed},
        {R"({"v":2})", Kind::Malformed},
        {f.frame(R"({"cmd":"status"})", 6, 1, now, "desk-other"), Kind::WrongDesk},
        {*ovald_link::envelope_text(
             ovald_link::seal_text(other, kDesk, 6, 1, now, R"({"cmd":"status"})")),
         Kind::BadSignature},
        {f.frame(R"({"cmd":"status"})", 6, 1, now - 90'001), Kind::Stale},
        {f.frame(R"({"cmd":"status"})", 5, 5, now), Kind::Replay},
        {f.frame(R"({"cmd":"launch"})", 6, 1, now), Kind::Malformed},
    };
    // All rows share one link. If a refused (6, 1) frame were remembered, the next (6, 1) frame
    // would report Replay instead of its expected kind.
    for (const auto& c : cases) {
        auto out = f.link.handle_raw(c.text, now);
        ASSERT_FALSE(out.ok()) << c.text;
        EXPECT_EQ(out.error().kind, c.kind) << c.text;
    }
    EXPECT_EQ(f.link.last_seen()->epoch, seen.epoch);
    EXPECT_EQ(f.link.last_seen()->seq, seen.seq);
    // A refused frame uses up no outgoing sequence number.
    EXPECT_EQ(f.link.seq(), seq);
    // The single call is the status command accepted at the start.
    EXPECT_EQ(f.calls.seen.size(), 1u);
}

TEST(DeskLink, UnpairedWindowEndsTheLinkAndPairingKeepsItOpen) {
    {
        Fixture f;
        const uint64_t deadline = kStart + kPairingWindowMs;
        // The deadline itself still counts as inside the window; one millisecond later does not.
        EXPECT_FALSE(f.link.expired(deadline));
        // A bad frame does not pair the link.
        EXPECT_FALSE(f.link.handle_raw("{}", deadline).ok());
        EXPECT_FALSE(f.link.paired());
        auto late =
            f.link.handle_raw(f.frame(R"({"cmd":"status"})", 1, 1, deadline + 1), deadline + 1);
        // The frame is correctly signed and stamped with the current time, so only the closed
        // window can refuse it.
        ASSERT_FALSE(late.ok());
        EXPECT_EQ(late.error().kind, Kind::KeyRevoked);
        EXPECT_TRUE(f.link.revoked());
        EXPECT_TRUE(f.calls.seen.empty());
        // Revoked stays revoked, also at an earlier clock.
        EXPECT_TRUE(f.link.expired(kStart));
    }
    {
        Fixture f;
        // The first accepted frame pairs the link, after which the window no longer applies.
        ASSERT_TRUE(f.link.handle_raw(f.frame(R"({"cmd":"status"})", 1, 1, kStart), kStart).ok());
        const uint64_t much_later = kStart + 10 * kPairingWindowMs;
        EXPECT_FALSE(f.link.expired(much_later));
        EXPECT_TRUE(
            f.link.handle_raw(f.frame(R"({"cmd":"status"})", 1, 2, much_later), much_later).ok());
        f.link.revoke();
        // Sequence 3 is fresh and the time is current, so the refusal comes from revoke alone,
        // which also ends a paired link.
        auto out = f.link.handle_raw(f.frame(R"({"cmd":"status"})", 1, 3, much_later), much_later);
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error().kind, Kind::KeyRevoked);
    }
}

TEST(DeskLink, OwnEnvelopesCountUpWithinTheEpoch) {
    Fixture f;
    // send works before any frame has arrived and starts counting at 1.
    const auto a = f.link.send(kStart + 5, ovald_link::Heartbeat{kStart + 5});
    const auto b = f.link.send(kStart + 6, ovald_link::Heartbeat{kStart + 6});
    EXPECT_EQ(a.seq, 1u);
    EXPECT_EQ(b.seq, 2u);
    EXPECT_EQ(a.epoch, kStart);
    EXPECT_EQ(a.payload, R"({"msg":"heartbeat","at_ms":1700000000005})");
    ovald_link::LastSeen seen;
    EXPECT_TRUE(ovald_link::verify(f.desk_key, kStart, b).ok());
    // Goes before b because the guard accepts only rising pairs: (kStart, 1), then (kStart, 2).
    EXPECT_TRUE(ovald_link::accept(seen, a).ok());
    EXPECT_TRUE(ovald_link::accept(seen, b).ok());
}

}  // namespace
}  // namespace ovald_desk_link
