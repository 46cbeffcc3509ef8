// The Pine host through the real interpreter under QuickJS: compile infos,
// run verdicts, golden indicator values, refusals and the compile command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "pine/pine.h"

namespace vorlo::pine {
namespace {

// One run time for the engines of these tests.
Runtime& rt() {
    // Built on first use, and C++ makes that initialisation thread-safe, so the concurrent test
    // may call this from several threads.
    static Runtime r;
    return r;
}

const char* kHead = "//@version=6\nindicator(\"T\")\n";

// Makes flat bars: open, high, low and close are all the given price and the volume is 1. Times
// start at 0 and grow by `step`, so three closes give 0, 60000 and 120000.
std::vector<PineBar> closes(const std::vector<double>& cs, uint64_t step = 60000) {
    std::vector<PineBar> out;
    for (size_t i = 0; i < cs.size(); ++i)
        out.push_back(PineBar{i * step, cs[i], cs[i], cs[i], cs[i], 1});
    return out;
}

// Reports a failed run as a test failure but still returns an empty success, so the caller goes on
// and its own checks fail too instead of crashing.
RunSuccess success(const RunVerdict& v) {
    if (auto* e = std::get_if<PineErrorInfo>(&v)) ADD_FAILURE() << e->kind << ": " << e->message;
    auto* s = std::get_if<RunSuccess>(&v);
    return s ? *s : RunSuccess{};
}

// The mirror of success(): an unexpected success is recorded as a test failure and an empty error
// comes back for the caller to compare.
PineErrorInfo failure(const RunVerdict& v) {
    auto* e = std::get_if<PineErrorInfo>(&v);
    if (!e) {
        ADD_FAILURE() << "expected a failure";
        return {};
    }
    return *e;
}

TEST(PineCompile, DescribesScriptAsCompileInfo) {
    std::string src = std::string(kHead) +
                      "len = input.int(14, \"Length\", minval=1)\n"
                      "alertcondition(ta.crossover(close, ta.sma(close, len)), \"Cross\", \"go\")\n"
                      "plotshape(close > open, \"Up\")\nplot(close)\n";
    CompileInfo info = compile(rt(), src);
    Json j = to_json(info);
    // Comparing the whole text pins the key order as well as the values. The input sits at column
    // 7 because "len = " fills the first six, and plot(close) adds no trigger.
    EXPECT_EQ(
        j.dump(),
        "{\"ok\":true,\"error\":null,\"title\":\"T\",\"overlay\":false,"
        "\"inputs\":[{\"id\":0,\"kind\":\"int\",\"defval\":14,\"minval\":1,\"title\":\"Length\","
        "\"line\":3,\"col\":7}],"
        "\"triggers\":[{\"id\":\"alert#0\",\"kind\":\"alert\",\"title\":\"Cross\",\"line\":4},"
        "{\"id\":\"shape#0\",\"kind\":\"shape\",\"title\":\"Up\",\"line\":5}],"
        "\"hash\":\"" +
            info.hash + "\"}");
    EXPECT_EQ(info.hash.size(), 64u);
    auto titles = trigger_titles(info.triggers);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], (std::pair<std::string, std::string>{"alert#0", "Cross"}));
}

// The hash must come from the source alone, so it is the same on each compile and present on
// failure. The title stays empty although the script declares "x" before the line that fails.
TEST(PineCompile, FailureKeepsHashAndEmptyDescription) {
    std::string src = "//@version=6\nindicator(\"x\")\nx = strategy.entry(\"a\")\n";
    CompileInfo a = compile(rt(), src);
    CompileInfo b = compile(rt(), src);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(
        to_json(a).dump(),
        "{\"ok\":false,\"error\":{\"kind\":\"unsupported\",\"message\":\"strategy.entry is not "
        "supported in "
        "Zaru-daza "
        "v1\",\"line\":3,\"col\":5},\"title\":\"\",\"overlay\":false,\"inputs\":[],\"triggers\":[],"
        "\"hash\":\"" +
            a.hash + "\"}");
}

