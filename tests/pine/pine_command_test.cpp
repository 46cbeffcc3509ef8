// "pine_compile" through the command registry, the way the page calls it.
#include <gtest/gtest.h>

#include <string>

#include "lib/command_table.h"
#include "pine/commands.h"
#include "pine/pine.h"
#include "platform/runtime.h"

namespace vorlo::pine {
namespace {

// A script that compiles answers with a JSON reply, while an oversized source or a missing
// "source" field fails the call itself.
TEST(PineCompileCommand, AnswersThroughTheRegistry) {
    Runtime rt;
    SerialLane lane{"test-commands"};
    cmd::Registry reg{command_table(), lane};
    register_pine_commands(reg, rt);
    auto ok = reg.call(
        "pine_compile",
        Json{{"source", "//@version=6\nindicator(\"Mine\", overlay=true)\nplot(close)\n"}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["ok"], true);
    EXPECT_EQ((*ok)["title"], "Mine");
    EXPECT_EQ((*ok)["overlay"], true);
    EXPECT_EQ((*ok)["hash"].get<std::string>().size(), 64u);
    // One byte over the 512,000 byte limit of the command, so the call is refused outright instead
    // of replying with "ok" false.
    auto big = reg.call("pine_compile", Json{{"source", std::string(512001, ' ')}});
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "pineScriptTooLarge|500");
    auto missing = reg.call("pine_compile", Json::object());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("source"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace vorlo::pine

namespace vorlo::pine {
namespace {

TEST(PineCompileCommand, BadUtf8InTheSourceStillAnswers) {
    Runtime rt;
    SerialLane lane{"test-commands"};
    cmd::Registry reg{command_table(), lane};
    register_pine_commands(reg, rt);
    // Three ways to break UTF-8: bytes that occur in no valid text, an encoded surrogate (U+D800),
    // and a two-byte lead cut off by the closing quote.
    for (std::string title :
         {std::string("\xff\xfe"), std::string("\xed\xa0\x80"), std::string("ok\xc3")}) {
        std::string src = "//@version=6\nindicator(\"" + title + "\")\nplot(close)\n";
        auto direct = pine_compile_command(rt, src);
        ASSERT_TRUE(direct.ok());
        std::string text;
        // Serialising is the step that would trip over a bad byte echoed from the title, so having
        // a reply object is not enough.
        EXPECT_NO_THROW(text = direct->dump());
        EXPECT_EQ((*direct)["hash"].get<std::string>().size(), 64u);
    }
}

}  // namespace
}  // namespace vorlo::pine
