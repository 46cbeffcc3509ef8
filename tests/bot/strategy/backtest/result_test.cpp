/*
 * Builds one backtest result twice, as JSON text and as a filled struct, and checks that writing
 * and reading agree on it. The literals and the builder functions describe the same run, so a
 * change to one needs the same change in the other. Most tests take the struct, alter a few fields
 * and look for pieces of the written text; the reader tests go the other way and feed edited
 * copies of the text. Error messages are part of the contract and are compared word for word.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "bot/strategy/backtest/result.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy;
using namespace vorlo::bot::strategy::backtest;
using namespace vorlo::bot::strategy::testing;

namespace {

// Whole amounts carry a decimal point (100.0) while counts and times do not (4). A number written
// in the other form breaks the byte comparison even though its value is equal.
const std::string kClosedRow =
    R"({"seq":1,"openedAt":1700000000000,"closedAt":1700003599999,"exit":"tp",)"
    R"("anchorPrice":100.0,"avgEntry":98.5,"soFilled":2,"gridClosingFills":null,"fills":4,)"
    R"("feesQuote":0.25,"fundingQuote":0.0,"pnlQuote":5.5,"pnlPctBudget":0.55,)"
    R"("maxAdversePct":-1.5,"openAtEnd":false})";
const std::string kOpenRow =
    R"({"seq":2,"openedAt":1700003600000,"closedAt":1700007199999,"exit":"end",)"
    R"("anchorPrice":104.0,"avgEntry":104.0,"soFilled":0,"gridClosingFills":null,"fills":1,)"
    R"("feesQuote":0.05,"fundingQuote":0.01,"pnlQuote":-1.0,"pnlPctBudget":-0.1,)"
    R"("maxAdversePct":-0.2,"openAtEnd":true})";
// A DCA run of two hours: one take profit, one cycle still open at the end.
const std::string kDcaResult =
    R"({"budget":1000.0,"bars":120,"firstBarMs":1700000000000,"lastBarMs":1700007199999,)"
    R"("closedCycles":1,"wins":1,"losses":0,"closedPnlQuote":5.5,"openAtEnd":)" +
    kOpenRow +
    R"(,"openAtEndPnlQuote":-1.0,"totalPnlQuote":4.5,"totalPnlPct":0.45,)"
    R"("maxDrawdownQuote":-15.0,"maxDrawdownPct":-1.5,"longestUnderwaterMs":1800000,)"
    R"("deepestSo":2,"gridClosingFills":null,"totalFills":5,"liquidations":0,"feesQuote":0.3,)"
    R"("fundingQuote":0.01,"worstAdversePct":-1.5,"longestCycleMs":3599999,"exits":{"tp":1},)"
    R"("endState":"inCycle","deadReason":null,"pausedAfterStopAt":null,"notes":{"cooldown":3},)"
    R"("utilisationInPosition":0.4,"utilisationCommitted":0.6,"equity":[{"ts":1700000059999,)"
    R"("equity":1000.0},{"ts":1700007199999,"equity":1004.5}],"cycles":[)" +
    kClosedRow + "," + kOpenRow + R"(],"cyclesTruncated":false})";

// Leaves funding_quote, grid_closing_fills and open_at_end unset. The comparison with the literal
// therefore also pins their defaults, which are written as 0.0, null and false.
BacktestCycle closed_row() {
    BacktestCycle c;
    c.seq = 1;
    c.opened_at = 1700000000000;
    c.closed_at = 1700003599999;
    c.exit = model::ExitReason::Tp;
    c.anchor_price = 100;
    c.avg_entry = 98.5;
    c.so_filled = 2;
    c.fills = 4;
    c.fees_quote = 0.25;
    c.pnl_quote = 5.5;
    c.pnl_pct_budget = 0.55;
    c.max_adverse_pct = -1.5;
    return c;
}

// The figures fit together as in a real run: 5.5 closed and -1 open make 4.5, which is 0.45 % of
// the budget of 1000; fees 0.25 + 0.05 make 0.3, and fills 4 + 1 make 5. Losses, liquidations, the
// dead reason and the truncation flag stay at their defaults.
BacktestResult dca_result() {
    BacktestCycle open;
    open.seq = 2;
    open.opened_at = 1700003600000;
    open.closed_at = 1700007199999;
    open.exit = model::ExitReason::End;
    open.anchor_price = 104;
    open.avg_entry = 104;
    open.so_filled = 0;
    open.fills = 1;
    open.fees_quote = 0.05;
    open.funding_quote = 0.01;
    open.pnl_quote = -1;
    open.pnl_pct_budget = -0.1;
    open.max_adverse_pct = -0.2;
    open.open_at_end = true;

    BacktestResult r;
    r.budget = 1000;
    r.bars = 120;
    r.first_bar_ms = 1700000000000;
    r.last_bar_ms = 1700007199999;
    r.closed_cycles = 1;
    r.wins = 1;
    r.closed_pnl_quote = 5.5;
    // The open cycle appears twice in a result, here and as the last row of cycles. Both come from
    // one object so that they cannot differ.
    r.open_at_end = open;
    r.open_at_end_pnl_quote = -1;
    r.total_pnl_quote = 4.5;
    r.total_pnl_pct = 0.45;
    r.max_drawdown_quote = -15;
    r.max_drawdown_pct = -1.5;
    r.longest_underwater_ms = 1800000;
    r.deepest_so = 2;
    r.total_fills = 5;
    r.fees_quote = 0.3;
    r.funding_quote = 0.01;
    r.worst_adverse_pct = -1.5;
    r.longest_cycle_ms = 3599999;
    r.exits = {{"tp", 1}};
    r.end_state = model::BotRunState::InCycle;
    r.notes = {{"cooldown", 3}};
    r.utilisation_in_position = 0.4;
    r.utilisation_committed = 0.6;
    r.equity = {{1700000059999, 1000}, {1700007199999, 1004.5}};
    r.cycles = {closed_row(), open};
    return r;
}

// The DCA text with one key's value replaced, or the key removed when
// `value` is empty.
std::string with(const std::string& key, const std::string& value) {
    // Works on the parsed object, so the output is fit for feeding the reader but not for
    // comparing bytes with the literal.
    Json j = Json::parse(kDcaResult);
    if (value.empty())
        j.erase(key);
    else
        j[key] = Json::parse(value);
    // A key that the text does not have yet is added, which is how the unknown key "later" gets
    // in.
    return j.dump();
}

}  // namespace

TEST(BacktestResultRecord, DcaLiteralBothWays) {
    const auto r = dca_result();
    // Comparing the whole text fixes key order, key spelling and number format at once. The read
    // below compares values, so it would not notice a changed order.
    EXPECT_EQ(compact(r), kDcaResult);
    EXPECT_EQ(read_ok<BacktestResult>(kDcaResult), r);
    EXPECT_EQ(round_trip(r), r);
}

// Turns the DCA run into the grid shape: so_filled and deepest_so become none and
// grid_closing_fills takes a value, in the row as well as in the totals. The searched pieces span
// neighbouring keys, so they pin the order too.
TEST(BacktestResultRecord, GridRunWithoutOpenCycle) {
    auto r = dca_result();
    r.open_at_end.reset();
    r.open_at_end_pnl_quote = 0;
    r.deepest_so.reset();
    r.grid_closing_fills = 7;
    r.cycles = {closed_row()};
    r.cycles[0].so_filled.reset();
    r.cycles[0].grid_closing_fills = 7;
    r.cycles[0].exit = model::ExitReason::GridTp;
    r.end_state = model::BotRunState::Dead;
    r.dead_reason = model::ExitReason::Liq;
    r.paused_after_stop_at = 1700000000001;
    const std::string text = compact(r);
    EXPECT_NE(text.find(R"("openAtEnd":null,"openAtEndPnlQuote":0.0,)"), std::string::npos);
    EXPECT_NE(text.find(R"("deepestSo":null,"gridClosingFills":7,)"), std::string::npos);
    EXPECT_NE(text.find(R"("exit":"gridTp","anchorPrice":100.0,"avgEntry":98.5,)"
                        R"("soFilled":null,"gridClosingFills":7,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"("deadReason":"liq","pausedAfterStopAt":1700000000001,)"),
              std::string::npos);
    // The name openAtEnd is used at two levels: in the result it holds a row or null, in a row a
    // boolean. With the open row gone, no true may be left anywhere.
    EXPECT_EQ(text.find(R"("openAtEnd":true)"), std::string::npos);
    EXPECT_EQ(round_trip(r), r);
}

TEST(BacktestResultRecord, CountMapsInByteOrder) {
    auto r = dca_result();
    r.exits.clear();
    // The first key inserted is "tp", yet "end" has to come first in the text. Counting starts
    // from the zero that the map gives a new key, so three "tp" make 3.
    for (const char* e : {"tp", "end", "tp", "tp"}) ++r.exits[e];
    EXPECT_NE(compact(r).find(R"("exits":{"end":1,"tp":3},)"), std::string::npos);
}

// JSON has no form for NaN or infinity, so both become null and the text stays parseable. The
// price is that such a result cannot be read back.
TEST(BacktestResultRecord, NonFiniteWritesNull) {
    auto r = dca_result();
    r.total_pnl_pct = std::numeric_limits<double>::quiet_NaN();
    r.equity[0].equity = std::numeric_limits<double>::infinity();
    const std::string text = compact(r);
    EXPECT_NE(text.find(R"("totalPnlPct":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"({"ts":1700000059999,"equity":null})"), std::string::npos);
    // A required number written as null does not read back.
    EXPECT_NE(text_error<BacktestResult>(text), "<ok>");
}

TEST(BacktestResultRecord, DefaultsAndUnknownKeys) {
    // The literal holds -1.5 and 3599999 for these two keys, so the zeros below can come only from
    // the default for an absent key.
    auto r = read_ok<BacktestResult>(with("worstAdversePct", ""));
    EXPECT_EQ(r.worst_adverse_pct, 0);
    r = read_ok<BacktestResult>(with("longestCycleMs", ""));
    EXPECT_EQ(r.longest_cycle_ms, 0);
    // An unknown key, even with nested content, is skipped and leaves the other fields as they
    // were.
    EXPECT_EQ(read_ok<BacktestResult>(with("later", R"({"x":[1]})")), dca_result());
    // A row without the optional keys reads them as none.
    auto row = read_ok<BacktestCycle>(
        R"({"seq":1,"openedAt":1,"closedAt":2,"exit":"sl","anchorPrice":1.0,"fills":1,)"
        R"("feesQuote":0,"fundingQuote":0,"pnlQuote":0,"pnlPctBudget":0,"maxAdversePct":0,)"
        R"("openAtEnd":false})");
    // Here the keys are absent altogether, whereas the rows above write them as null; both forms
    // read as none.
    EXPECT_FALSE(row.avg_entry);
    EXPECT_FALSE(row.so_filled);
    EXPECT_FALSE(row.grid_closing_fills);
}

TEST(BacktestResultRecord, ReaderFaults) {
    std::string twice = kDcaResult;
    // Position 1 is just after the opening brace, so "bars" now occurs twice. The helper cannot
    // produce this, because a parsed object holds one value for each key.
    twice.insert(1, R"("bars":3,)");
    // The integer cases sit just past the limits: 4294967296 is 2^32, one more than a u32 holds,
    // and 256 is one more than a u8 holds. An integer out of range is an invalid value, while a
    // fraction, a string or null is an invalid type. In the case with a lone "ts", the missing
    // `equity` is the number inside the sample, not the list of the same name.
    const std::pair<std::string, std::string> cases[] = {
        {with("budget", ""), "missing field `budget`"},
        {with("cyclesTruncated", ""), "missing field `cyclesTruncated`"},
        {twice, "duplicate field `bars`"},
        {with("bars", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {with("bars", "-1"), "invalid value: integer `-1`, expected u32"},
        {with("deepestSo", "256"), "invalid value: integer `256`, expected u8"},
        {with("bars", "1.5"), "invalid type: floating point `1.5`, expected u32"},
        {with("budget", "null"), "invalid type: null, expected f64"},
        {with("budget", R"("1000")"), R"(invalid type: string "1000", expected f64)"},
        {with("cyclesTruncated", "0"), "invalid type: integer `0`, expected a boolean"},
        {with("openAtEnd", "[]"), "invalid type: sequence, expected struct BacktestCycle"},
        {with("equity", R"([{"ts":1}])"), "missing field `equity`"},
        {with("equity", "[5]"), "invalid type: integer `5`, expected struct EquitySample"},
        {with("cycles", R"([{"seq":1}])"), "missing field `openedAt`"},
        {with("exits", R"({"tp":-1})"), "invalid value: integer `-1`, expected u32"},
        {"[]", "invalid type: sequence, expected struct BacktestResult"},
    };
    for (const auto& [text, msg] : cases) EXPECT_EQ(doc_error<BacktestResult>(text), msg) << text;
    // A row must have its exit. The text also leaves out avgEntry, soFilled and gridClosingFills,
    // but those are optional and do not show up in the message.
    EXPECT_EQ(doc_error<BacktestCycle>(
                  R"({"seq":1,"openedAt":1,"closedAt":2,"anchorPrice":1.0,"fills":1,)"
                  R"("feesQuote":0,"fundingQuote":0,"pnlQuote":0,"pnlPctBudget":0,)"
                  R"("maxAdversePct":0,"openAtEnd":false})"),
              "missing field `exit`");
}
