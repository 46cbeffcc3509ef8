#include <gtest/gtest.h>

#include <map>

#include "app/tray.h"
#include "fake_window.h"
#include "lib/command_table.h"
#include "platform/runtime.h"

namespace vorlo::app::tray {
namespace {

using testing::FakeWindow;

// The meta table in memory; `fail` makes every read fail.
struct MemoryMeta {
    std::map<std::string, std::string, std::less<>> values;
    bool fail = false;
    NoticeStore store() {
        return NoticeStore{
            .get = [this](std::string_view key) -> Result<std::optional<std::string>> {
                if (fail) return Err{"storeUnavailable"};
                auto it = values.find(key);
                return it == values.end() ? std::optional<std::string>{}
                                          : std::optional<std::string>(it->second);
            },
            .put = [this](std::string_view key, std::string_view value) -> Status {
                values[std::string(key)] = std::string(value);
                return {};
            }};
    }
};

TEST(ShellTray, CloseTellsThePageUntilTheNoticeWasSeen) {
    FakeWindow w;
    QuitFlow quit(w, {});
    MemoryMeta meta;
    Tray tray(w, quit, meta.store());
    tray.close_requested();
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"emit app://close-to-tray", "hide"}));
    EXPECT_TRUE(w.events()[0].second.is_null());
    tray.hide_to_tray();
    EXPECT_EQ(meta.values["tray_notice_seen"], "1");
    tray.close_requested();
    EXPECT_EQ(w.calls(),
              (std::vector<std::string>{"emit app://close-to-tray", "hide", "hide", "hide"}));
}

TEST(ShellTray, UnreadableOrMissingStoreShowsTheNoticeAgain) {
    FakeWindow w;
    QuitFlow quit(w, {});
    MemoryMeta meta;
    meta.values["tray_notice_seen"] = "1";
    meta.fail = true;
    Tray failing(w, quit, meta.store());
    failing.close_requested();
    Tray without_store(w, quit);
    without_store.hide_to_tray();  // dropped write, window still hidden
    without_store.close_requested();
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"emit app://close-to-tray", "hide", "hide",
                                                   "emit app://close-to-tray", "hide"}));
}

TEST(ShellTray, WithoutAnIndicatorHostClosingQuitsAsTheTrayWould) {
    {
        FakeWindow w;
        w.tray_host = false;
        QuitFlow quit(w, {});
        Tray tray(w, quit);
        tray.close_requested();
        EXPECT_EQ(w.calls(), std::vector<std::string>{"exit 0"});
    }
    {
        // Bots running: the window stays and the page asks first.
        FakeWindow w;
        w.tray_host = false;
        QuitFlow quit(w, QuitSources{.running_bots = [] {
                          return std::vector<RunningBot>{{"tradingview", {}, true}};
                      }});
        Tray tray(w, quit);
        tray.close_requested();
        EXPECT_EQ(w.calls(), (std::vector<std::string>{"show", "emit app://quit-requested"}));
    }
}

TEST(ShellTray, MenuItems) {
    struct Case {
        const char* id;
        std::vector<std::string> calls;
    } cases[] = {{"tray-open", {"show"}}, {"app-quit", {"exit 0"}}, {"other", {}}};
    for (const auto& c : cases) {
        FakeWindow w;
        QuitFlow quit(w, {});
        Tray tray(w, quit);
        tray.menu_handler(c.id);
        EXPECT_EQ(w.calls(), c.calls) << c.id;
    }
}

TEST(ShellTray, Tooltip) {
    EXPECT_EQ(tooltip_for("  vorlo bot \n"), "vorlo bot");
    EXPECT_EQ(tooltip_for(" \t "), "vorlo bot");
    EXPECT_EQ(tooltip_for("Other"), "Other");
}

TEST(ShellTray, Commands) {
    FakeWindow w;
    QuitFlow quit(w, QuitSources{.running_bots = [] {
                      return std::vector<RunningBot>{{"pine", {}, false}};
                  }});
    MemoryMeta meta;
    Tray tray(w, quit, meta.store());
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    register_tray_commands(registry, tray, quit);

    auto labels = registry.call("app_tray_labels", {{"open", "Öffnen"}, {"quit", "Beenden"}});
    ASSERT_TRUE(labels.ok()) << labels.error();
    EXPECT_TRUE(labels->is_null());
    auto missing = registry.call("app_tray_labels", {{"open", "Öffnen"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `quit` for command `app_tray_labels`: command app_tray_labels missing "
              "required key quit");

    ASSERT_TRUE(registry.call("app_hide_to_tray").ok());
    EXPECT_EQ(meta.values["tray_notice_seen"], "1");
    ASSERT_TRUE(registry.call("app_quit").ok());  // confirms although a bot runs
    EXPECT_EQ(w.calls(), (std::vector<std::string>{"labels Öffnen / Beenden", "hide", "exit 0"}));
}

}  // namespace
}  // namespace vorlo::app::tray
