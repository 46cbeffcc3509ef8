// The bot settings file as read: every file-level refusal, the size cap
// before any parse, and entries read one by one.
#include "app/settings_transfer/format.h"

#include <gtest/gtest.h>

namespace vorlo::app::settings_transfer {
namespace {

using bot::model::BotConfig;
using bot::model::BotKind;

// Builds the entry with the model's own to_json, so the test that splices it into a hand-written
// array holds no copy of the config's fields.
std::string futures_json() {
    Json j;
    to_json(j, BotConfig::new_default(BotKind::Futures, "binance"));
    return j.dump();
}

TEST(ImportFormat, FileLevelRefusals) {
    // Left without its closing brace on purpose: a case appends more members and the brace, or "}
    // {}" to put a second document after a complete one.
    const std::string head = R"({"format": "ovald-fenu-bot-settings", "formatVersion": 1)";
    struct Case {
        std::string text;
        const char* code;
    };
    // The oversized text is all spaces and would be unreadable too, so importTooLarge shows that
    // the length is tested first. 4294967296 is 2^32, one more than 32 unsigned bits hold. The
    // format name must match exactly: a capital letter or a trailing space makes it
    // importNotSettings. A newer version is appended to its code after a bar.
    const Case cases[] = {
        {std::string(kMaxImportBytes + 1, ' '), "importTooLarge"},
        {"not json", "importUnreadable"},
        {"[]", "importUnreadable"},
        {R"({"formatVersion": 1})", "importUnreadable"},
        {R"({"format": "ovald-fenu-bot-settings"})", "importUnreadable"},
        {R"({"format": "ovald-fenu-bot-settings", "formatVersion": "1"})", "importUnreadable"},
        {R"({"format": "ovald-fenu-bot-settings", "formatVersion": -1})", "importUnreadable"},
        {R"({"format": "ovald-fenu-bot-settings", "formatVersion": 4294967296})",
         "importUnreadable"},
        {head + R"(, "format": "ovald-fenu-bot-settings"})", "importUnreadable"},
        {head + R"(, "appVersion": "1", "appVersion": "2"})", "importUnreadable"},
        {head + R"(, "signalBots": {}})", "importUnreadable"},
        {head + "} {}", "importUnreadable"},
        {R"({"format": "Ovald-fenu-bot-settings", "formatVersion": 1})", "importNotSettings"},
        {R"({"format": "ovald-fenu-bot-settings ", "formatVersion": 1})", "importNotSettings"},
        {R"({"format": "ovald-fenu-bot-settings", "formatVersion": 2})", "importNewerFormat|2"},
    };
    for (const auto& c : cases) {
        auto r = parse_import(c.text);
        // Stops before error() is read from a result that succeeded. The text is cut to 80
        // characters because one case is longer than the import cap.
        ASSERT_FALSE(r.ok()) << c.text.substr(0, 80);
        EXPECT_EQ(r.error(), c.code) << c.text.substr(0, 80);
    }
}

TEST(ImportFormat, TheLargestTextIsStillReadAndVersionZeroToo) {
    std::string text = R"({"format": "ovald-fenu-bot-settings", "formatVersion": 0})";
    // Pads to exactly the cap, one byte less than the refused case. Spaces after a JSON document
    // are legal, so the text still parses.
    text.resize(kMaxImportBytes, ' ');
    auto r = parse_import(text);
    ASSERT_TRUE(r.ok()) << r.error();
    // A file without the two arrays is accepted and reads as two empty lists.
    EXPECT_TRUE(r->signal_bots.empty());
    EXPECT_TRUE(r->strategy_bots.empty());
}

TEST(ImportFormat, EachEntryIsReadOnItsOwn) {
    const std::string text = R"({"format": "ovald-fenu-bot-settings", "formatVersion": 1,
        "signalBots": [5, {"kind": "moon"}, )" +
                             futures_json() + R"(],
        "strategyBots": [null]})";
    auto r = parse_import(text);
    ASSERT_TRUE(r.ok()) << r.error();
    // An unreadable entry keeps its slot as an error code, so indexes still match the file and the
    // valid third entry survives its neighbours.
    ASSERT_EQ(r->signal_bots.size(), 3u);
    EXPECT_EQ(std::get<std::string>(r->signal_bots[0]), "importEntryUnreadable");
    EXPECT_EQ(std::get<std::string>(r->signal_bots[1]), "importEntryUnreadable");
    EXPECT_EQ(std::get<BotConfig>(r->signal_bots[2]).kind, BotKind::Futures);
    ASSERT_EQ(r->strategy_bots.size(), 1u);
    EXPECT_EQ(std::get<std::string>(r->strategy_bots[0]), "importEntryUnreadable");
}

TEST(ExportFormat, LiveIsAlwaysFalseAndModeOnlyWhenLive) {
    auto live = BotConfig::new_default(BotKind::Spot, "binance");
    // The export has to turn this flag to false while the mode stays "live"; the untouched paper
    // config gets no mode key.
    live.live = true;
    live.mode = bot::model::TradeMode::Live;
    auto paper = BotConfig::new_default(BotKind::Pump, "binance");
    const std::string text = export_json(build_export({live, paper}, {}, "1.2.3", 42));
    const Json j = Json::parse(text);
    EXPECT_EQ(j["signalBots"][0]["mode"], "live");
    EXPECT_EQ(j["signalBots"][0]["live"], false);
    EXPECT_FALSE(j["signalBots"][1].contains("mode"));
    EXPECT_EQ(j["strategyBots"], Json::array());
    // Checked on the raw text, since the parsed value cannot show the two-space indentation, the
    // empty array on one line or the missing final newline.
    EXPECT_TRUE(text.starts_with(
        "{\n  \"format\": \"ovald-fenu-bot-settings\",\n  \"formatVersion\": 1,\n  \"appV"))
        << text;
    EXPECT_NE(text.find("\"strategyBots\": []"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace vorlo::app::settings_transfer
