/*
 * Decides what happens when the user closes the window, picks a tray item or calls a tray command
 * from the page. Closing either hides the window or goes to the QuitFlow, depending on whether the
 * desktop shows a tray. The notice flag in the store links the two sides: close_requested() reads
 * it and hide_to_tray() writes it.
 */
#include "app/tray.h"

#include "platform/text.h"

namespace vorlo::app::tray {

std::string tooltip_for(std::string_view product_name) {
    std::string t(trim_ws(product_name));
    return t.empty() ? std::string("vorlo bot") : t;
}

Status install(webview::Shell& shell, std::string_view product_name) {
    webview::TrayConfig config;
    config.tooltip = tooltip_for(product_name);
    return shell.install_tray(config);
}

Tray::Tray(webview::AppWindow& window, QuitFlow& quit, NoticeStore store)
    : window_(window), quit_(quit), store_(std::move(store)) {}

void Tray::close_requested() {
    // No tray to come back from: closing is quitting, asked like the tray's.
    if (!window_.tray_host_present()) {
        quit_.request_quit();
        return;
    }
    // A missing getter, a failed read and an absent key all count as not seen, so the notice is
    // repeated rather than lost.
    bool seen = false;
    if (store_.get) {
        auto r = store_.get(kNoticeSeenKey);
        seen = r.ok() && r->has_value();
    }
    if (!seen) window_.emit(kCloseToTrayEvent, Json(nullptr));
    window_.hide_main();
}

void Tray::show_main() {
    window_.show_main();
}
void Tray::hide_main() {
    window_.hide_main();
}

void Tray::menu_handler(std::string_view id) {
    if (id == webview::kMenuQuit) {
        quit_.request_quit();
    } else if (id == webview::kMenuOpen) {
        show_main();
    }
}

void Tray::hide_to_tray() {
    // Only this step records the notice as seen; a close that merely hides the window leaves the
    // flag unset, and the next close emits the event again.
    if (store_.put) (void)store_.put(kNoticeSeenKey, "1");
    window_.hide_main();
}

void Tray::tray_labels(std::string open, std::string quit) {
    window_.set_tray_labels(std::move(open), std::move(quit));
}

void register_tray_commands(cmd::Registry& registry, Tray& tray, QuitFlow& quit) {
    registry.add("app_hide_to_tray", [&tray](const cmd::Args&) -> Result<Json> {
        tray.hide_to_tray();
        return Json(nullptr);
    });
    registry.add("app_tray_labels", [&tray](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto open, args.req<std::string>("open"));
        // Both labels are read before the tray is touched, so a missing one leaves the old pair in
        // place.
        auto quit_label = args.req<std::string>("quit");
        if (!quit_label) return Err{quit_label.error()};
        tray.tray_labels(std::move(open), std::move(*quit_label));
        return Json(nullptr);
    });
    registry.add("app_quit", [&quit](const cmd::Args&) -> Result<Json> {
        quit.app_quit();
        return Json(nullptr);
    });
}

}  // namespace vorlo::app::tray
