/*
 * Pins how the bot's enums and its management plan are read from JSON and written back, down to
 * the exact error texts. Inputs take two routes: straight from text, where an error ends in a line
 * and column, and from an already parsed document, where it carries no position and can be worded
 * differently. The test helpers read_ok, compact and round_trip do the reading and writing, and
 * the last test takes a kind through a command's arguments. The tests share no state.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "bot/model/enums.h"
#include "model_test_util.h"
#include "platform/command/registry.h"
#include "signal/terms.h"

using namespace vorlo;
using namespace vorlo::bot::model;
using namespace vorlo::signal;
using namespace vorlo::bot::model::testing;

namespace {

// The names must come in the order of the enum's values: the text at place i has to read as the
// value numbered i, so "4h", third in the PineTimeframe list, must be 2. Reordering either the
// enum or the list fails here. A value that the list leaves out is not looked at, so a new one
// needs its text added below.
template <class E, size_t N>
void expect_all_texts(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; i < N; ++i) {
        std::string quoted = "\"" + std::string(names[i]) + "\"";
        E v = read_ok<E>(quoted);
        EXPECT_EQ(static_cast<size_t>(v), i) << names[i];
        EXPECT_EQ(compact(v), quoted);
        EXPECT_EQ(round_trip(v), v);
    }
}

}  // namespace

TEST(BotModelEnums, TextsReadAndWriteInTableOrder) {
    std::vector<std::string> kinds;
    // kAll yields bare values, so each is wrapped in BotKind before it is written.
    for (auto k : BotKind::kAll) kinds.push_back(compact(BotKind(k)));
    EXPECT_EQ(kinds, (std::vector<std::string>{"\"futures\"", "\"spot\"", "\"pump\"",
                                               "\"tradingview\"", "\"pine\""}));
    for (auto k : BotKind::kAll) EXPECT_EQ(round_trip(BotKind(k)), k);
    // The index counts from 0 in table order, which makes the fourth text 3.
    EXPECT_EQ(read_ok<BotKind>("\"tradingview\"").index(), 3u);
    Json j;
    j["kind"] = BotKind::Pine;  // the bare value, too, is written as its text
    EXPECT_EQ(j.dump(), R"({"kind":"pine"})");
    expect_all_texts<TradeMode>(std::array<std::string_view, 2>{"paper", "live"});
    expect_all_texts<SizingMode>(std::array<std::string_view, 2>{"fixed", "risk"});
    expect_all_texts<PineTimeframe>(std::array<std::string_view, 4>{"15m", "1h", "4h", "1d"});
    expect_all_texts<PineAction>(std::array<std::string_view, 4>{"buy", "sell", "close", "ignore"});
    expect_all_texts<Direction>(std::array<std::string_view, 2>{"long", "short"});
}

// A map with a single key is a second spelling of a variant, and its value must be null; `true` in
// that place is refused in the table below.
TEST(BotModelEnums, ObjectFormWithNullValueIsRead) {
    EXPECT_EQ(read_ok<TradeMode>(R"({"live": null})"), TradeMode::Live);
    EXPECT_EQ(read_ok<Direction>(R"({"short":null})"), Direction::Short);
}

// One refused input with the message it gives on each route, since the two routes can differ in
// wording as well as in position.
struct BadEnum {
    std::string input;
    std::string from_text;
    std::string from_doc;
};

TEST(BotModelEnums, RefusalsCarryTheReaderMessages) {
    const std::string kinds = "one of `futures`, `spot`, `pump`, `tradingview`, `pine`";
    // The column is where the reader stood when it gave up. `"TradingView"` is 11 letters and two
    // quotes, so the error comes at column 13, on the closing quote. In the two-key map it is
    // column 28, the closing brace, because a second key is noticed only after the first entry has
    // been read.
    const BadEnum cases[] = {
        {R"("TradingView")",
         "unknown variant `TradingView`, expected " + kinds + " at line 1 column 13",
         "unknown variant `TradingView`, expected " + kinds},
        {R"(" pine")", "unknown variant ` pine`, expected " + kinds + " at line 1 column 7",
         "unknown variant ` pine`, expected " + kinds},
        {"5", "expected value at line 1 column 1",
         "invalid type: integer `5`, expected string or map"},
        {"true", "expected value at line 1 column 4",
         "invalid type: boolean `true`, expected string or map"},
        {"null", "expected value at line 1 column 4", "invalid type: null, expected string or map"},
        {"[\"pine\"]", "expected value at line 1 column 8",
         "invalid type: sequence, expected string or map"},
        {"{}", "expected value at line 1 column 2",
         "invalid value: map, expected map with a single key"},
        {R"({"pine": null, "spot": null})", "expected value at line 1 column 28",
         "invalid value: map, expected map with a single key"},
        {R"({"pine": true})", "invalid type: boolean `true`, expected unit at line 1 column 13",
         "invalid type: boolean `true`, expected unit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_error<BotKind>(c.input), c.from_text) << c.input;
        EXPECT_EQ(doc_error<BotKind>(c.input), c.from_doc) << c.input;
    }
    EXPECT_EQ(text_error<TradeMode>("\"LIVE\""),
              "unknown variant `LIVE`, expected `paper` or `live` at line 1 column 6");
    EXPECT_EQ(doc_error<Direction>("\"LONG\""),
              "unknown variant `LONG`, expected `long` or `short`");
    EXPECT_EQ(doc_error<TradeMode>(R"({"live": null, "paper": null})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(doc_error<TradeMode>(R"({"live": true})"),
              "invalid type: boolean `true`, expected unit");
}

// Parsing neither trims nor folds case, so a stray space, tab or newline makes a text unknown, and
// so does an empty one.
TEST(BotModelEnums, ParseIsExact) {
    for (auto k : BotKind::kAll) EXPECT_EQ(BotKind::parse(BotKind(k).text()), BotKind(k));
    for (std::string_view t : {"", "Pine", " pine", "pine ", "pine\n", "\tspot", "TRADINGVIEW"})
        EXPECT_FALSE(BotKind::parse(t)) << t;
    EXPECT_EQ(parse_direction("short"), Direction::Short);
    EXPECT_FALSE(parse_direction("Short"));
}

TEST(BotModelEnums, KindsServeAsKeys) {
    // The repeated Pine must collapse, which needs the hash and the equality of BotKind to agree.
    std::unordered_set<BotKind> set{BotKind::Pine, BotKind::Spot, BotKind::Pine};
    EXPECT_EQ(set.size(), 2u);
    std::map<BotKind, int> m{{BotKind::Pine, 1}, {BotKind::Futures, 2}};
    // Kinds sort in table order, so Futures at 0 comes before Pine at 4 although Pine was inserted
    // first.
    EXPECT_EQ(m.begin()->first, BotKind::Futures);
    EXPECT_TRUE(BotKind(BotKind::Pump).retired());
    EXPECT_FALSE(BotKind(BotKind::TradingView).retired());
}

TEST(BotModelPlan, WrittenWithAllThreeKeys) {
    // An absent value is written as null and its key stays, so a written plan has the same three
    // keys whatever is set.
    EXPECT_EQ(compact(ManagementPlan{1.0, std::nullopt, 0.5}),
              R"({"breakeven_at_r":1.0,"partial_at_r":null,"partial_fraction":0.5})");
    ManagementPlan p{1.5, 2.0, 0.25};
    EXPECT_EQ(round_trip(p), p);
    EXPECT_EQ(round_trip(ManagementPlan{}), ManagementPlan{});
}

TEST(BotModelPlan, ReaderRules) {
    // Three rules at once: an integer reads as a double, an unknown key is skipped with its nested
    // value, and a null or missing key leaves the field empty.
    auto p =
        read_ok<ManagementPlan>(R"({"partial_at_r": 2, "x": {"y": 1}, "breakeven_at_r": null})");
    EXPECT_EQ(p, (ManagementPlan{std::nullopt, 2.0, std::nullopt}));
    // The array form fills the fields in the order they are written, and a short array leaves the
    // rest empty. A fourth element is refused, as there are only three fields.
    EXPECT_EQ(read_ok<ManagementPlan>("[1, null]"),
              (ManagementPlan{1.0, std::nullopt, std::nullopt}));
    EXPECT_EQ(read_ok<ManagementPlan>("[]"), ManagementPlan{});
    EXPECT_EQ(doc_error<ManagementPlan>(R"({"partial_at_r": 1, "partial_at_r": 2})"),
              "duplicate field `partial_at_r`");
    EXPECT_EQ(doc_error<ManagementPlan>("[1, 2, 3, 4]"),
              "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(doc_error<ManagementPlan>(R"({"partial_at_r": "2"})"),
              "invalid type: string \"2\", expected f64");
    EXPECT_EQ(doc_error<ManagementPlan>("7"),
              "invalid type: integer `7`, expected struct ManagementPlan");
}

TEST(BotModelEnums, KindAsCommandArgument) {
    auto missing = json::parse("{}");
    ASSERT_TRUE(missing);
    cmd::Args none("bot_start", *missing);
    auto r = none.req<BotKind>("kind");
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error(),
        "invalid args `kind` for command `bot_start`: command bot_start missing required key kind");
    auto bad = json::parse(R"({"kind": 3})");
    ASSERT_TRUE(bad);
    cmd::Args number("bot_stop", *bad);
    // The reader's own message follows the argument and command names, in the wording of the
    // parsed-document route, without line and column.
    EXPECT_EQ(number.req<BotKind>("kind").error(),
              "invalid args `kind` for command `bot_stop`: invalid type: integer `3`, expected "
              "string or map");
    auto good = json::parse(R"({"kind": "pine"})");
    ASSERT_TRUE(good);
    EXPECT_EQ(*cmd::Args("bot_delete", *good).req<BotKind>("kind"), BotKind::Pine);
}
