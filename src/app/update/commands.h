#pragma once
// app_check_update and app_install_update, over this build's feed updater.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/update/feed_updater.h"
#include "app/update/update.h"
#include "platform/command/registry.h"
#include "platform/http.h"

namespace vorlo::app::update {

// The feed address on the product web service.
inline constexpr std::string_view kFeedPath = "/downloads/ovald-fenu/latest-macos.json";

// Makes the feed updater at its first use and keeps it.
class UpdaterSource {
  public:
    // `options` is called once, at the first use.
    explicit UpdaterSource(std::function<FeedOptions()> options,
                           http::Transport* transport = nullptr);
    Result<Updater*> get();

  private:
    std::function<FeedOptions()> options_;
    http::Client own_http_{http::ClientOptions{.total_timeout = std::chrono::seconds(30)}};
    http::Transport& http_;
    std::mutex mu_;
    std::unique_ptr<FeedUpdater> updater_;
};

// Everything in `env` must outlive the registry.
void register_update_commands(cmd::Registry& registry, Env env);

}  // namespace vorlo::app::update
