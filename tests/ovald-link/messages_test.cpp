/*
 * Checks the JSON form of what the two sides say to each other: commands read from text, and
 * replies, status reports and heartbeats written to it. Commands are tried alone and inside an
 * envelope, where a read failure surfaces as Malformed. Outgoing text is compared whole, so member
 * order and number format are part of what these tests fix.
 */
#include "ovald-link/messages.h"

#include <gtest/gtest.h>

#include "ovald-link/envelope.h"

namespace ovald_link {
namespace {

using Kind = Command::Kind;

TEST(DeskCommand, ReadsWithTheTagAnywhere) {
    struct Row {
        const char* text;
        Kind cmd;
        BotSelector bot;
    };
    // Members may come in any order, so bot can be read before the command that decides whether it
    // is needed. For status the bot member is ignored: "grid" is no known selector, yet the row
    // reads and bot stays All.
    for (const Row& row : {
             Row{R"({"cmd":"status","extra":1})", Kind::Status, BotSelector::All},
             Row{R"({"cmd":"status","bot":"grid"})", Kind::Status, BotSelector::All},
             Row{R"({"bot":"spot","cmd":"close_all"})", Kind::CloseAll, BotSelector::Spot},
             Row{R"({"cmd":"stop_opening","bot":"all","x":[]})", Kind::StopOpening,
                 BotSelector::All},
             Row{R"({"cmd":"start","bot":"pump"})", Kind::Start, BotSelector::Pump},
             Row{R"({"cmd":"start","bot":"futures"})", Kind::Start, BotSelector::Futures},
         }) {
        SCOPED_TRACE(row.text);
        auto got = vorlo::json::read_text<Command>(row.text);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(got->cmd, row.cmd);
        EXPECT_EQ(got->bot, row.bot);
    }
}

TEST(DeskCommand, RefusedCommands) {
    struct Row {
        const char* text;
        const char* has;
    };
    // The same "grid" is refused here because stop_opening needs a bot. A repeated member is an
    // error even when both values are valid.
    for (const Row& row : {
             Row{R"({"cmd":"stop_opening"})", "missing field `bot`"},
             Row{R"({"bot":"all"})", "missing field `cmd`"},
             Row{R"({"cmd":"stop_opening","bot":"grid"})", "unknown variant `grid`"},
             Row{R"({"cmd":"reboot"})", "unknown variant `reboot`"},
             Row{R"({"cmd":"close_all","bot":"all","bot":"spot"})", "duplicate field `bot`"},
             Row{R"({"cmd":5})", ""},
         }) {
        SCOPED_TRACE(row.text);
        auto got = vorlo::json::read_text<Command>(row.text);
        ASSERT_FALSE(got.ok());
        // Searching for an empty text always succeeds, so the row with a number as cmd checks only
        // that reading failed.
        EXPECT_NE(got.error().find(row.has), std::string::npos) << got.error();
    }
}

TEST(DeskCommand, BadCommandInAnEnvelopeIsMalformed) {
    auto key = *PairingKey::from_bytes(std::string(kKeyLen, '\0'));
    LastSeen seen;
    // The signature and time are good, and the missing bot is the only fault.
    auto got = open<Command>(key, seen, 0, seal_text(key, "d", 1, 1, 0, R"({"cmd":"start"})"));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind, LinkError::Kind::Malformed);
}

TEST(AckReplyText, WrittenFormsAndEnglish) {
    struct Row {
        AckReply reply;
        const char* json;
        const char* english;
    };
    // closed picks its code from the pending count: (3, 0) gives closed, while (1, 2) gives
    // closed_partial with both numbers. The English text uses the singular for exactly 1 and
    // counts a missing number as 0. A started reply keeps its counts in the JSON but names just
    // the bots in English, and an unknown code is its own text.
    const std::vector<Row> rows = {
        {AckReply::closed(3, 0), R"({"code":"closed","closed":3})", "3 positions closed"},
        {AckReply::closed(1, 2), R"({"code":"closed_partial","closed":1,"pending":2})",
         "1 position closed, 2 could not be priced and will close next round"},
        {AckReply::stopped(1), R"({"code":"stopped","open":1})",
         "not opening new positions; 1 open position still managed"},
        {AckReply::stopped(0), R"({"code":"stopped","open":0})",
         "not opening new positions; 0 open positions still managed"},
        {AckReply::make("closed"), R"({"code":"closed"})", "0 positions closed"},
        {AckReply{"started", {{"futures", 1}, {"pump", 1}, {"spot", 2}}},
         R"({"code":"started","futures":1,"pump":1,"spot":2})", "started: futures, pump"},
        {AckReply::make("start_failed"), R"({"code":"start_failed"})",
         "the bot could not be started"},
        {AckReply::make("nothing_to_start"), R"({"code":"nothing_to_start"})",
         "no configured bot to start"},
        {AckReply::make("kill_switch_tripped"), R"({"code":"kill_switch_tripped"})",
         "daily loss stop is active; cannot start until the next UTC day"},
        {AckReply::make("pump_needs_ambitious"), R"({"code":"pump_needs_ambitious"})",
         "the pump bot runs only on the ambitious level"},
        {AckReply::make("busy"), R"({"code":"busy"})", "busy"},
        {AckReply::make(""), R"({"code":""})", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(vorlo::Json(row.reply).dump(), row.json);
        EXPECT_EQ(row.reply.english(), row.english);
    }
}

TEST(DeskMessageText, CompactWithTheTagFirst) {
    // The msg tag comes first, followed by the members of the wrapped type at the same level.
    EXPECT_EQ(vorlo::Json(DeskMessage{Heartbeat{5}}).dump(), R"({"msg":"heartbeat","at_ms":5})");

    // Values are given by position, so reordering the fields of DeskStatus would change their
    // meaning here, and where the types match it would still compile.
    DeskStatus st{{"futures", "dca"}, 2, 1.5, {{"cooldown", 3}}, 40.0, 1.7, true};
    // A whole number held as a double keeps its decimal, so 40.0 is not written as 40.
    EXPECT_EQ(
        vorlo::Json(DeskMessage{StatusReport{st}}).dump(),
        R"({"msg":"status","bots_running":["futures","dca"],"open_positions":2,"today_net_pct":1.5,)"
        R"("skips_today":[{"reason":"cooldown","count":3}],"exposure_pct":40.0,"effective_bets":1.7,)"
        R"("kill_switch_tripped":true})");

    const auto reply = AckReply::stopped(2);
    // The ack carries the reply twice: as English in detail and as code with numbers in reply. The
    // caller passes both, so they agree only if detail is built from the same reply.
    EXPECT_EQ(vorlo::Json(DeskMessage{Ack{7, true, 9, reply.english(), reply}}).dump(),
              R"({"msg":"ack","for_seq":7,"applied":true,"at_ms":9,)"
              R"("detail":"not opening new positions; 2 open positions still managed",)"
              R"("reply":{"code":"stopped","open":2}})");
    // Without a reply the member is left out entirely and not written as null.
    EXPECT_EQ(vorlo::Json(DeskMessage{Ack{7, false, 9, "x", std::nullopt}}).dump(),
              R"({"msg":"ack","for_seq":7,"applied":false,"at_ms":9,"detail":"x"})");
}

TEST(DeskMessageText, SealsIntoAnEnvelope) {
    auto key = *PairingKey::from_bytes(std::string(kKeyLen, '\1'));
    // seal accepts the typed message directly, and its payload is the same compact text that dump
    // gives for a heartbeat.
    auto env = seal(key, "d", 1, 1, 5, DeskMessage{Heartbeat{5}});
    ASSERT_TRUE(env.ok());
    EXPECT_EQ(env->payload, R"({"msg":"heartbeat","at_ms":5})");
}

}  // namespace
}  // namespace ovald_link