TEST(PineCompile, RefusalsPassThroughUnchanged) {
    struct Case {
        const char* src;
        const char* kind;
        const char* message;
    };
    // The cases cover the kinds "unsupported", "type" and "syntax", each with the exact text that
    // must reach the caller.
    const Case cases[] = {
        {"//@version=4\nstudy(\"x\")", "unsupported",
         "Pine v4 is not supported; Zaru-daza runs v5 and v6 scripts"},
        {"//@version=6\nindicator(\"x\")\ny = request.security(\"A\", \"D\", close)", "unsupported",
         "request.security is not supported in Zaru-daza v1"},
        {"//@version=6\nindicator(\"x\")\nfloat[] a = na", "unsupported",
         "float[]: arrays is not supported in Zaru-daza v1"},
        {"//@version=6\nx = 1", "type", "The script must declare indicator(...)"},
        {"//@version=6\nindicator(\"x\")\nx = (1", "syntax", "Expected ')' but found end of line"},
    };
    for (const auto& c : cases) {
        CompileInfo info = compile(rt(), c.src);
        // Has to stop the test here, because the next checks dereference the error.
        ASSERT_TRUE(info.error.has_value()) << c.src;
        EXPECT_EQ(info.error->kind, c.kind) << c.src;
        EXPECT_EQ(info.error->message, c.message) << c.src;
    }
}

TEST(PineCompile, DeepLeftLeaningExpressionEndsInLimitError) {
    // 250,000 additions in one expression: far deeper than the engine stack allows.
    std::string src = "1";
    src.reserve(500000);
    while (src.size() + 2 <= 499999) src += "+1";
    // The loop ends at 499,999 characters, a "1" and 249,999 times "+1". That keeps the source
    // under the 500,000 character limit, so the nesting limit is what answers and not the size
    // check.
    ASSERT_LE(src.size(), 500000u);
    CompileInfo info = compile(rt(), src);
    ASSERT_TRUE(info.error.has_value());
    EXPECT_EQ(info.error->kind, "limit");
    EXPECT_EQ(info.error->message, "Script is nested too deeply to evaluate");
}

// Two limits apply in turn. The command refuses more than 512,000 bytes with a call error; below
// that, the compile step refuses more than 500,000 characters inside a normal reply. A source of
// exactly 512,000 bytes passes the first and is stopped by the second.
TEST(PineCompileCommand, SizeLimitInBytes) {
    std::string at_limit(kMaxCompileCommandBytes, 'x');
    auto ok = pine_compile_command(rt(), at_limit);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ((*ok)["ok"], false);
    EXPECT_EQ((*ok)["error"]["message"], "Script is too large: 512,000 characters (limit 500,000)");
    auto big = pine_compile_command(rt(), at_limit + "x");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "pineScriptTooLarge|500");
}

// Close prices and the 14-period RSI of the worked example in StockCharts' ChartSchool
// article "Relative Strength Index (RSI)" (Wilder's method), published to two decimals.
const std::vector<double> kWilderCloses = {
    44.3389, 44.0902, 44.1497, 43.6124, 44.3278, 44.8264, 45.0955, 45.4245, 45.8433,
    46.0826, 45.8931, 46.0328, 45.614,  46.282,  46.282,  46.0028, 46.0328, 46.4116,
    46.2222, 45.6439, 46.2122, 46.2521, 45.7137, 46.4515, 45.7835, 45.3548, 44.0288,
    44.1783, 44.2181, 44.5672, 43.4205, 42.6628, 43.1314};
// The first RSI needs 14 changes, so entry k belongs to close 14 + k. The 33 closes therefore give
// 19 values.
const std::vector<double> kWilderRsi = {70.53, 66.32, 66.55, 69.41, 66.36, 57.97, 62.93,
                                        63.26, 56.06, 62.38, 54.71, 50.42, 39.99, 41.46,
                                        41.87, 45.46, 37.30, 33.08, 37.77};

