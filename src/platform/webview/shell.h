#pragma once
// The desktop shell behind an interface: the GTK window and the loopback
// test shell implement it, tests fake it. Nothing here includes GTK.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/json_value.h"

namespace vorlo::webview {

// One answer per command: ok with the result's JSON text, or the error text.
// The text may hold a secret: the shell uses it before it returns and keeps
// no copy of its own.
using Reply = std::function<void(bool ok, std::string& text)>;
// Hands a page command to the application; false when the name is unknown.
using Dispatch = std::function<bool(std::string name, json::Value payload, Reply reply)>;

// The window operations the tray and quit flow use. Every operation may be
// called from any thread; implementations post to their own loop.
class AppWindow : public EventSink {
  public:
    virtual bool has_main_window() const = 0;
    // Un-minimises, shows and focuses the main window (each step regardless
    // of the others).
    virtual void show_main() = 0;
    virtual void hide_main() = 0;
    // The application's own exit with an exit code.
    virtual void exit(int code) = 0;
    // Relabels the two tray items; nothing without a tray.
    virtual void set_tray_labels(std::string open, std::string quit) = 0;
    // Whether the desktop shows the tray icon now (an indicator host runs):
    // without one a hidden window could not be brought back.
    virtual bool tray_host_present() const { return true; }
};

struct TrayConfig {
    std::string tooltip;
    std::string open_label = "Open vorlo bot";
    std::string quit_label = "Quit";
};

// Menu item ids shared by the tray and the window's quit accelerator.
inline constexpr std::string_view kMenuOpen = "tray-open";
inline constexpr std::string_view kMenuQuit = "app-quit";

struct ShellHooks {
    // Runs once on the loop before the page is shown; a value ends the
    // process with that exit code at once.
    std::function<std::optional<int>()> setup;
    // The user asked to close the main window; true vetoes the close.
    std::function<bool()> close_requested;
    // The loop wants to end by itself (its last window is gone).
    std::function<void()> exit_requested;
    // A tray or accelerator item was chosen.
    std::function<void(std::string_view id)> menu;
    // The running copy was launched again.
    std::function<void()> activated;
    Dispatch dispatch;
};

class Shell : public AppWindow {
  public:
    // Runs the loop until exit(code); returns that code.
    virtual int run(ShellHooks hooks) = 0;
    // Installs the tray icon and menu; the error text on failure.
    virtual Status install_tray(const TrayConfig& config) = 0;
    // Brings the window of this process forward from another thread.
    virtual void activate() = 0;
    // The version of the webview engine the running window uses ("2.44.3");
    // none when there is no engine (the loopback test shell) or it cannot
    // be read. Callable from any thread.
    virtual std::optional<std::string> webview_version() const { return std::nullopt; }
};

// The 32 × 32 RGBA window and tray icon (4,096 bytes, rows top to bottom).
std::array<uint8_t, 32 * 32 * 4> app_icon_rgba();

}  // namespace vorlo::webview
