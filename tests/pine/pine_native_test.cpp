// The native forms of the hot built-ins against the interpreter's own code:
// every plotted value of each script must be the same, through the real
// interpreter, over bars that reach their na, flat and same-bar paths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pine/pine.h"
#include "pine/runtime.h"

namespace vorlo::pine {
namespace {

Runtime& rt() {
    static Runtime r;
    return r;
}

std::vector<PineBar> bars(size_t n) {
    std::vector<PineBar> out;
    double p = 100;
    for (size_t i = 0; i < n; ++i) {
        // A stretch of flat closes, where changes and deviations are exactly 0.
        double next = i >= 60 && i < 90
                          ? p
                          : p + std::sin(double(i) / 7.0) * 1.3 + std::cos(double(i) / 3.0) * 0.4;
        out.push_back({1700000000000ull + i * 60000ull, p, std::max(p, next) + 0.25,
                       std::min(p, next) - 0.25, next, 5.0 + double(i % 4)});
        p = next;
    }
    return out;
}

std::string outputs(const std::string& script, runtime::Helpers helpers) {
    const auto text = run_request_text(script, bars(400), Json::object(), "BTCUSDT", 60000);
    auto r = runtime::call(rt(), runtime::Entry::Outputs, text, helpers);
    if (auto* e = std::get_if<PineErrorInfo>(&r)) return "error: " + e->message;
    return std::get<std::string>(r);
}

TEST(PineNative, TheNativeBuiltInsPlotWhatTheInterpretersOwnCodePlots) {
    const std::string head = "//@version=6\nindicator(\"n\")\n";
    const std::vector<std::string> scripts = {
        // The benchmark's script.
        "r = ta.rsi(close, 14)\ne = ta.ema(close, 50)\n[mid, upper, lower] = ta.bb(close, 20, 2)\n"
        "plot(r)\nplot(e)\nplot(mid)\nplot(upper)\nplot(lower)\n"
        "alertcondition(ta.crossunder(close, lower) and r < 30, \"Oversold\")\n",
        // Short, long and longer-than-the-bars lengths, other sources and multipliers.
        "plot(ta.ema(close, 1))\nplot(ta.ema(high, 3))\nplot(ta.rma(low, 7))\nplot(ta.rma(close, "
        "500))\n"
        "plot(ta.rsi(close, 2))\nplot(ta.rsi(open, 30))\n[a, b, c] = ta.bb(close, 5, 1.5)\n"
        "plot(a)\nplot(b)\nplot(c)\n[d, f, g] = ta.bb(volume, 3, 0)\nplot(f)\nplot(g)\n"
        "plot(ta.bbw(close, 9, 2.5))\n",
        // Sources with na: skipped by the buffers, carried by the smoothers.
        "s = bar_index % 4 == 0 ? na : close\nt = bar_index < 30 or bar_index % 9 == 2 ? na : "
        "close\n"
        "plot(ta.sma(s, 4))\nplot(ta.sma(t, 1))\nplot(ta.sma(close, 500))\nplot(ta.ema(s, "
        "5))\nplot(ta.rma(t, 4))\nplot(ta.rsi(s, 3))\nplot(ta.rsi(t, 6))\n"
        "[a, b, c] = ta.bb(s, 4, 2)\nplot(a)\nplot(b)\nplot(c)\n",
        // Bool sources, read as 1 and 0.
        "u = close > open\nplot(ta.ema(u, 3))\nplot(ta.sma(u, 2))\nplot(ta.rsi(u, 3))\n"
        "[a, b, c] = ta.bb(u, 4, 2)\nplot(b)\n[d, f, g] = ta.bb(close, 5, u)\nplot(f)\n"
        "plot(ta.crossover(u, 0.5) ? 1 : 0)\n",
        // Crosses, with na and with equal values on the flat stretch.
        "m = ta.sma(close, 6)\ns = bar_index % 5 == 0 ? na : close\n"
        "plot(ta.crossover(close, m) ? 1 : 0)\nplot(ta.crossunder(s, m) ? 1 : 0)\n"
        "plot(ta.cross(close, open) ? 1 : 0)\nplot(ta.crossunder(close, m + 1000) ? 1 : "
        "0)\nalertcondition(ta.cross(s, 100.5), \"c\")\n",
        // One call site run several times on a bar, and sites inside a function.
        "float x = na\nfloat y = na\nfloat z = na\nfor i = 0 to 2\n"
        "    x := ta.ema(close + i, 5)\n    y := ta.rsi(close - i, 4)\n    [m, u, l] = ta.bb(close "
        "* (i + 1), 6, 2)\n"
        "    z := u\nplot(x)\nplot(y)\nplot(z)\n"
        "f(v) =>\n    ta.ema(v, 8) + ta.rsi(v, 5)\nplot(f(close))\nplot(f(open))\n",
    };
    for (const auto& body : scripts) {
        const auto native = outputs(head + body, runtime::Helpers::Native);
        const auto script = outputs(head + body, runtime::Helpers::Script);
        EXPECT_EQ(native.rfind("{\"ok\":true", 0), 0u) << native;
        EXPECT_EQ(native, script) << body;
    }
}

}  // namespace
}  // namespace vorlo::pine
