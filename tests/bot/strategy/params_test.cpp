/*
 * Pins how strategy parameters are read from and written to JSON, for the DCA and the grid
 * variant. The member kind selects the variant and may stand anywhere in an object, but comes
 * first in the array form. The tests go from valid text through both forms to exact error
 * messages, then to numbers that JSON cannot hold and to equality. Two shared texts, one for each
 * variant, serve as the base that several tests extend.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bot/strategy/model/params.h"
#include "bot/strategy/strategy_test_util.h"

using namespace vorlo;
using namespace vorlo::bot::strategy::model;
using namespace vorlo::bot::strategy::testing;

namespace {

// Holds just the members a DCA record cannot do without. It must stay one object ending in its
// closing brace, because the error test cuts that brace off to append members.
const std::string kMinimalDca =
    R"({"kind":"dca","maxSo":8,"soStepPct":2.5,"stepScale":1.3,"volumeScale":1.4,"tpPct":2})";
const std::string kGrid =
    R"({"kind":"grid","range":{"type":"relative","lowerPct":10,"upperPct":10},"nGrids":20,)"
    R"("spacing":"geom"})";

}  // namespace

TEST(StrategyParams, MinimalDcaWritesEveryKeyButTheAbsentMarginStop) {
    auto p = read_ok<StrategyParams>(kMinimalDca);
    ASSERT_TRUE(p.dca());
    const DcaParams& d = *p.dca();
    // Every optional is absent when its key is missing; none is filled with a default number.
    EXPECT_FALSE(d.base_order || d.safety_order || d.base_weight || d.safety_weight ||
                 d.trailing_pct || d.sl_pct || d.max_duration_min || d.stop_margin_pct);
    EXPECT_EQ(d.tp_pct, 2.0);
    // Absent optionals are written as null, except stopMarginPct, whose key is left out
    // altogether.
    EXPECT_EQ(compact(p), R"({"kind":"dca","baseOrder":null,"safetyOrder":null,"baseWeight":null,)"
                          R"("safetyWeight":null,"maxSo":8,"soStepPct":2.5,"stepScale":1.3,)"
                          R"("volumeScale":1.4,"tpPct":2.0,"trailingPct":null,"slPct":null,)"
                          R"("maxDurationMin":null})");
    EXPECT_EQ(round_trip(p), p);
}

TEST(StrategyParams, FullRecordsLiteral) {
    DcaParams d;
    d.base_weight = 1;
    d.safety_weight = 2;
    d.max_so = 3;
    d.so_step_pct = 1;
    d.step_scale = 1.5;
    d.volume_scale = 2;
    d.tp_pct = 1.5;
    d.trailing_pct = 0.5;
    d.sl_pct = 8;
    d.max_duration_min = 1440;
    // With a value set, the margin stop is written, and it comes last.
    d.stop_margin_pct = 20;
    const std::string dca_text =
        R"({"kind":"dca","baseOrder":null,"safetyOrder":null,"baseWeight":1.0,"safetyWeight":2.0,)"
        R"("maxSo":3,"soStepPct":1.0,"stepScale":1.5,"volumeScale":2.0,"tpPct":1.5,)"
        R"("trailingPct":0.5,"slPct":8.0,"maxDurationMin":1440,"stopMarginPct":20.0})";
    EXPECT_EQ(compact(StrategyParams(d)), dca_text);
    EXPECT_EQ(read_ok<StrategyParams>(dca_text), StrategyParams(d));

    // Spacing and trailingUp are not set here, so the literal below also pins their defaults,
    // arith and false.
    GridParams g;
    g.range = GridRange::absolute(90, 110);
    g.n_grids = 4;
    g.stop_out_pct = 5;
    g.max_duration_min = 20160;
    g.stop_margin_pct = 30;
    const std::string grid_text =
        R"({"kind":"grid","range":{"type":"absolute","lower":90.0,"upper":110.0},"nGrids":4,)"
        R"("spacing":"arith","stopOutPct":5.0,"trailingUp":false,"trailUpLimit":null,)"
        R"("takeProfitPct":null,"maxDurationMin":20160,"stopMarginPct":30.0})";
    EXPECT_EQ(compact(StrategyParams(g)), grid_text);
    EXPECT_EQ(read_ok<StrategyParams>(grid_text), StrategyParams(g));
}

TEST(StrategyParams, TagAndMembersInAnyOrder) {
    auto first = read_ok<StrategyParams>(kGrid);
    // With the tag last, the members read before it must be kept until the variant is known. The
    // nested range puts its own type last in the same way.
    auto last = read_ok<StrategyParams>(
        R"({"nGrids":20,"range":{"upperPct":10,"lowerPct":10,"note":1,"type":"relative"},)"
        R"("spacing":"geom","extra":[1,{"a":null}],"kind":"grid"})");
    EXPECT_EQ(first, last);
    ASSERT_TRUE(first.grid());
    EXPECT_FALSE(first.grid()->trailing_up);
    EXPECT_EQ(first.grid()->range, GridRange::relative(10, 10));
    // Unknown members are dropped on reading and do not return on writing, whether nested or at
    // the top.
    EXPECT_EQ(compact(last).find("note"), std::string::npos);
    EXPECT_EQ(compact(last).find("extra"), std::string::npos);
    EXPECT_EQ(first.kind(), StrategyKind::Grid);
}

TEST(StrategyParams, ArrayForms) {
    // Twelve values follow the tag although the record has 13 elements. The last, stopMarginPct,
    // may be left off and reads as absent.
    auto p = read_ok<StrategyParams>(R"(["dca",null,null,1,1,3,1,1.5,2,1.5,null,null,null])");
    ASSERT_TRUE(p.dca());
    EXPECT_EQ(p.dca()->max_so, 3);
    EXPECT_FALSE(p.dca()->stop_margin_pct);
    auto g = read_ok<StrategyParams>(
        R"(["grid",["absolute",90,110],4,"arith",null,false,null,null,null])");
    ASSERT_TRUE(g.grid());
    EXPECT_EQ(g.grid()->range, GridRange::absolute(90, 110));
    // Here eleven values follow the tag. The missing one is maxDurationMin, which an array must
    // supply even if it is null.
    EXPECT_EQ(doc_error<StrategyParams>(R"(["dca",null,null,1,1,3,1,1.5,2,1.5,null,null])"),
              "invalid length 11, expected struct DcaParams with 13 elements");
    // "trailingUp" has a default, the optional after it none.
    EXPECT_EQ(doc_error<StrategyParams>(R"(["grid",["absolute",90,110],4,"arith",null])"),
              "invalid length 5, expected struct GridParams with 9 elements");
    // The range's tag is not counted either: one value after absolute gives length 1.
    EXPECT_EQ(doc_error<StrategyParams>(
                  R"(["grid",["absolute",90],4,"arith",null,false,null,null,null])"),
              "invalid length 1, expected struct variant GridRange::Absolute with 2 elements");
    EXPECT_EQ(doc_error<StrategyParams>("[]"), "missing field `kind`");
}

TEST(StrategyParams, ReaderErrors) {
    // Replaces the closing brace with a comma, the extra member and a new brace. An extra member
    // that the base already has therefore becomes a duplicate.
    auto dca_with = [](std::string_view extra) {
        return kMinimalDca.substr(0, kMinimalDca.size() - 1) + "," + std::string(extra) + "}";
    };
    auto grid_with = [](std::string_view extra) {
        return kGrid.substr(0, kGrid.size() - 1) + "," + std::string(extra) + "}";
    };
    // The first problem met is the one reported: DCA fails as a variant before the second kind is
    // seen. A repeated key is a duplicate even if its value is null. Integer fields refuse any
    // number written with a fraction, so 1.0 fails for maxDurationMin, and they refuse values
    // outside their width, such as 256 for maxSo and 65536 for nGrids.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"maxSo":1})", "missing field `kind`"},
        {R"({"kind":"Dca"})", "unknown variant `Dca`, expected `dca` or `grid`"},
        {R"({"kind":"DCA","kind":"dca"})", "unknown variant `DCA`, expected `dca` or `grid`"},
        {dca_with(R"("kind":"dca")"), "duplicate field `kind`"},
        {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
        {R"("dca")",
         "invalid type: string \"dca\", expected internally tagged enum StrategyParams"},
        {R"({"kind":"dca","maxSo":1,"soStepPct":1,"stepScale":1,"volumeScale":1})",
         "missing field `tpPct`"},
        {dca_with(R"("tpPct":3)"), "duplicate field `tpPct`"},
        {dca_with(R"("tpPct":null)"), "duplicate field `tpPct`"},
        {R"({"kind":"dca","maxSo":1,"soStepPct":1,"stepScale":1,"volumeScale":1,"tpPct":null})",
         "invalid type: null, expected f64"},
        {R"({"kind":"dca","maxSo":256,"soStepPct":1,"stepScale":1,"volumeScale":1,"tpPct":1})",
         "invalid value: integer `256`, expected u8"},
        {R"({"kind":"dca","maxSo":-1,"soStepPct":1,"stepScale":1,"volumeScale":1,"tpPct":1})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"kind":"dca","maxSo":2.5,"soStepPct":1,"stepScale":1,"volumeScale":1,"tpPct":1})",
         "invalid type: floating point `2.5`, expected u8"},
        {dca_with(R"("maxDurationMin":1.0)"), "invalid type: floating point `1.0`, expected u32"},
        {dca_with(R"("slPct":"2")"), "invalid type: string \"2\", expected f64"},
        {grid_with(R"("trailingUp":null)"), "invalid type: null, expected a boolean"},
        {R"({"kind":"grid","range":{"type":"relative","lowerPct":10,"upperPct":10},"nGrids":65536,"spacing":"geom"})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"kind":"grid","range":{"lowerPct":10,"upperPct":10},"nGrids":2,"spacing":"geom"})",
         "missing field `type`"},
        {R"({"kind":"grid","range":{"type":"relative","lower":10,"upper":10},"nGrids":2,"spacing":"geom"})",
         "missing field `lowerPct`"},
        {R"({"kind":"grid","range":{"type":"relative","lowerPct":1,"lowerPct":1,"upperPct":1},"nGrids":2,"spacing":"geom"})",
         "duplicate field `lowerPct`"},
        {R"({"kind":"grid","range":{"type":"band","lower":1},"nGrids":2,"spacing":"geom"})",
         "unknown variant `band`, expected `absolute` or `relative`"},
        {R"({"kind":"grid","range":[],"nGrids":2,"spacing":"geom"})", "missing field `type`"},
        {R"({"kind":"grid","range":"x","nGrids":2,"spacing":"geom"})",
         "invalid type: string \"x\", expected internally tagged enum GridRange"},
        {R"({"kind":"grid","range":{"type":"absolute","lower":1,"upper":2},"nGrids":2,"spacing":"log"})",
         "unknown variant `log`, expected `arith` or `geom`"},
        {R"({"kind":"grid","nGrids":2,"spacing":"geom"})", "missing field `range`"},
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ(doc_error<StrategyParams>(input), message) << input;
    // Limits that read.
    EXPECT_EQ(
        doc_error<StrategyParams>(
            R"({"kind":"dca","maxSo":255,"soStepPct":1,"stepScale":1,"volumeScale":1,"tpPct":1,"maxDurationMin":0})"),
        "<ok>");
    EXPECT_EQ(
        doc_error<StrategyParams>(
            R"({"kind":"grid","range":{"type":"absolute","lower":1,"upper":2},"nGrids":65535,"spacing":"arith"})"),
        "<ok>");
    // Reading from text adds the position. Column 14 is the closing brace, where the object ends
    // without maxSo.
    EXPECT_EQ(text_error<StrategyParams>(R"({"kind":"dca"})"),
              "missing field `maxSo` at line 1 column 14");
}

TEST(StrategyParams, NonFiniteRealIsWrittenAsNullAndDoesNotReadBack) {
    auto p = read_ok<StrategyParams>(kMinimalDca);
    // Both numbers become null, but with different effect: slPct is optional, so its null would
    // read as absent, while tpPct is required and its null is refused.
    p.dca()->tp_pct = NAN;
    p.dca()->sl_pct = INFINITY;
    std::string text = compact(p);
    EXPECT_NE(text.find(R"("tpPct":null,"trailingPct":null,"slPct":null)"), std::string::npos);
    EXPECT_EQ(doc_error<StrategyParams>(text), "invalid type: null, expected f64");
}

TEST(StrategyParams, Equality) {
    auto a = read_ok<StrategyParams>(kGrid);
    auto b = a;
    EXPECT_EQ(a, b);
    // The numbers stay 10 and 10; just the type of range changes, and that alone makes the two
    // unequal.
    b.grid()->range = GridRange::absolute(10, 10);
    EXPECT_NE(a, b);
    auto d = read_ok<StrategyParams>(kMinimalDca);
    EXPECT_NE(a, d);
    auto zero_sl = d;
    // A stop of 0 is a value and differs from no stop at all.
    zero_sl.dca()->sl_pct = 0.0;
    EXPECT_NE(d, zero_sl);
    auto neg_zero = zero_sl;
    // Reals compare by value, so the sign of zero makes no difference.
    neg_zero.dca()->sl_pct = -0.0;
    EXPECT_EQ(zero_sl, neg_zero);
    auto nan = d;
    // One field that is not a number makes the record unequal even to itself. Code that detects
    // changes through equality would see a change each time.
    nan.dca()->tp_pct = NAN;
    EXPECT_NE(nan, nan);
}
