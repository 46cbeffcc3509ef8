#include "app/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace vorlo::app {

namespace {
std::optional<std::string> home_from_passwd() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* out = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) != 0 || !out || !out->pw_dir) {
        return std::nullopt;
    }
    return std::string(out->pw_dir);
}
}  // namespace

Result<std::filesystem::path> app_data_dir(const EnvLookup& env,
                                           std::string_view bundle_identifier) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (auto xdg = env_text(env, "XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg) / bundle_identifier;
    }
    auto home = env_text(env, "HOME");
    if (!home || home->empty()) home = env ? std::nullopt : home_from_passwd();
    if (!home || home->empty() || home->front() != '/') return Err{"appDataDirUnavailable"};
    return std::filesystem::path(*home) / ".local" / "share" / bundle_identifier;
}

}  // namespace vorlo::app
