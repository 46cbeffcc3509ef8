#include <algorithm>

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

std::string reload_address(std::string_view shown) {
    const std::string address =
        is_app_url(shown) ? std::string(shown) : std::string(kAppOrigin) + "/index.html";
    // The route's own query sits in the hash: the flag goes before it.
    const size_t hash = std::min(address.find('#'), address.size());
    std::string head = address.substr(0, hash);
    const size_t query = head.find('?');
    if (query != std::string::npos) {
        const std::string flag(kReloadedFlag);
        for (size_t at = query + 1; at <= head.size();) {
            const size_t end = std::min(head.find('&', at), head.size());
            const std::string_view param = std::string_view(head).substr(at, end - at);
            if (param.substr(0, param.find('=')) == flag) return address;  // flagged already
            at = end + 1;
        }
    }
    head += query == std::string::npos ? '?' : '&';
    head += kReloadedFlag;
    head += "=1";
    return head + address.substr(hash);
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
