#pragma once
// The updater of this build: the release feed read over HTTP, the package
// streamed to a private temporary folder and its minisign signature checked
// before anything is unpacked, then the installed folder swapped for the
// unpacked copy and the program started again from it.
#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/minisign.h"
#include "app/update/update.h"
#include "platform/http.h"

namespace vorlo::app::update {

// Semantic versions ("1.2.3-rc.1+build", a leading "v" allowed).
struct SemVer {
    uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;
};
std::optional<SemVer> parse_semver(std::string_view text);
std::strong_ordering compare(const SemVer& a, const SemVer& b);

// This build's key in the feed's "platforms".
std::string_view platform_target();

// Largest package accepted.
inline constexpr uint64_t kMaxPackageBytes = 1ull << 30;

struct FeedOptions {
    std::string feed_url;
    // Standard Base64 of the release key file.
    std::string public_key;
    std::string current_version;
    std::string target = std::string(platform_target());
    // Where private download folders are made.
    std::filesystem::path temp_root = std::filesystem::temp_directory_path();
    // The installed folder and the program inside it that is started again.
    std::filesystem::path install_root;
    std::filesystem::path program;  // relative to install_root
};

class FeedUpdater final : public Updater {
  public:
    // Fails when the key cannot be read.
    static Result<std::unique_ptr<FeedUpdater>> make(FeedOptions opts, http::Transport& http);

    Result<std::optional<Release>> check() override;
    Result<std::unique_ptr<Package>> download(
        const Release& release,
        const std::function<void(uint64_t, std::optional<uint64_t>)>& on_chunk) override;
    Status install(const Package& package) override;
    Status restart() override;

  private:
    FeedUpdater(FeedOptions opts, minisign::PublicKey key, http::Transport& http)
        : opts_(std::move(opts)), key_(key), http_(http) {}
    FeedOptions opts_;
    minisign::PublicKey key_;
    http::Transport& http_;
};

// The folder of the running program and its file name.
std::pair<std::filesystem::path, std::filesystem::path> running_program();

}  // namespace vorlo::app::update
