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
// Largest release document read: it holds a version, notes and a few
// addresses and signatures.
inline constexpr uint64_t kMaxFeedBytes = 1ull << 20;

// The version a release's trusted signature comment names: its one
// "version:" field among the fields separated by spaces or tabs
// ("timestamp:1767225600	file:vorlo-bot.tar.gz	version:0.5.0"). None when
// it names none, or more than one.
std::optional<std::string_view> signed_version(std::string_view trusted_comment);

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
    uint64_t max_package_bytes = kMaxPackageBytes;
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