// Checks a value on the last bar inside the engine: the alert fires when the
// value is within `tol` of the golden one.
bool value_near(const std::string& expr, double golden, double tol,
                const std::vector<PineBar>& bars) {
    // The finished condition must fit in 199 characters, since snprintf cuts off the rest; keep
    // `expr` short.
    char cond[200];
    // 17 significant digits are enough for a double to read back as the same value, so printing
    // adds no error to the golden number or the tolerance.
    std::snprintf(cond, sizeof cond, "math.abs((%s) - %.17g) <= %.17g", expr.c_str(), golden, tol);
    std::string src = std::string(kHead) + "v = " + expr + "\nalertcondition(" + cond + ")\n";
    auto v = run_last_bar(rt(), src, bars, Json::object(), "BTCUSDT", 60000);
    RunSuccess s = success(v);
    // The script has a single alertcondition, so the count is 1 or 0. A run that fails also gives
    // false, after success() has reported why.
    return s.fired.size() == 1;
}

TEST(PineGolden, WilderRsiUnderQuickJs) {
    // Samples entries 0, 6, 12 and 18 (70.53, 62.93, 39.99 and 37.77). Each run gets just the
    // first 15 + k closes, so the wanted value falls on the last bar. The tolerance is half of the
    // last published decimal plus a little for rounding.
    for (size_t k = 0; k < kWilderRsi.size(); k += 6) {
        std::vector<double> head(kWilderCloses.begin(), kWilderCloses.begin() + 15 + k);
        EXPECT_TRUE(value_near("ta.rsi(close, 14)", kWilderRsi[k], 0.005 + 1e-9, closes(head)))
            << "bar " << 14 + k;
    }
}

TEST(PineGolden, HandComputedSeriesUnderQuickJs) {
    // ema(3) over 1, 2, 3, 4: seed 2 then 0.5 * 4 + 0.5 * 2
    EXPECT_TRUE(value_near("ta.ema(close, 3)", 3, 1e-12, closes({1, 2, 3, 4})));
    // stdev(3) of 1, 2, 3 (population): sqrt(2/3)
    EXPECT_TRUE(value_near("ta.stdev(close, 3)", std::sqrt(2.0 / 3.0), 1e-12, closes({1, 2, 3})));
    // atr(3): true ranges 2, 2, 4 then 1
    std::vector<PineBar> b = {{0, 9, 10, 8, 9, 1},
                              {60000, 10, 11, 9, 10, 1},
                              {120000, 12, 14, 10, 13, 1},
                              {180000, 12, 13, 12, 12, 1}};
    // The first three ranges average to 8/3, which seeds the smoothing. The fourth bar then gives
    // (8/3 * 2 + 1) / 3, about 2.111.
    EXPECT_TRUE(value_near("ta.atr(3)", (8.0 / 3 * 2 + 1) / 3, 1e-12, b));
    // macd(2, 3, 2) over 1..6: fast and slow emas stay 0.5 apart once both exist
    std::string macd =
        std::string(kHead) +
        "[m, g, h] = ta.macd(close, 2, 3, 2)\nalertcondition(math.abs(m - 0.5) < 1e-12 and "
        "math.abs(g - 0.5) < 1e-12 and math.abs(h) < 1e-12)\n";
    // On a series rising by 1 the emas trail the close by 0.5 and 1, so at close 6 they are 5.5
    // and 5. The signal line averages a constant 0.5, which leaves a histogram of 0.
    EXPECT_EQ(
        success(run_last_bar(rt(), macd, closes({1, 2, 3, 4, 5, 6}), Json::object(), "X", 60000))
            .fired.size(),
        1u);
    // bb(3, 2) upper band over 1, 2, 3: 2 + 2 * sqrt(2/3)
    std::string bb = std::string(kHead) +
                     "[m, u, l] = ta.bb(close, 3, 2)\nalertcondition(math.abs(u - " +
                     std::to_string(2 + 2 * std::sqrt(2.0 / 3.0)) + ") < 1e-6)\n";
    // The tolerance is wider here because std::to_string writes only six decimals, so the expected
    // 3.632993 is itself rounded.
    EXPECT_EQ(
        success(run_last_bar(rt(), bb, closes({1, 2, 3}), Json::object(), "X", 60000)).fired.size(),
        1u);
    // stoch(3) with highs 10, 12, 11, lows 8, 9, 7 and close 10: 100 * (10 - 7) / (12 - 7)
    std::vector<PineBar> s = {
        {0, 9, 10, 8, 9, 1}, {60000, 11, 12, 9, 11, 1}, {120000, 10, 11, 7, 10, 1}};
    EXPECT_TRUE(value_near("ta.stoch(close, high, low, 3)", 60, 1e-12, s));
}

