#include <gtest/gtest.h>

#include "platform/webview/bridge_script.h"
#include "platform/webview/gtk_shell.h"

namespace vorlo::webview {
namespace {

TEST(ShellNavigation, OnlyOurSchemeStaysInTheWindow) {
    struct Case {
        const char* uri;
        bool app;
        bool external;
    } cases[] = {
        {"vorlo://app/index.html", true, false}, {"vorlo://app", true, false},
        {"VORLO://APP/#/bots", true, false},     {"vorlo://app.evil/index.html", false, false},
        {"vorlo://appx/", false, false},         {"https://ovald.app/fenu", false, true},
        {"http://example.com/", false, true},    {"mailto:help@example.com", false, true},
        {"file:///etc/passwd", false, false},    {"javascript:alert(1)", false, false},
        {"https://x.example/a b", false, false}, {"about:blank", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_app_url(c.uri), c.app) << c.uri;
        EXPECT_EQ(is_external_url(c.uri), c.external) << c.uri;
    }
}

TEST(ShellNavigation, APageThatKeepsEndingIsNotLoadedInALoop) {
    PageRestarts r;
    EXPECT_TRUE(r.allow(0));
    EXPECT_TRUE(r.allow(59'999));
    EXPECT_FALSE(r.allow(59'999));  // the third end within a minute
    // Ends spread wider than that are each loaded again.
    PageRestarts spread;
    for (int64_t at = 0; at < 10 * PageRestarts::kWindowMs; at += PageRestarts::kWindowMs / 2)
        EXPECT_TRUE(spread.allow(at)) << at;
    // Trying again starts the count anew.
    r.reset();
    EXPECT_TRUE(r.allow(60'000));
    EXPECT_TRUE(r.allow(60'001));
    EXPECT_FALSE(r.allow(60'002));
}

TEST(ShellNavigation, APageThatEndedComesBackWhereItWasAndFlagged) {
    struct Case {
        const char* shown;
        const char* again;
    } cases[] = {
        {"vorlo://app/index.html#/bots/tradingview",
         "vorlo://app/index.html?reloaded=1#/bots/tradingview"},
        {"vorlo://app/index.html#/settings?tab=keys",
         "vorlo://app/index.html?reloaded=1#/settings?tab=keys"},
        {"vorlo://app/index.html?x=2#/risk", "vorlo://app/index.html?x=2&reloaded=1#/risk"},
        // Flagged once, however often it ends before the page took the flag.
        {"vorlo://app/index.html?reloaded=1#/risk", "vorlo://app/index.html?reloaded=1#/risk"},
        {"vorlo://app/index.html?notreloaded=1", "vorlo://app/index.html?notreloaded=1&reloaded=1"},
        // Nothing of ours shown yet: the start page.
        {"", "vorlo://app/index.html?reloaded=1"},
        {"https://example.com/#/settings", "vorlo://app/index.html?reloaded=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(reload_address(c.shown), c.again) << c.shown;
}

TEST(ShellRendering, ThePageIsPaintedOnTheCpuWhereGlIsSoftware) {
    struct Case {
        const char* renderer;  // null: no GL context could be made
        bool cpu;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa swrast", true},
        {nullptr, true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
    };
    const auto no_env = [](const char*) -> const char* { return nullptr; };
    for (const auto& c : cases) {
        const auto renderer = [&c]() -> std::optional<std::string> {
            if (!c.renderer) return std::nullopt;
            return c.renderer;
        };
        EXPECT_EQ(page_on_cpu(no_env, renderer), c.cpu) << (c.renderer ? c.renderer : "none");
    }
    // The user's own WebKit switches decide, whatever the renderer.
    for (const char* own :
         {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_SKIA_ENABLE_CPU_RENDERING"}) {
        bool asked = false;
        const auto env = [own](const char* name) -> const char* {
            return std::string_view(name) == own ? "0" : nullptr;
        };
        EXPECT_FALSE(page_on_cpu(env, [&asked]() -> std::optional<std::string> {
            asked = true;
            return "llvmpipe (LLVM 15.0.6, 256 bits)";
        })) << own;
        EXPECT_FALSE(asked) << own;
    }
}

TEST(ShellNavigation, AnswersAreQuotedAsScriptStrings) {
    EXPECT_EQ(resolve_call(7, true, R"({"a":"</script>"})"),
              R"(window.__VORLO_SHELL_CB__.resolve(7,true,"{\"a\":\"</script>\"}");)");
    EXPECT_EQ(event_call("app://close-to-tray", "null"),
              R"(window.__VORLO_SHELL_CB__.event("app://close-to-tray","null");)");
    // Line separators and bad UTF-8 cannot break out of the string literal.
    EXPECT_EQ(resolve_call(1, false,
                           "a\xE2\x80\xA8"
                           "b\xFF"),
              "window.__VORLO_SHELL_CB__.resolve(1,false,\"a\\u2028b\xEF\xBF\xBD\");");
}

}  // namespace
}  // namespace vorlo::webview
