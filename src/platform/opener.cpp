#include "platform/opener.h"

#include <glib.h>

#include <cstdio>

namespace vorlo {

Status SystemOpener::open(std::string_view target) {
    // A target that looks like an option would be read as one.
    if (target.empty() || target.front() == '-') return Err{"Invalid target"};
    std::string arg(target);
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), arg.data(), nullptr};
    GError* err = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib forks an intermediate child that
    // exits at once, so the handler is adopted by init and never a zombie.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                       &err)) {
        std::string message = err && err->message ? err->message : "Failed to start xdg-open";
        if (err) g_error_free(err);
        return Err{message};
    }
    return {};
}

Status LogOpener::open(std::string_view target) {
    std::fprintf(stderr, "open: %.*s\n", static_cast<int>(target.size()), target.data());
    return {};
}

Status NoOpener::open(std::string_view) {
    return Err{"No opener in this build"};
}

}  // namespace vorlo
