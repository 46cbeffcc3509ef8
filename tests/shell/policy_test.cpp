#include <gtest/gtest.h>

#include <algorithm>

#include "platform/webview/assets.h"
#include "platform/webview/policy.h"

namespace vorlo::testing {
const webview::AssetTable& shell_fixture_assets();
}

namespace vorlo::webview {
namespace {

// The directives of a policy, name -> sources.
std::vector<std::pair<std::string, std::vector<std::string>>> directives(
    const std::string& policy) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    size_t i = 0;
    while (i < policy.size()) {
        size_t j = policy.find("; ", i);
        if (j == std::string::npos) j = policy.size();
        std::string d = policy.substr(i, j - i);
        std::vector<std::string> words;
        size_t k = 0;
        while (k < d.size()) {
            size_t e = d.find(' ', k);
            if (e == std::string::npos) e = d.size();
            words.push_back(d.substr(k, e - k));
            k = e + 1;
        }
        std::string name = words.front();
        words.erase(words.begin());
        out.emplace_back(name, words);
        i = j + 2;
    }
    return out;
}

TEST(ShellPolicy, BuiltInPolicyHasSevenDirectivesAndNoScriptSrc) {
    EXPECT_EQ(base_policy("https://ovald.app"),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src 'self' https://ovald.app https://*.ovald.app; object-src 'none'; "
              "base-uri 'self'; "
              "form-action 'self'");
    EXPECT_EQ(base_policy("https://ovald.app/api/"), base_policy("https://ovald.app"));
}

TEST(ShellPolicy, ServedDocumentAllowsExactlyTheServedScripts) {
    Assets assets(testing::shell_fixture_assets(), base_policy("https://ovald.app"));
    auto doc = assets.serve("/");
    ASSERT_TRUE(doc.ok());
    auto dirs = directives(*doc->csp);
    ASSERT_EQ(dirs.size(), 8u);
    EXPECT_EQ(dirs[1].first, "style-src");
    EXPECT_EQ(dirs[1].second, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
    ASSERT_EQ(dirs[7].first, "script-src");
    const auto& src = dirs[7].second;
    // 'self', one hash per script module (3), then the document's inline script.
    ASSERT_EQ(src.size(), 5u);
    EXPECT_EQ(src[0], "'self'");
    std::vector<std::string> global(src.begin() + 1, src.end() - 1);
    EXPECT_TRUE(std::is_sorted(global.begin(), global.end()));
    for (auto path : assets.paths()) {
        std::string p(path);
        if (p.size() < 3 || p.substr(p.size() - 3) != ".js") continue;
        auto served = assets.serve(p);
        ASSERT_TRUE(served.ok());
        EXPECT_FALSE(served->csp.has_value());
        EXPECT_NE(std::find(global.begin(), global.end(), sha256_source(served->body)),
                  global.end())
            << p;
    }
    auto inline_bodies = inline_scripts(doc->body);
    ASSERT_EQ(inline_bodies.size(), 1u);
    EXPECT_EQ(src.back(), sha256_source(inline_bodies[0]));
    // One changed byte of the inline script no longer matches.
    std::string changed = inline_bodies[0];
    changed[0] = ' ';
    EXPECT_EQ(std::count(src.begin(), src.end(), sha256_source(changed)), 0);
    // Another document carries its own inline hash after the same globals.
    auto guide = assets.serve("/guide/");
    ASSERT_TRUE(guide.ok());
    auto gsrc = directives(*guide->csp)[7].second;
    EXPECT_EQ(gsrc.back(), sha256_source("var guide = 1;"));
    EXPECT_EQ(std::vector<std::string>(gsrc.begin() + 1, gsrc.end() - 1), global);
}

TEST(ShellPolicy, HashSourceForm) {
    // SHA-256 of the empty text.
    EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source("x").size(), 53u);
}

TEST(ShellPolicy, InlineScriptsSkipScriptsWithSource) {
    struct Case {
        const char* html;
        std::vector<std::string> bodies;
    } cases[] = {
        {"<script>a()</script><script src=\"/x.js\"></script>", {"a()"}},
        {"<SCRIPT type=\"module\">b()</SCRIPT>", {"b()"}},
        {"<script data-src=\"x\">c()</script>", {"c()"}},
        {"<script title='a>b'>d()</script>", {"d()"}},
        {"<script\nsrc=/y.js></script><scripts>e</scripts>", {}},
        {"<script>unterminated", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.bodies) << c.html;
}

TEST(ShellPolicy, ExistingScriptSrcGetsSelfOnce) {
    EXPECT_EQ(policy_with_script_hashes("default-src 'self'; script-src 'self' https://x",
                                        {"'sha256-a'"}),
              "default-src 'self'; script-src 'self' https://x 'sha256-a'");
    EXPECT_EQ(policy_with_script_hashes("script-src https://x", {"'sha256-a'"}),
              "script-src https://x 'self' 'sha256-a'");
    EXPECT_EQ(policy_with_script_hashes("default-src 'self'", {}), "default-src 'self'");
}

}  // namespace
}  // namespace vorlo::webview
