#pragma once
// The application data directory, resolved once at start-up and read by
// every feature through this one object ("appDataDirUnavailable" when no
// directory could be resolved).
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/result.h"

namespace vorlo {

class DataDir {
  public:
    explicit DataDir(Result<std::filesystem::path> dir) : dir_(std::move(dir)) {}

    const Result<std::filesystem::path>& path() const { return dir_; }
    // The directory joined with a file name.
    Result<std::filesystem::path> file(std::string_view name) const {
        if (!dir_.ok()) return Err{dir_.error()};
        return *dir_ / name;
    }

  private:
    Result<std::filesystem::path> dir_;
};

}  // namespace vorlo
