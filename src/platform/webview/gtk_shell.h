#pragma once
// The desktop shell on GTK 3 and WebKitGTK: one window "main", the page
// served from the app's own "vorlo" scheme, invoke through a script-message
// handler, events by evaluating a delivery call in the page, tray through
// libayatana-appindicator. Only this library includes GTK.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview/assets.h"
#include "platform/webview/shell.h"

namespace vorlo::webview {

inline constexpr const char* kAppScheme = "vorlo";
inline constexpr const char* kAppOrigin = "vorlo://app";

struct WindowConfig {
    std::string title = "vorlo bot";
    int width = 1618;
    int height = 874;
    int min_width = 940;
    int min_height = 620;
};

// `data_dir` keeps the webview's storage (local storage survives restarts);
// empty: the webview's default store.
std::unique_ptr<Shell> make_gtk_shell(const Assets& assets, std::filesystem::path data_dir,
                                      WindowConfig window = {});

// Runs `fn` on the GTK main loop: at once when the caller is iterating it,
// else queued until the loop runs (never on the caller's thread).
void post_main(std::function<void()> fn);

// When the page's process ends (a crash in a graphics driver, say) the window
// loads the page again; a page that keeps ending is not loaded in a loop: at
// the third end within a minute the window shows a plain message instead.
class PageRestarts {
  public:
    static constexpr int kLimit = 3;
    static constexpr int64_t kWindowMs = 60'000;
    // Whether the page may be loaded again after it ended at `now_ms`.
    bool allow(int64_t now_ms);
    // The user asked to try again: earlier ends no longer count.
    void reset() { ends_.clear(); }

  private:
    std::vector<int64_t> ends_;
};

// The query flag that tells a page loaded again after its process ended: what
// was typed there and not saved is gone, and the page says so once.
inline constexpr std::string_view kReloadedFlag = "reloaded";

// The address a page that ended is loaded again at: the last one it showed
// (its route is in the hash), the start page when it showed none of ours,
// with the reloaded flag in its query.
std::string reload_address(std::string_view shown);

// Whether a GL renderer's name (GL_RENDERER) is one of Mesa's software
// rasterizers: llvmpipe, softpipe or swrast ("Software Rasterizer").
bool is_software_renderer(std::string_view renderer);

// Whether the page is painted on the CPU (WebKit's hardware acceleration
// off): where the GL renderer is a software one, whose driver crashes
// WebKit's GPU painting threads, or cannot be read at all. The user's own
// WebKit switches (`getenv` reads the environment) leave the choice to
// WebKit, and then the renderer is not asked for.
bool page_on_cpu(const std::function<const char*(const char*)>& getenv,
                 const std::function<std::optional<std::string>()>& renderer);

// Whether a navigation may stay in the window: only our own scheme.
bool is_app_url(std::string_view uri);
// Whether a link may go to the system opener: http, https and mailto only.
bool is_external_url(std::string_view uri);

}  // namespace vorlo::webview
