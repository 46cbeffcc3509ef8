#pragma once
// Unpacks a gzip-compressed tar archive (ustar, GNU long names, pax paths)
// into an empty folder. Regular files and folders only: links, devices and
// any entry whose path is absolute or climbs out of the folder refuse the
// whole archive.
#include <filesystem>

#include "platform/result.h"

namespace vorlo::app::update {

Status extract_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest);

}  // namespace vorlo::app::update
