#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/webview/assets.h"
#include "platform/webview/policy.h"

namespace vorlo::testing {
const webview::AssetTable& shell_fixture_assets();
}

namespace vorlo::webview {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

Assets fixture() {
    return Assets(testing::shell_fixture_assets(), base_policy("https://ovald.app"));
}

TEST(ShellAssets, EveryFileIsFoundByItsPathAndDecompressesToItsBytes) {
    auto assets = fixture();
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(SHELL_FIXTURE_DIR)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string key = "/" + fs::relative(e.path(), SHELL_FIXTURE_DIR).generic_string();
        auto body = assets.get(key);
        ASSERT_TRUE(body.has_value()) << key;
        EXPECT_EQ(*body, read(e.path())) << key;
    }
    EXPECT_EQ(assets.paths().size(), files);
    EXPECT_EQ(assets.find("/missing.js"), nullptr);
    EXPECT_EQ(assets.find("index.html"), nullptr);  // keys carry the leading "/"
}

TEST(ShellAssets, EveryAssetIsStoredAsBrotli) {
    const auto& t = testing::shell_fixture_assets();
    for (uint32_t i = 0; i < t.count; ++i) {
        auto out = brotli_decode(t.entries[i].data, t.entries[i].size, t.entries[i].raw_size);
        EXPECT_TRUE(out.has_value()) << t.entries[i].path;
    }
}

TEST(ShellAssets, RequestsFallBackToTheDocument) {
    struct Case {
        const char* request;
        const char* key;
        const char* type;
        bool policy;
    } cases[] = {
        {"/", "/index.html", "text/html", true},
        {"", "/index.html", "text/html", true},
        {"/index.html", "/index.html", "text/html", true},
        {"/bots/new", "/index.html", "text/html", true},
        {"/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js", "text/javascript", false},
        {"/assets/app-Ab12Cd34.js/", "/assets/app-Ab12Cd34.js", "text/javascript", false},
        {"/assets/a%20b.js", "/assets/a b.js", "text/javascript", false},
        {"/assets/style-Ef56Gh78.css", "/assets/style-Ef56Gh78.css", "text/css", false},
        {"/assets/shot.bin", "/assets/shot.bin", "image/webp", false},  // images by their content
        {"/about", "/about.html", "text/html", true},
        {"/guide", "/guide/index.html", "text/html", true},
        {"/guide/", "/guide/index.html", "text/html", true},
        {"/assets/%FF", "/index.html", "text/html", true},
        {"/legacy.htm", "/legacy.htm", "text/html", true},  // every HTML document has the policy
    };
    auto assets = fixture();
    for (const auto& c : cases) {
        auto r = assets.serve(c.request);
        ASSERT_TRUE(r.ok()) << c.request << ": " << r.error();
        EXPECT_EQ(r->key, c.key) << c.request;
        EXPECT_EQ(r->content_type, c.type) << c.request;
        EXPECT_EQ(r->csp.has_value(), c.policy) << c.request;
        EXPECT_EQ(r->body, *assets.get(c.key)) << c.request;
    }
}

TEST(ShellAssets, PercentDecodingReplacesInvalidUtf8) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a%20b", "/a b"},      {"%E2%82%AC", "\xE2\x82\xAC"},
        {"%FF", "\xEF\xBF\xBD"}, {"%E2%82", "\xEF\xBF\xBD"},
        {"%zz%4", "%zz%4"},      {"%2Fetc", "/etc"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorlo::webview
