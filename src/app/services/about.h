#pragma once
// The running build as the About tab shows it, the fixed help pages and the
// data folder, both handed to the system opener.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/opener.h"
#include "platform/result.h"

namespace vorlo::app::about {

// Fixed addresses of this build.
inline constexpr std::string_view kSourceRepository = "https://ovald.app/source/vorlo-bot";
inline constexpr std::string_view kLicenceUrl = "https://ovald.app/vorlo-bot/licence";
inline constexpr std::string_view kSupportAddress = "support@ovald.app";
// The desktop shell this program is built on.
inline constexpr std::string_view kShellName = "gtk3-webkit2gtk-4.1";

// The operating system and processor of this build.
std::string_view build_os();
std::string_view build_arch();

struct AppInfo {
    std::string version;
    std::string os;
    std::string arch;
    std::string shell;
    std::optional<std::string> webview;
    bool live_build = true;
    std::string identifier;
    std::optional<std::string> data_dir;
};
void to_json(Json& j, const AppInfo& info);

// `webview`: the running window's engine version, none without one.
AppInfo app_info(const DataDir& data_dir, std::optional<std::string> webview);

enum class HelpLink : uint8_t {
    UserGuide,
    WebAccount,
    WebApiKeys,
    Chart,
    Terms,
    Privacy,
    RiskNotice,
    Source,
    Releases,
    Licence,
    Support,
    Security,
};
inline constexpr std::array<std::string_view, 12> kHelpLinkNames = {
    "userGuide",  "webAccount", "webApiKeys", "chart",   "terms",   "privacy",
    "riskNotice", "source",     "releases",   "licence", "support", "security"};
std::string_view name_of(HelpLink link);
Status read_json(const json::Ctx& c, const json::Value& v, HelpLink& out);

// What the link opens; the web pages sit under `api_base` without its
// trailing "/".
std::string help_link_target(HelpLink link, std::string_view api_base);

// The opener's message on failure.
Status open_help_link(Opener& opener, HelpLink link, std::string_view api_base);
// The directory is not created first; the data directory's error when it
// cannot be resolved.
Status open_data_dir(Opener& opener, const DataDir& data_dir);

}  // namespace vorlo::app::about
