#pragma once
// The user's risk settings for the whole run. Every part that enforces a
// limit asks here; nothing here enforces one. The settings live in
// config.json of the data directory; every change saves the whole file.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/result.h"
#include "risk/model.h"

namespace vorlo::risk {

inline constexpr const char* kConfigFile = "config.json";
inline constexpr const char* kUnreadableLine =
    "risk settings unreadable: running on the defaults until the user saves";
// A setter's error when config.json could not be written.
inline constexpr const char* kSaveFailed = "riskSaveFailed";
// A setter's error when an unreadable config.json could not be copied aside,
// so it was left in place rather than replaced.
inline constexpr const char* kCopyAsideFailed = "riskConfigCopyFailed";
// set_balance's error for a balance below model::kMinBalance (or no number),
// with that least as its detail.
inline constexpr const char* kBalanceBelowMin = "riskBalanceBelowMin";

class RiskManager {
  public:
    // Reads config.json of `dir` (none: the directory did not resolve). A
    // missing file gives the defaults silently; an unreadable one gives the
    // defaults, a copy of its bytes aside and the note.
    static std::unique_ptr<RiskManager> load(const std::optional<std::filesystem::path>& dir,
                                             Clock& clock = system_clock());

    explicit RiskManager(model::RiskConfig config = {}, std::optional<std::string> note = {},
                         Clock& clock = system_clock());
    RiskManager(const RiskManager&) = delete;
    RiskManager& operator=(const RiskManager&) = delete;

    model::RiskLimits limits() const;
    double effective_daily_loss_pct() const;
    double balance() const;
    bool close_on_stop() const;
    model::ViewThresholds view_thresholds() const;

    // Each setter saves the whole file first and takes the change only once
    // it is saved: a save that fails answers kSaveFailed or kCopyAsideFailed
    // and the settings in force stay those the file holds.
    Result<model::RiskState> set_level(const std::filesystem::path& dir, model::RiskLevel level);
    // Refuses a balance below model::kMinBalance, or one that is no number,
    // with kBalanceBelowMin and changes nothing: a typed balance is never
    // quietly replaced by another.
    Result<model::RiskState> set_balance(const std::filesystem::path& dir, double balance);
    Result<model::RiskState> set_close_on_stop(const std::filesystem::path& dir, bool close);
    // Stored unchanged (no range check); none clears the override.
    Result<model::RiskState> set_daily_loss_override(const std::filesystem::path& dir,
                                                     std::optional<double> pct);
    Result<model::RiskState> set_view_thresholds(const std::filesystem::path& dir,
                                                 const model::ViewThresholds& t);

    model::RiskState state() const;
    // The unreadable note: the name of the copy set aside, "" when no copy
    // could be made; none when the settings were read or never existed.
    std::optional<std::string> unreadable() const;

  private:
    template <class F>
    Result<model::RiskState> change(const std::filesystem::path& dir, F&& apply);
    // Writes the copy; false (and the reason in `error`) when it could not.
    bool save(const std::filesystem::path& dir, const model::RiskConfig& copy, std::string& error);

    Clock& clock_;
    mutable std::mutex settings_mu_;  // "risk mutex"
    model::RiskConfig config_;
    mutable std::mutex note_mu_;  // "risk mutex"
    std::optional<std::string> note_;
    // Held from a change through its write, so the file follows the order
    // of the changes.
    std::mutex save_mu_;
    // The bad file's bytes while no copy of them exists beside it; a save
    // copies them aside first and never replaces them otherwise.
    bool aside_pending_ = false;
    std::optional<std::string> aside_bytes_;
    int64_t load_ms_ = 0;
};

}  // namespace vorlo::risk
