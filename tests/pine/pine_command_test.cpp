// "pine_compile" through the command registry, the way the page calls it.
#include <gtest/gtest.h>

#include <string>

#include "pine/commands.h"

namespace vorlo::pine {
namespace {

TEST(PineCompileCommand, AnswersThroughTheRegistry) {
    cmd::Registry reg;
    register_pine_commands(reg);
    auto ok = reg.call("pine_compile", Json{{"source", "//@version=6\nindicator(\"Mine\", overlay=true)\nplot(close)\n"}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["ok"], true);
    EXPECT_EQ((*ok)["title"], "Mine");
    EXPECT_EQ((*ok)["overlay"], true);
    EXPECT_EQ((*ok)["hash"].get<std::string>().size(), 64u);
    auto big = reg.call("pine_compile", Json{{"source", std::string(512001, ' ')}});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "pineScriptTooLarge|500");
    auto missing = reg.call("pine_compile", Json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("source"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace vorlo::pine
