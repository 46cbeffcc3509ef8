// Settings export and import over a real store and the strategy commands:
// a round trip, the export's refusals, and the import's rows.
#include "app/settings_transfer/commands.h"

#include <sys/stat.h>

#include "bot/strategy/manager/env_fixture.h"
#include "bot/strategy/model/json_text.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_opener.h"
#include "platform/files.h"

namespace vorlo::app::settings_transfer {
namespace {

namespace fs = std::filesystem;
using bot::model::BotConfig;
using bot::model::BotKind;
using bot::strategy::testing::dca_cfg;
using bot::strategy::testing::grid_cfg;

// Adds the signal-bot half to the strategy command fixture, which supplies the store, the bot
// manager and the symbol list. Export reads saved configs from the store; import sends signal bots
// to apply_config and creates strategy bots through the strategy environment.
class Transfer : public bot::strategy::testing::CommandsTest {
  protected:
    TransferEnv tenv() {
        return TransferEnv{.data_dir = data_dir,
                           .store = store,
                           .opener = opener,
                           .apply_config = [this](BotConfig c) -> Status {
                               // Recorded before the refusal, so applied counts each config that
                               // got this far, including those of retired kinds.
                               applied.push_back(c);
                               if (c.kind.retired()) return Err{"signalsRetired"};
                               return {};
                           },
                           .strategy = *env,
                           .app_version = "0.4.0",
                           .clock = clock};
    }
    // Writes straight into the meta table, with the key's kind given apart from the config's own
    // kind. That allows a mismatch to be stored, which the refusal test needs.
    void save_signal(std::string_view key_kind, const BotConfig& c) {
        Json j;
        to_json(j, c);
        ASSERT_TRUE(
            store.set_meta(dir.path(), "bot_config." + std::string(key_kind), j.dump()).ok());
    }
    std::string file_text() { return *files::read_file(exported()); }
    // Fixed to the stamp 20240102-1200, so file_text() works only after an export with that stamp.
    fs::path exported() { return dir.path() / "exports" / "ovald-fenu-bots-20240102-1200.json"; }
    // Splices raw text into the document, so a test can pass entries that no config type could
    // produce, such as a bare 7.
    std::string doc(std::string_view signals, std::string_view strategies = "[]") {
        return R"({"format": "ovald-fenu-bot-settings", "formatVersion": 1, "signalBots": )" +
               std::string(signals) + R"(, "strategyBots": )" + std::string(strategies) + "}";
    }
    static std::string cfg_json(const bot::strategy::model::StrategyConfig& c) {
        return bot::strategy::model::compact_text(c);
    }
    static std::string signal_json(BotKind k) {
        Json j;
        to_json(j, BotConfig::new_default(k, "binance"));
        return j.dump();
    }

    DataDir data_dir{dir.path()};
    fakes::FakeOpener opener;
    fakes::FakeClock clock{1'704'196'830'000};
    std::vector<BotConfig> applied;
};

TEST_F(Transfer, ExportThenImportRoundTrip) {
    auto live = BotConfig::new_default(BotKind::Futures, "binance");
    // Set to show that the export clears it: the file has live as false while the mode remains
    // "live", so an imported bot does not come back switched on.
    live.live = true;
    live.mode = bot::model::TradeMode::Live;
    save_signal("futures", live);
    save_signal("tradingview", BotConfig::new_default(BotKind::TradingView, "binance"));
    auto grid = grid_cfg();
    grid.name = "  my grid  ";
    const std::string first = create(dca_cfg());
    // Separates the two bots in time; the export is then expected to list the second one at index
    // 1.
    now += 1000;
    const std::string second = create(grid);

    auto path = export_file(tenv(), "20240102-1200");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, exported().native());
    struct stat st {};
    ASSERT_EQ(::stat(exported().c_str(), &st), 0);
    // The mask removes the file type bits. What remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Json j = Json::parse(file_text());
    EXPECT_EQ(j["appVersion"], "0.4.0");
    // The time comes from the clock, whereas the stamp in the file name is handed in by the
    // caller.
    EXPECT_EQ(j["exportedAtMs"], clock.now_ms());
    ASSERT_EQ(j["signalBots"].size(), 1u);  // the TradingView bot stays out
    EXPECT_EQ(j["signalBots"][0]["live"], false);
    EXPECT_EQ(j["signalBots"][0]["mode"], "live");
    ASSERT_EQ(j["strategyBots"].size(), 2u);
    EXPECT_EQ(bot::strategy::model::compact_text(j["strategyBots"][1]),
              cfg_json(manager->bot(second)->config));

