/*
 * Pins the exact JSON of the small strategy records: notes, stop pauses, utilisation and the map
 * of pending closes. Each record is written with compact and compared with a literal, so key order
 * and number form count as much as the values. Reading is tested through read_ok for accepted
 * input and doc_error for the exact message. The pending closes have their own pair of functions,
 * whose reader reports failure without a message.
 */
#include <gtest/gtest.h>

#include "bot/strategy/model/notes.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::model;
using namespace vorlo::bot::strategy::testing;

TEST(StrategyNotes, NoteLiteral) {
    StrategyNote n{1700000000000, "sb_abc", "BTCUSDT", "cooldown", "15"};
    EXPECT_EQ(compact(n),
              R"({"atMs":1700000000000,"botId":"sb_abc","symbol":"BTCUSDT","key":"cooldown",)"
              R"("detail":"15"})");
    // An absent detail is written as null; the key stays.
    n.detail.reset();
    EXPECT_EQ(compact(n),
              R"({"atMs":1700000000000,"botId":"sb_abc","symbol":"BTCUSDT","key":"cooldown",)"
              R"("detail":null})");
}

TEST(StrategyNotes, StopPauseForms) {
    StopPause p{1700000059999, ExitReason::Stop, 3, 95.5, -12.25};
    const std::string text =
        R"({"atMs":1700000059999,"exit":"stop","seq":3,"price":95.5,"pnlQuote":-12.25})";
    EXPECT_EQ(compact(p), text);
    EXPECT_EQ(read_ok<StopPause>(text), p);
    // Keys may come in any order and the unknown x is skipped. The missing price and pnlQuote read
    // as absent, then come out as explicit nulls.
    auto bare = read_ok<StopPause>(R"({"seq":3,"exit":"sl","atMs":1,"x":0})");
    EXPECT_FALSE(bare.price);
    EXPECT_FALSE(bare.pnl_quote);
    EXPECT_EQ(compact(bare), R"({"atMs":1,"exit":"sl","seq":3,"price":null,"pnlQuote":null})");
    // The array form takes values by position, in the order the object is written, and null holds
    // the place of an absent price.
    EXPECT_EQ(read_ok<StopPause>(R"([1,"sl",3,null,2])").pnl_quote, 2.0);
    // Variant names are case-sensitive: ddStop fails although ddstop exists. The repeated atMs is
    // reported before the missing exit and seq, because it is met while the members are still
    // being read.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"atMs":1,"exit":"sl"})", "missing field `seq`"},
        {R"({"atMs":1,"exit":"ddStop","seq":1})",
         "unknown variant `ddStop`, expected one of `tp`, `trail`, `sl`, `liq`, `stop`, "
         "`gridTp`, `timeout`, `ddstop`, `portfolioDd`, `dailyStop`, `remoteKill`, `manual`, "
         "`keyResetBookClose`, `end`, `sizeDown`"},
        {R"({"atMs":1,"atMs":1})", "duplicate field `atMs`"},
        {R"([1,"sl",3,null])", "invalid length 4, expected struct StopPause with 5 elements"},
        {R"({"atMs":1,"exit":5,"seq":1})", "invalid type: integer `5`, expected string or map"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<StopPause>(input), message) << input;
}

TEST(StrategyNotes, UtilisationForms) {
    Utilisation u{1234.5, 60000, 120};
    // Real fields given whole numbers are written with a trailing .0, so 120 becomes 120.0.
    EXPECT_EQ(compact(u), R"({"marginBars":1234.5,"commitBars":60000.0,"bars":120.0})");
    EXPECT_EQ(round_trip(u), u);
    EXPECT_EQ(read_ok<Utilisation>("[1,2,3]"), (Utilisation{1, 2, 3}));
    EXPECT_EQ(doc_error<Utilisation>(R"({"marginBars":1,"commitBars":2})"), "missing field `bars`");
    EXPECT_EQ(doc_error<Utilisation>("[1,2]"),
              "invalid length 2, expected struct Utilisation with 3 elements");
}

TEST(StrategyNotes, PendingCloseMap) {
    EXPECT_EQ(pending_closes_text({}), "{}");
    auto empty = read_pending_closes("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    PendingCloses m{
        {"sb_b", ExitReason::Tp}, {"sb_B", ExitReason::Manual}, {"sb_a", ExitReason::PortfolioDd}};
    // Keys come out in byte order, not insertion order: upper case sorts first, so sb_B precedes
    // sb_a.
    EXPECT_EQ(pending_closes_text(m), R"({"sb_B":"manual","sb_a":"portfolioDd","sb_b":"tp"})");
    // A trailing newline does not stop the text from being read back.
    auto back = read_pending_closes(pending_closes_text(m) + "\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, m);
    // One unknown reason refuses the whole map, including its valid entry a. Text after the
    // closing brace and an array in place of the object are refused as well.
    EXPECT_FALSE(read_pending_closes(R"({"a":"manual","b":"nope"})"));
    EXPECT_FALSE(read_pending_closes(R"({"a":"manual"}x)"));
    EXPECT_FALSE(read_pending_closes(R"(["manual"])"));
}
