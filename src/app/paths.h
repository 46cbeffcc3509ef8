#pragma once
// The per-user application data directory: the platform's data home joined
// with the bundle identifier. On Linux the data home is $XDG_DATA_HOME when
// it is an absolute path, else ~/.local/share.
#include <filesystem>
#include <string_view>

#include "app/env.h"
#include "platform/build_info.h"
#include "platform/result.h"

namespace vorlo::app {

inline constexpr std::string_view kBundleIdentifier = build::kBundleId;

// Fails with "appDataDirUnavailable" when no home directory can be found.
Result<std::filesystem::path> app_data_dir(const EnvLookup& env = {},
                                           std::string_view bundle_identifier = kBundleIdentifier);

}  // namespace vorlo::app