TEST(PineRun, FiredTriggersBarsAndNumericInputs) {
    std::string src =
        std::string(kHead) +
        "len = input.int(14, \"Length\")\nb = input.bool(true)\n"
        "alertcondition(close > 2, \"a\")\nplotshape(close < 0, \"s\")\nplotarrow(close - 1)\n";
    // Inputs are keyed by their id as text: "0" is the first input, and 20 replaces its default of
    // 14.
    Json inputs = {{"0", 20}};
    RunSuccess s = success(run_last_bar(rt(), src, closes({1, 2, 3}), inputs, "ETHUSDT", 0));
    // The last close is 3, so close > 2 fires and close < 0 does not. plotarrow gets 2, which is
    // not zero, and fires as shape#1 because it shares its numbering with plotshape.
    EXPECT_EQ(s.fired, (std::vector<std::string>{"alert#0", "shape#1"}));
    EXPECT_EQ(s.bars, 3u);
    // The bool input is left out of the numeric ones.
    ASSERT_EQ(s.numeric_inputs.size(), 1u);
    EXPECT_EQ(s.numeric_inputs[0], (std::pair<std::string, double>{"Length", 20}));
    // Having no bars is a success with nothing fired, not an error.
    RunSuccess none = success(run_last_bar(rt(), src, {}, Json::object(), "ETHUSDT", 0));
    EXPECT_TRUE(none.fired.empty());
    EXPECT_EQ(none.bars, 0u);
}

TEST(PineRun, NonFiniteBarFailsBeforeTheEngine) {
    auto bars = closes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    bars[7].v = std::nan("");
    // The source could not compile either, so getting the bar's message proves that the bars are
    // checked first. The index in it counts from 0.
    auto e = failure(run_last_bar(rt(), "not even a script", bars, Json::object(), "X", 0));
    EXPECT_EQ(e, (PineErrorInfo{"runtime", "Bar 7 has a missing or non-finite value", 1, 1}));
}

TEST(PineRun, RequestTextKeysAndUnknownInterval) {
    std::string t =
        run_request_text("src", {PineBar{60000, 1, 2, 0.5, 1.5, 10}}, Json::object(), "BTCUSDT", 0);
    // An interval of 0 means unknown and is written as null. Whole prices appear without a
    // fraction, 1 and not 1.0.
    EXPECT_EQ(t,
              "{\"source\":\"src\",\"bars\":[{\"t\":60000,\"o\":1,\"h\":2,\"l\":0.5,\"c\":1.5,"
              "\"v\":10}],"
              "\"inputs\":{},\"symbol\":\"BTCUSDT\",\"intervalMs\":null,\"wallMs\":3000}");
    // invalid UTF-8 in the source is replaced, not thrown on
    std::string bad = run_request_text(std::string("a\xff", 2), {}, Json::object(), "X", 60000);
    EXPECT_NE(bad.find("\"intervalMs\":60000"), std::string::npos);
}

