#include "fakes/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vorlo::fakes {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace vorlo::fakes
