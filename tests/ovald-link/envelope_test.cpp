/*
 * Pins the signed envelope format down to its bytes and then the rules for opening one. Sealing
 * turns a message into payload text and signs the canonical bytes; opening checks version,
 * signature, time window, payload and replay, in that order. The LastSeen value passed to open is
 * the only state carried between calls, and it moves only when an envelope opens. Most tests share
 * one pattern: seal a good envelope, change one thing, and look at both the error and the guard.
 */
#include "ovald-link/envelope.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "fakes/fake_clock.h"

namespace ovald_link {
namespace {

using Kind = LinkError::Kind;
using vorlo::json::Value;

std::string hex_bytes(std::string_view hex) {
    std::string out;
    // Takes two digits at a time; an odd digit at the end would be dropped silently.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

PairingKey key_of(uint8_t fill) {
    return *PairingKey::from_bytes(std::string(kKeyLen, static_cast<char>(fill)));
}

// A payload with one required member, so a wrong one fails to read.
struct Ping {
    std::string kind;
};
// open<Ping> reads the payload through this function, so a missing or wrongly typed kind makes the
// whole envelope Malformed.
vorlo::Status read_json(const vorlo::json::Ctx& c, const Value& v, Ping& out) {
    return vorlo::json::ObjectReader(c, v, "Ping").req("kind", out.kind).finish();
}

TEST(EnvelopeBytes, CanonicalExampleAndEmptyFields) {
    // A 1F byte stands between neighbouring fields: the version byte, the desk id, three
    // eight-byte numbers, then the payload text. A change in order, width or separator would alter
    // every signature.
    EXPECT_EQ(canonical_bytes(2, "d1", 1, 2, 3, "{}"),
              hex_bytes("021F64311F00000000000000011F00000000000000021F00000000000000031F7B7D"));
    // With both texts empty there remain 1 version byte, 24 bytes of numbers and 5 separators,
    // which makes 30.
    EXPECT_EQ(canonical_bytes(2, "", 0, 0, 0, "").size(), 30u);
    // Big-endian, all eight bytes.
    EXPECT_EQ(canonical_bytes(2, "", 0x0102030405060708, 0, 0, "").substr(3, 8),
              hex_bytes("0102030405060708"));
}

TEST(EnvelopeBytes, SignatureAndPairingStringVectors) {
    const auto zero = key_of(0);
    // A fixed result covers the canonical bytes, the signing and the text encoding together.
    EXPECT_EQ(sign(zero, canonical_bytes(2, "d1", 1, 2, 3, "{}")),
              "IuPapnfWK2Ks5mz9sCnLyTFdEBXjMw6cJqGk1h2XiuM=");
    EXPECT_EQ(zero.to_pairing_string().view(), std::string(43, 'A'));
    std::string counting;
    for (int i = 0; i < 32; ++i) counting.push_back(static_cast<char>(i));
    // The pairing string has no padding, so it is 43 characters long, while a signature over as
    // many bytes keeps its "=" and has 44.
    EXPECT_EQ(PairingKey::from_bytes(counting)->to_pairing_string().view(),
              "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    EXPECT_FALSE(PairingKey::from_bytes(std::string(31, 'x')));
}

TEST(EnvelopeBytes, GeneratedKeysDifferAndUseTheUrlAlphabet) {
    const auto a = PairingKey::generate();
    const auto b = PairingKey::generate();
    EXPECT_EQ(a.bytes().size(), kKeyLen);
    EXPECT_NE(a.bytes(), b.bytes());
    const auto text = a.to_pairing_string();
    ASSERT_EQ(text.size(), 43u);
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char c : text.view())
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
}

TEST(Envelope, SealedOpensOnceThenIsAReplay) {
    vorlo::fakes::FakeClock clock;
    const auto key = key_of(7);
    // The fake clock is not advanced in this test, so the envelope has an age of zero at both
    // openings.
    const uint64_t now = vorlo::wall_ms(clock);
    auto env = seal(key, "desk-a", 1000, 1, now, vorlo::Json{{"kind", "status"}});
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(env->v, 2);
    EXPECT_EQ(env->payload, R"({"kind":"status"})");
    EXPECT_EQ(env->sig.size(), 44u);
    EXPECT_EQ(env->sig.back(), '=');

    LastSeen seen;
    // Opening fills the empty guard with (1000, 1).
    auto got = open<Ping>(key, seen, clock, *env);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->kind, "status");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->epoch, 1000u);
    EXPECT_EQ(seen->seq, 1u);

