#pragma once
#include <filesystem>

namespace vorlo::fakes {

// A fresh private folder under the system temp dir, removed with everything
// in it when the fixture goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return path_ / p; }

  private:
    std::filesystem::path path_;
};

}  // namespace vorlo::fakes
