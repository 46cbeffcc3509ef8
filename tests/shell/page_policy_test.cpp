// The built page as the executable embeds it: its document's policy header
// lists the hash of every bundled script, and it is kept under 8 KB, which
// HTTP stacks take as one header line (the test shell serves it over HTTP),
// so the page must stay split into few enough scripts.
#include <gtest/gtest.h>

#include "app/endpoints.h"
#include "platform/webview/assets.h"
#include "platform/webview/policy.h"

namespace vorlo::webview {
namespace {

TEST(PagePolicy, TheDocumentPolicyOfTheBuiltPageStaysUnderEightKilobytes) {
    Assets assets(embedded_assets(), base_policy(app::endpoints::default_api_base()));
    auto doc = assets.serve("/");
    ASSERT_TRUE(doc.ok()) << doc.error();
    ASSERT_TRUE(doc->csp.has_value());
    EXPECT_LT(doc->csp->size(), 8u * 1024u);
    // Every bundled script is in it.
    size_t scripts = 0;
    for (auto path : assets.paths())
        if (path.ends_with(".js")) ++scripts;
    size_t listed = 0;
    for (size_t at = doc->csp->find("'sha256-"); at != std::string::npos;
         at = doc->csp->find("'sha256-", at + 1))
        ++listed;
    EXPECT_GE(listed, scripts);
}

}  // namespace
}  // namespace vorlo::webview