TEST(PineRun, RequestBarsReadBackBitForBit) {
    // Chosen to strain number printing: the smallest and largest positive doubles, negative zero,
    // and values that need all 17 digits.
    const double xs[] = {0.1,  1e-7,     123456.789, 1e21, 5e-324,   1.7976931348623157e308,
                         -0.0, -2.5e-10, 1.0 / 3.0,  100,  43521.12, 0.30000000000000004};
    std::vector<PineBar> bars;
    for (double x : xs) bars.push_back(PineBar{1700000000000ull, x, x, x, x, x});
    // Up to 2^53 a double holds each integer exactly, so this is the edge for a time that passes
    // through a JavaScript number.
    bars.push_back(PineBar{(1ull << 53), 1, 1, 1, 1, 1});
    Json req = Json::parse(run_request_text("s", bars, Json::object(), "X", 60000));
    ASSERT_EQ(req["bars"].size(), bars.size());
    for (size_t i = 0; i < bars.size(); ++i) {
        const Json& b = req["bars"][i];
        EXPECT_EQ(b["t"].get<uint64_t>(), bars[i].t);
        for (const char* k : {"o", "h", "l", "c", "v"}) {
            double back = b[k].get<double>();
            // Each bar repeats one value in all five fields, so `o` stands for the others.
            // Comparing bytes tells -0.0 from 0.0, which == would not.
            EXPECT_EQ(std::memcmp(&back, &bars[i].o, sizeof back), 0) << k << " of bar " << i;
        }
    }
}

TEST(PineRun, InterpreterErrorsPassThrough) {
    auto e = failure(run_last_bar(rt(), std::string(kHead) + "x = ta.sma(close, 0)\n", closes({1}),
                                  Json::object(), "X", 0));
    EXPECT_EQ(e.kind, "runtime");
    EXPECT_EQ(e.message, "ta.sma: length must be at least 1 (got 0)");
    EXPECT_EQ(e.line, 3u);
    // The given 1 replaces the default 5 and falls below minval. With no title set, the message
    // names the input after its variable.
    auto in = failure(run_last_bar(rt(), std::string(kHead) + "n = input.int(5, minval=3)\n",
                                   closes({1}), Json{{"0", 1}}, "X", 0));
    EXPECT_EQ(in, (PineErrorInfo{"input", "Input \"n\" must be at least 3", 3, 5}));
}

TEST(PineRun, WallTimeBudgetOfTheInterpreter) {
    std::string src =
        std::string(kHead) + "s = 0.0\nfor i = 1 to 10000\n    s := s + math.sqrt(i)\n";
    // 5,000 bars of 10,000 loop steps make 50 million steps, meant to outlast the budget of 3000
    // ms.
    std::vector<double> cs(5000, 1.0);
    auto e = failure(run_last_bar(rt(), src, closes(cs), Json::object(), "X", 60000));
    EXPECT_EQ(e.kind, "limit");
    // The interpreter's own budget check; its text writes the budget in plain digits.
    EXPECT_EQ(e.message, "Run stopped: wall time limit of 3000 ms exceeded");
}

TEST(PineRun, EngineOutOfMemoryIsALimit) {
    // Eight characters doubled 40 times would be about 8.8 trillion, so memory runs out long
    // before the loop ends.
    std::string src = std::string(kHead) + "s = \"xxxxxxxx\"\nfor i = 1 to 40\n    s := s + s\n";
    auto e = failure(run_last_bar(rt(), src, closes({1}), Json::object(), "X", 0));
    EXPECT_EQ(e.kind, "limit");
    EXPECT_NE(e.message.find("out of memory"), std::string::npos) << e.message;
}

TEST(PineRun, ConcurrentCallsAllComplete) {
    std::string src = std::string(kHead) + "alertcondition(ta.rsi(close, 14) < 50)\n";
    std::vector<std::thread> ts;
    // Each thread writes only its own slot, so no lock is needed. The -1 left by a failed run
    // differs from a run that fired nothing.
    std::vector<int> fired(5, -1);
    for (int i = 0; i < 5; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run.
        ts.emplace_back([&, i] {
            auto v = run_last_bar(rt(), src, closes(kWilderCloses), Json::object(), "X", 60000);
            if (auto* s = std::get_if<RunSuccess>(&v)) fired[i] = static_cast<int>(s->fired.size());
        });
    }
    // All threads must be joined before the slots are read, as the join is what makes their writes
    // visible here.
    for (auto& t : ts) t.join();
    for (int f : fired) EXPECT_EQ(f, 1);  // the last RSI is 37.77
}

}  // namespace
}  // namespace vorlo::pine
