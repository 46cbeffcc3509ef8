#include "platform/text.h"
#include "platform/webview/gtk_shell.h"

namespace vorlo::webview {

namespace {
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           ascii_lower(std::string(s.substr(0, prefix.size()))) == prefix;
}
}  // namespace

bool is_app_url(std::string_view uri) {
    const std::string_view origin = kAppOrigin;
    if (!starts_with_ci(uri, origin)) return false;
    // The authority must end right after the origin.
    return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
           uri[origin.size()] == '#';
}

bool PageRestarts::allow(int64_t now_ms) {
    std::erase_if(ends_, [now_ms](int64_t at) { return now_ms - at >= kWindowMs; });
    ends_.push_back(now_ms);
    return static_cast<int>(ends_.size()) < kLimit;
}

bool is_software_renderer(std::string_view renderer) {
    const std::string name = ascii_lower(std::string(renderer));
    for (std::string_view soft : {"llvmpipe", "softpipe", "swrast", "software rasterizer"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

bool page_on_cpu(const std::function<const char*(const char*)>& getenv,
                 const std::function<std::optional<std::string>()>& renderer) {
    for (const char* own : {"WEBKIT_DISABLE_COMPOSITING_MODE", "WEBKIT_SKIA_ENABLE_CPU_RENDERING"})
        if (getenv(own)) return false;
    const auto name = renderer();
    return !name || is_software_renderer(*name);
}

bool is_external_url(std::string_view uri) {
    for (char c : uri) {
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7f)
            return false;  // no spaces or controls
    }
    return starts_with_ci(uri, "https://") || starts_with_ci(uri, "http://") ||
           starts_with_ci(uri, "mailto:");
}

}  // namespace vorlo::webview