    auto report = import_settings(tenv(), file_text());
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(
        Json(report->signal_bots).dump(),
        R"([{"kind":"futures","name":null,"symbol":null,"ok":false,"code":"signalsRetired","id":null}])");
    ASSERT_EQ(applied.size(), 1u);
    // Still false after the way through the file, because the export had cleared it.
    EXPECT_FALSE(applied[0].live);
    ASSERT_EQ(report->strategy_bots.size(), 2u);
    for (const auto& row : report->strategy_bots) {
        EXPECT_TRUE(row.ok) << row.code.value_or("");
        ASSERT_TRUE(row.id.has_value());
        // Import adds bots and leaves the existing ones alone: each entry gets a new id, is stored
        // and starts out stopped. Two bots plus two imported ones make the four counted at the
        // end.
        EXPECT_NE(*row.id, first);
        EXPECT_NE(*row.id, second);
        auto bot = manager->bot(*row.id);
        ASSERT_TRUE(bot.has_value());
        EXPECT_EQ(bot->run_state, bot::strategy::model::BotRunState::Stopped);
        EXPECT_TRUE(stored_bot(*row.id).has_value());
    }
    EXPECT_EQ(report->strategy_bots[1].kind, "grid");
    EXPECT_EQ(report->strategy_bots[1].name, "my grid");
    EXPECT_EQ(manager->bots().size(), 4u);
}

TEST_F(Transfer, ExportRefusals) {
    // The stamp must be eight digits, a dash and four digits. These are one digit short, have the
    // dash in the wrong place, contain a letter, and carry an extra character.
    for (const char* stamp : {"20240102-120", "2024010-21200", "2024a102-1200", "20240102-1200x"}) {
        auto r = export_file(tenv(), stamp);
        ASSERT_FALSE(r.ok()) << stamp;
        EXPECT_EQ(r.error(), "exportNameInvalid") << stamp;
    }
    // The stamp is checked before the directory is created, so a refusal leaves nothing behind.
    EXPECT_FALSE(fs::exists(dir.path() / "exports"));

    // A futures config under the spot key is valid JSON, but the mismatch makes it count as
    // unreadable.
    save_signal("spot", BotConfig::new_default(BotKind::Futures, "binance"));
    // This stamp is invalid too, yet the config error is the one reported, so the configs are read
    // before the stamp is checked.
    auto r = export_file(tenv(), "bad");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "exportConfigUnreadable|spot");
    ASSERT_TRUE(store.set_meta(dir.path(), "bot_config.spot", "{").ok());
    EXPECT_EQ(export_file(tenv(), "20240102-1200").error(), "exportConfigUnreadable|spot");
    EXPECT_FALSE(fs::exists(exported()));

    // Takes effect because tenv() builds a new environment for every call.
    data_dir = DataDir(Err{"appDataDirUnavailable"});
    EXPECT_EQ(export_file(tenv(), "20240102-1200").error(), "appDataDirUnavailable");
    EXPECT_EQ(export_open_dir(tenv()).error(), "appDataDirUnavailable");
}

TEST_F(Transfer, AnEmptyExportAndTheSameStampTwice) {
    ASSERT_TRUE(export_file(tenv(), "20240102-1200").ok());
    create();
    // The same stamp replaces the earlier file. The later count of one entry in the directory also
    // rules out a leftover temporary file.
    ASSERT_TRUE(export_file(tenv(), "20240102-1200").ok());
    const Json j = Json::parse(file_text());
    EXPECT_EQ(j["signalBots"], Json::array());
    EXPECT_EQ(j["strategyBots"].size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "exports"), {}), 1);

    ASSERT_TRUE(export_open_dir(tenv()).ok());
    EXPECT_EQ(opener.opened().back(), (dir.path() / "exports").native());
}

TEST_F(Transfer, ImportRefusalsAndRows) {
    // A file-level refusal changes nothing.
    EXPECT_EQ(import_settings(tenv(), R"({"format":"x","formatVersion":1})").error(),
              "importNotSettings");

    // Four entries for four outcomes: 7 is unreadable, the first pump bot is refused as retired,
    // the second is a duplicate even though the first was refused, and the TradingView bot is
    // accepted. Each entry gets a row in the same position, readable or not.
    const std::string signals = "[7, " + signal_json(BotKind::Pump) + ", " +
                                signal_json(BotKind::Pump) + ", " +
                                signal_json(BotKind::TradingView) + "]";
    auto other = dca_cfg();
    other.name = " spaced ";
    const std::string strategies = "[" + cfg_json(dca_cfg()) + ", {}]";
    auto report = import_settings(tenv(), doc(signals, strategies));
    ASSERT_TRUE(report.ok()) << report.error();
    const auto& s = report->signal_bots;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(
        Json(s[0]).dump(),
        R"({"kind":null,"name":null,"symbol":null,"ok":false,"code":"importEntryUnreadable","id":null})");
    EXPECT_EQ(s[1].code, "signalsRetired");
    EXPECT_EQ(s[2].kind, "pump");
    EXPECT_EQ(s[2].code, "importDuplicateKind");
    EXPECT_TRUE(s[3].ok);
    EXPECT_FALSE(s[3].code.has_value());
    EXPECT_EQ(applied.size(), 2u);  // the duplicate never reached the bot manager
    ASSERT_EQ(report->strategy_bots.size(), 2u);
    EXPECT_TRUE(report->strategy_bots[0].ok);
    EXPECT_EQ(report->strategy_bots[1].code, "importEntryUnreadable");

    // Without a symbol list every entry for it is refused.
    symbols.clear();
    auto none = import_settings(tenv(), doc("[]", "[" + cfg_json(other) + "]"));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->strategy_bots[0].code, "symbolListUnavailable");
    // The name is trimmed in a refused row as well, so the user sees it as it would have been
    // saved.
    EXPECT_EQ(none->strategy_bots[0].name, "spaced");

    auto empty = import_settings(tenv(), doc("[]"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(Json(*empty).dump(), R"({"signalBots":[],"strategyBots":[]})");
}

TEST_F(Transfer, BotsMadeEarlierInTheImportCountTowardsTheLimit) {
    // Stops at one below the limit. The first imported bot fills the last place and the second is
    // refused, which shows that the limit is checked for each entry and not once for the whole
    // file.
    for (size_t i = 0; i + 1 < bot::strategy::commands::kMaxBots; ++i) create();
    const std::string one = cfg_json(dca_cfg());
    auto report = import_settings(tenv(), doc("[]", "[" + one + ", " + one + "]"));
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->strategy_bots[0].ok);
    EXPECT_EQ(report->strategy_bots[1].code, "maxBots");
    EXPECT_EQ(manager->bots().size(), bot::strategy::commands::kMaxBots);
}

}  // namespace
}  // namespace vorlo::app::settings_transfer