    // An equal pair is not newer, so the same envelope cannot open twice.
    auto again = open<Ping>(key, seen, clock, *env);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message(), "replay: received (1000, 1), last seen (1000, 1)");
}

TEST(Envelope, FirstEnvelopeOfAPairingMayBeZeroZero) {
    const auto key = key_of(1);
    // An empty guard differs from one holding (0, 0): the empty one accepts any pair, while a
    // stored (0, 0) would turn this envelope into a replay.
    LastSeen seen;
    auto env = seal_text(key, "d", 0, 0, 5, "{}");
    EXPECT_TRUE(open<Value>(key, seen, 5, env).ok());
}

// Each row carries several faults; the earliest step of opening must win,
// and no failure may move the replay guard.
TEST(Envelope, OpenFailuresInTheirOrder) {
    const auto key = key_of(9);
    const uint64_t now = 1'700'000'000'000;
    struct Row {
        const char* name;
        std::function<void(Envelope&)> spoil;
        Kind want;
        std::string text;
    };
    // Signs the changed fields again. A row that aims at a step after the signature check has to
    // call this, or it would stop at BadSignature.
    const auto resign = [&key](Envelope& e) {
        e.sig = sign(key, canonical_bytes(2, e.desk_id, e.epoch, e.seq, e.at_ms, e.payload));
    };
    const std::vector<Row> rows = {
        {"version before signature",
         [](Envelope& e) {
             // Both the version and the signature are wrong here, and the version is reported.
             e.v = 1;
             e.sig = "AAAA";
         },
         Kind::VersionMismatch, "protocol version mismatch: got 1, expected 2"},
        {"signature one char short", [](Envelope& e) { e.sig.pop_back(); }, Kind::BadSignature,
         "signature did not verify"},
        {"signature one byte changed", [](Envelope& e) { e.sig[0] = e.sig[0] == 'A' ? 'B' : 'A'; },
         Kind::BadSignature, "signature did not verify"},
        {"signature before time window",
         [](Envelope& e) {
             // Not signed again on purpose: the time and the payload are bad too, but the
             // signature is checked first.
             e.at_ms -= 200'000;
             e.payload = "[1]";
         },
         Kind::BadSignature, "signature did not verify"},
        {"desk id is signed", [](Envelope& e) { e.desk_id = "other"; }, Kind::BadSignature,
         "signature did not verify"},
        {"time window before payload",
         [&](Envelope& e) {
             // One millisecond past the window, with a payload that is not an object; the time is
             // reported.
             e.at_ms = now - 90'001;
             e.payload = "[1]";
             resign(e);
         },
         Kind::Stale,
         "envelope outside the time window (envelope 1699999909999, now 1700000000000)"},
        {"payload before replay",
         [&](Envelope& e) {
             // Sequence 3 is behind the stored 4 and kind is a number, so this row would also be a
             // replay if the payload were read later.
             e.seq = 3;
             e.payload = R"({"kind":1})";
             resign(e);
         },
         Kind::Malformed, ""},
        {"trailing payload text",
         [&](Envelope& e) {
             // Sequence 9 is new, which leaves the text after the object as the only fault.
             e.seq = 9;
             e.payload = R"({"kind":"x"} x)";
             resign(e);
         },
         Kind::Malformed, ""},
        {"replay",
         [&](Envelope& e) {
             e.seq = 3;
             resign(e);
         },
         Kind::Replay, "replay: received (10, 3), last seen (10, 4)"},
        {"earlier epoch",
         [&](Envelope& e) {
             // The epoch decides first, so a high sequence of 99 does not help an older epoch.
             e.epoch = 9;
             e.seq = 99;
             resign(e);
         },
         Kind::Replay, "replay: received (9, 99), last seen (10, 4)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LastSeen seen = Seen{10, 4};
        // Starts each row from a valid envelope one step above the guard, (10, 5) against (10, 4).
        auto env = seal_text(key, "desk-a", 10, 5, now, R"({"kind":"x"})");
        row.spoil(env);
        auto got = open<Ping>(key, seen, now, env);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().kind, row.want);
        // The rest of a Malformed message depends on the reader, so only its prefix is compared;
        // rfind with position 0 tests for a prefix.
        if (row.want == Kind::Malformed)
            EXPECT_EQ(got.error().message().rfind("bozuk zarf: ", 0), 0u) << got.error().message();
        else
            EXPECT_EQ(got.error().message(), row.text);
        EXPECT_EQ(seen->epoch, 10u);
        EXPECT_EQ(seen->seq, 4u);
    }
}

