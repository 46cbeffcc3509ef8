#include "app/services/about.h"

#include "platform/build_info.h"
#include "platform/text.h"

namespace vorlo::app::about {

std::string_view build_os() {
#if defined(__linux__)
    return "linux";
#elif defined(__APPLE__)
    return "macos";
#elif defined(_WIN32)
    return "windows";
#else
    return "unknown";
#endif
}

std::string_view build_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

void to_json(Json& j, const AppInfo& info) {
    j = Json::object();
    j["version"] = info.version;
    j["os"] = info.os;
    j["arch"] = info.arch;
    j["shell"] = info.shell;
    j["webview"] = info.webview ? Json(*info.webview) : Json(nullptr);
    j["liveBuild"] = info.live_build;
    j["identifier"] = info.identifier;
    j["dataDir"] = info.data_dir ? Json(*info.data_dir) : Json(nullptr);
}

AppInfo app_info(const DataDir& data_dir, std::optional<std::string> webview) {
    AppInfo info{.version = build::kVersion,
                 .os = std::string(build_os()),
                 .arch = std::string(build_arch()),
                 .shell = std::string(kShellName),
                 .webview = std::move(webview),
                 .live_build = true,
                 .identifier = build::kBundleId};
    if (const auto& dir = data_dir.path()) info.data_dir = utf8_lossy(dir->native());
    return info;
}

std::string_view name_of(HelpLink link) {
    return kHelpLinkNames[static_cast<size_t>(link)];
}

Status read_json(const json::Ctx& c, const json::Value& v, HelpLink& out) {
    VORLO_ASSIGN_OR_RETURN(size_t i, json::read_enum_index(c, v, kHelpLinkNames));
    out = static_cast<HelpLink>(i);
    return {};
}

std::string help_link_target(HelpLink link, std::string_view api_base) {
    while (!api_base.empty() && api_base.back() == '/') api_base.remove_suffix(1);
    const std::string web(api_base);
    switch (link) {
        case HelpLink::UserGuide:
            return web + "/fenu";
        case HelpLink::WebAccount:
            return web + "/account";
        case HelpLink::WebApiKeys:
            return web + "/account/api-keys";
        case HelpLink::Chart:
            return web + "/chart";
        case HelpLink::Terms:
            return web + "/terms";
        case HelpLink::Privacy:
            return web + "/privacy";
        case HelpLink::RiskNotice:
            return web + "/terms#risk";
        case HelpLink::Source:
            return std::string(kSourceRepository);
        case HelpLink::Releases:
            return std::string(kSourceRepository) + "/releases";
        case HelpLink::Licence:
            return std::string(kLicenceUrl);
        case HelpLink::Support:
            return "mailto:" + std::string(kSupportAddress);
        case HelpLink::Security:
            return "mailto:" + std::string(kSupportAddress) + "?subject=security";
    }
    return web;
}

Status open_help_link(Opener& opener, HelpLink link, std::string_view api_base) {
    return opener.open(help_link_target(link, api_base));
}

Status open_data_dir(Opener& opener, const DataDir& data_dir) {
    const auto& dir = data_dir.path();
    if (!dir) return Err{dir.error()};
    // The path's own bytes: a lossy copy could name another folder.
    return opener.open(dir->native());
}

}  // namespace vorlo::app::about
