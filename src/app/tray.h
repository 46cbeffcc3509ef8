#pragma once
// The tray and the main window's close: closing hides the window to the
// tray (telling the page once, "app://close-to-tray"), the tray brings it
// back or quits, and the page relabels the tray in its own language. With
// no indicator host on the desktop, closing quits as the tray's Quit does.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/quit.h"
#include "platform/command/registry.h"
#include "platform/result.h"
#include "platform/webview/shell.h"

namespace vorlo::app::tray {

inline constexpr const char* kCloseToTrayEvent = "app://close-to-tray";
inline constexpr const char* kNoticeSeenKey = "tray_notice_seen";

// The store's meta table, as far as the tray needs it. Empty members: the
// store is not available (reads fail, writes are dropped).
struct NoticeStore {
    std::function<Result<std::optional<std::string>>(std::string_view key)> get;
    std::function<Status(std::string_view key, std::string_view value)> put;
};

// The tooltip: the product name trimmed, "vorlo bot" when nothing is left.
std::string tooltip_for(std::string_view product_name);

// Installs the tray icon and menu; the shell's error text on failure.
Status install(webview::Shell& shell, std::string_view product_name);

class Tray {
  public:
    Tray(webview::AppWindow& window, QuitFlow& quit, NoticeStore store = {});

    // The user asked to close the main window (the close was vetoed).
    void close_requested();
    void show_main();
    void hide_main();
    // Tray items and the quit accelerator.
    void menu_handler(std::string_view id);

    // Commands.
    void hide_to_tray();
    void tray_labels(std::string open, std::string quit);

  private:
    webview::AppWindow& window_;
    QuitFlow& quit_;
    NoticeStore store_;
};

// app_hide_to_tray, app_tray_labels, app_quit.
void register_tray_commands(cmd::Registry& registry, Tray& tray, QuitFlow& quit);

}  // namespace vorlo::app::tray