TEST(Envelope, TimeWindowIsNinetySecondsEachWay) {
    vorlo::fakes::FakeClock clock;
    const auto key = key_of(3);
    const uint64_t now = vorlo::wall_ms(clock);
    struct Row {
        int64_t offset;
        bool opens;
    };
    uint64_t seq = 0;
    for (const Row row :
         {Row{-90'000, true}, Row{90'000, true}, Row{-90'001, false}, Row{90'001, false}}) {
        SCOPED_TRACE(row.offset);
        LastSeen seen;
        // A negative offset turns into a large unsigned number, and the sum wraps round to the
        // intended earlier time.
        auto env = seal_text(key, "d", 1, ++seq, now + row.offset, "{}");
        auto got = open<Value>(key, seen, clock, env);
        EXPECT_EQ(got.ok(), row.opens);
        if (!row.opens) {
            EXPECT_EQ(got.error().kind, Kind::Stale);
            EXPECT_EQ(got.error().at_ms, now + row.offset);
            EXPECT_EQ(got.error().now_ms, now);
        }
    }
    // The same envelope ages out as the clock moves on.
    LastSeen seen;
    auto env = seal_text(key, "d", 2, 1, now, "{}");
    clock.advance(90'001);
    // The age is now 90,001 ms, one more than the window allows.
    EXPECT_EQ(open<Value>(key, seen, clock, env).error().kind, Kind::Stale);
    // Far-off times on either side do not wrap around.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // A plain subtraction would give 1 or, read as signed, -1, which looks like one millisecond
    // apart.
    EXPECT_EQ(open<Value>(key, seen, 0, seal_text(key, "d", 3, 1, kMax, "{}")).error().kind,
              Kind::Stale);
    EXPECT_EQ(open<Value>(key, seen, kMax, seal_text(key, "d", 3, 1, 0, "{}")).error().kind,
              Kind::Stale);
    // None of the stale envelopes above reached the guard.
    EXPECT_FALSE(seen);
}

TEST(Envelope, ReplayGuardOrdersByEpochThenSeq) {
    const auto key = key_of(4);
    LastSeen seen = Seen{4, 900};
    // The sequence falls from 900 to 1, which is fine because the epoch rose from 4 to 5.
    EXPECT_TRUE(open<Value>(key, seen, 0, seal_text(key, "d", 5, 1, 0, "{}")).ok());
    auto back = open<Value>(key, seen, 0, seal_text(key, "d", 4, 901, 0, "{}"));
    ASSERT_FALSE(back.ok());
    EXPECT_EQ(back.error().kind, Kind::Replay);
    EXPECT_TRUE(open<Value>(key, seen, 0, seal_text(key, "d", 5, 2, 0, "{}")).ok());
}

TEST(Envelope, BadPayloadLeavesThePairFree) {
    const auto key = key_of(5);
    LastSeen seen;
    EXPECT_EQ(open<Ping>(key, seen, 0, seal_text(key, "d", 1, 1, 0, "[]")).error().kind,
              Kind::Malformed);
    EXPECT_FALSE(seen);
    // The pair (1, 1) opens now although it was sent before, because the bad payload never used it
    // up.
    EXPECT_TRUE(open<Ping>(key, seen, 0, seal_text(key, "d", 1, 1, 0, R"({"kind":"k"})")).ok());
}

TEST(Envelope, KeyOfAnotherPairingFails) {
    LastSeen seen;
    auto env = seal_text(key_of(1), "d", 1, 1, 0, "{}");
    EXPECT_EQ(open<Value>(key_of(2), seen, 0, env).error().kind, Kind::BadSignature);
}

TEST(EnvelopeText, WritesCompactInFieldOrderAndReadsBack) {
    const auto env = seal_text(key_of(0), "d1", 1, 2, 3, "{}");
    auto text = envelope_text(env);
    ASSERT_TRUE(text.ok());
    // The payload travels as a string inside the envelope, so the receiver verifies the exact text
    // that was signed and need not write the JSON again.
    EXPECT_EQ(*text, R"({"v":2,"desk_id":"d1","epoch":1,"seq":2,"at_ms":3,"payload":"{}",)"
                     R"("sig":"IuPapnfWK2Ks5mz9sCnLyTFdEBXjMw6cJqGk1h2XiuM="})");
    auto back = read_envelope(*text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    LastSeen seen;
    EXPECT_TRUE(open<Value>(key_of(0), seen, 3, *back).ok());
}

TEST(EnvelopeText, FramesThatAreNotEnvelopes) {
    // Leaves out only v, so each row can supply a missing, doubled or oversized version in front
    // of it.
    const std::string tail =
        R"("desk_id":"d","epoch":1,"seq":2,"at_ms":3,"payload":"{}","sig":"x")";
    struct Row {
        std::string text;
        std::string has;
    };
    const std::vector<Row> rows = {
        {"{" + tail + "}", "missing field `v`"},
        {R"({"v":2,"v":2,)" + tail + "}", "duplicate field `v`"},
        {R"({"v":256,)" + tail + "}", ""},
        {R"({"v":2,"desk_id":"d","epoch":-1,"seq":2,"at_ms":3,"payload":"{}","sig":"x"})", ""},
        {R"({"v":2,"desk_id":"d","epoch":1.5,"seq":2,"at_ms":3,"payload":"{}","sig":"x"})", ""},
        {R"({"v":2,)" + tail + "} x", ""},
        {"[1]", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        auto got = read_envelope(row.text);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().kind, Kind::Malformed);
        // An empty has means that only the prefix is required, since the wording of those errors
        // is left open.
        EXPECT_NE(got.error().message().find("bozuk zarf: " + row.has), std::string::npos)
            << got.error().message();
    }
    // Unknown members are skipped.
    EXPECT_TRUE(read_envelope(R"({"v":2,"extra":[1],)" + tail + "}").ok());
}

TEST(EnvelopeText, UnwritableMessageIsMalformed) {
    // The byte FF never occurs in valid UTF-8, so the message cannot be written as JSON; seal
    // reports that as an error value.
    auto env = seal(key_of(0), "d", 1, 1, 0, vorlo::Json("\xFF"));
    ASSERT_FALSE(env.ok());
    EXPECT_EQ(env.error().kind, Kind::Malformed);
}

TEST(LinkErrorText, EndpointVariants) {
    EXPECT_EQ(LinkError::of(Kind::WrongDesk).message(), "envelope is for another desk");
    EXPECT_EQ(LinkError::of(Kind::KeyRevoked).message(), "pairing key revoked");
    EXPECT_EQ(LinkError::of(Kind::BadPairingString).message(), "invalid pairing string");
}

}  // namespace
}  // namespace ovald_link
