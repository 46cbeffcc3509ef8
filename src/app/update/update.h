#pragma once
// Whether a newer release exists, and its install in the steps the app
// requires: the typed word, a fresh check, a backup, the download with
// progress, a hold on live entries in flight, the install and a restart.
// The back end never checks or installs on its own; the page asks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/events.h"
#include "platform/json.h"
#include "platform/result.h"

namespace vorlo::app::update {

inline constexpr std::string_view kProgressEvent = "app:update-progress";
inline constexpr std::string_view kConfirmWord = "UPDATE";
// The updater's message when no usable release document could be read.
inline constexpr std::string_view kNoReleaseJson =
    "Could not fetch a valid release JSON from the remote";
// How long the install waits for live entries being sent.
inline constexpr int64_t kHoldLimitMs = 10'000;

struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    std::optional<int64_t> date_ms;
};

struct UpdateCheck {
    std::string current;
    std::optional<AvailableUpdate> available;
    bool off = false;
};
void to_json(Json& j, const AvailableUpdate& a);
void to_json(Json& j, const UpdateCheck& c);

struct UpdateProgress {
    uint64_t downloaded = 0;
    std::optional<uint64_t> total;
};
void to_json(Json& j, const UpdateProgress& p);

// A release the feed offers, with where its package lies.
struct Release {
    AvailableUpdate info;
    std::string url;
    std::string signature;
};

// A downloaded package whose signature was verified; removed with it.
class Package {
  public:
    virtual ~Package() = default;
    virtual const std::filesystem::path& file() const = 0;
};

// The platform component that reads the feed, fetches, verifies, installs
// and restarts. Its errors are message texts.
class Updater {
  public:
    virtual ~Updater() = default;
    // A release only when the feed's version is higher than the running one.
    virtual Result<std::optional<Release>> check() = 0;
    // `on_chunk(bytes, announced length)` for every chunk received.
    virtual Result<std::unique_ptr<Package>> download(
        const Release& release,
        const std::function<void(uint64_t, std::optional<uint64_t>)>& on_chunk) = 0;
    virtual Status install(const Package& package) = 0;
    // Starts the installed application in place of this process; returns
    // only when that failed.
    virtual Status restart() = 0;
};

struct Env {
    std::string current_version;
    std::string identifier;
    // Gets the updater; its message on failure.
    std::function<Result<Updater*>()> updater;
    // A pre-update backup from the running to the offered version; the
    // backup's whole error string on failure.
    std::function<Status(const std::string& from, const std::string& to)> backup;
    EventSink* events = nullptr;
    // The in-flight journal's hold: sets the closing flag and waits until no
    // live entry is being sent (true), or gives up after the limit (false).
    std::function<bool(int64_t limit_ms)> wait_idle;
    std::function<void()> clear_closing;
};

bool off_for(std::string_view identifier);

// The refusal code of the typed word and the identity, or none.
std::optional<std::string> install_refusal(std::string_view identifier,
                                           std::string_view confirmation);

// app_check_update.
Result<UpdateCheck> check(const Env& env);

// app_install_update: returns only when it fails (or when a restart that is
// not a real one returns, in tests).
Status install(const Env& env, std::string_view confirmation);

}  // namespace vorlo::app::update
