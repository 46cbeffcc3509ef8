/*
 * Keeps the risk settings in memory and in step with their file. Loading gives the parsed settings
 * or the defaults, and remembers whether a bad file must still be copied aside before a save may
 * replace it. The setters share one routine that edits a copy, writes it and only then puts it in
 * force. Getters take a short lock and return values, so they don't wait for a disk write.
 */
#include "risk/manager.h"

#include <cmath>
#include <cstdio>

#include "platform/files.h"
#include "platform/text.h"

namespace vorlo::risk {

namespace fs = std::filesystem;

namespace {

// Keeps a minus sign out of the copy's file name: a clock reading of -5 becomes 0.
int64_t non_negative(int64_t ms) {
    return ms < 0 ? 0 : ms;
}

// A load at 1700 ms gives "config.json.unreadable.1700".
std::string aside_name(int64_t ms) {
    return std::string(kConfigFile) + ".unreadable." + std::to_string(ms);
}

}  // namespace

std::unique_ptr<RiskManager> RiskManager::load(const std::optional<fs::path>& dir, Clock& clock) {
    if (!dir) return std::make_unique<RiskManager>(model::RiskConfig{}, std::nullopt, clock);
    const fs::path file = *dir / kConfigFile;
    auto bytes = files::read_file(file);
    // Only a missing file counts as a first run. Any other read error goes on to the unreadable
    // path below, with no bytes in hand.
    if (!bytes && bytes.error() == "notFound")
        return std::make_unique<RiskManager>(model::RiskConfig{}, std::nullopt, clock);
    const int64_t now = non_negative(clock.now_ms());
    if (bytes) {
        // Text that doesn't parse falls through as well, with its bytes still held for the copy.
        if (auto cfg = model::read_config_text(*bytes))
            return std::make_unique<RiskManager>(std::move(*cfg), std::nullopt, clock);
    }
    std::fprintf(stderr, "%s\n", kUnreadableLine);
    std::string note;
    bool copied = false;
    if (bytes) {
        const std::string name = aside_name(now);
        if (files::write_private_atomic(*dir / name, *bytes)) {
            note = name;
            copied = true;
        }
    }
    auto m = std::make_unique<RiskManager>(model::RiskConfig{}, note, clock);
    // Kept so that a copy made by a later save carries the time of this load.
    m->load_ms_ = now;
    if (!copied) {
        m->aside_pending_ = true;
        // With the bytes in memory, the first save can make the copy without the file. When the
        // read itself failed there are none, and that save reads the file again.
        if (bytes) m->aside_bytes_ = std::move(*bytes);
    }
    return m;
}

RiskManager::RiskManager(model::RiskConfig config, std::optional<std::string> note, Clock& clock)
    : clock_(clock), config_(std::move(config)), note_(std::move(note)) {}

model::RiskLimits RiskManager::limits() const {
    std::lock_guard lock(settings_mu_);
    return model::limits_for(config_.level);
}

double RiskManager::effective_daily_loss_pct() const {
    std::lock_guard lock(settings_mu_);
    return model::effective_daily_loss_pct(config_.level, config_.daily_loss_override_pct);
}

double RiskManager::balance() const {
    std::lock_guard lock(settings_mu_);
    return config_.balance;
}

bool RiskManager::close_on_stop() const {
    std::lock_guard lock(settings_mu_);
    return config_.close_on_stop;
}

model::ViewThresholds RiskManager::view_thresholds() const {
    std::lock_guard lock(settings_mu_);
    return config_.view_thresholds;
}

// The settings lock is released before the note's is taken. The two are never held together, so
// they need no order between them.
model::RiskState RiskManager::state() const {
    model::RiskConfig copy;
    {
        std::lock_guard lock(settings_mu_);
        copy = config_;
    }
    std::lock_guard lock(note_mu_);
    return model::state_of(copy, note_);
}

std::optional<std::string> RiskManager::unreadable() const {
    std::lock_guard lock(note_mu_);
    return note_;
}

// Runs with save_mu_ held by change, which guards the aside fields; load sets them before it hands
// the object out.
bool RiskManager::save(const fs::path& dir, const model::RiskConfig& copy, std::string& error) {
    if (aside_pending_) {
        // The bad file has no copy yet: make one before anything replaces it.
        std::optional<std::string> bytes = aside_bytes_;
        // The read failed at load, so it is tried once more. If it fails for a reason that may
        // hide real content, the save is refused and the file stays in place.
        if (!bytes) {
            auto read = files::read_file(dir / kConfigFile);
            if (read)
                bytes = std::move(*read);
            else if (read.error() == "notFound" || read.error() == files::kNotRegularFile ||
                     read.error() == files::kDanglingLink || read.error() == files::kLinkLoop)
                bytes.reset();  // no bytes to keep: a FIFO, a folder, a link to nowhere or a loop
            else {
                std::fprintf(stderr, "risk settings not saved: %s\n", read.error().c_str());
                error = kCopyAsideFailed;
                return false;
            }
        }
        if (bytes) {
            // The load time, not the present, names the copy, so a retry after a failed write aims
            // at the same file.
            const std::string name = aside_name(load_ms_);
            if (auto st = files::write_private_atomic(dir / name, *bytes); !st) {
                std::fprintf(stderr, "risk settings not saved: %s\n", st.error().c_str());
                error = kCopyAsideFailed;
                return false;
            }
        }
        // Cleared before the settings are written: if that write fails, the copy already exists
        // and the next save doesn't make it again.
        aside_pending_ = false;
        aside_bytes_.reset();
    }
    if (auto st = files::write_private_atomic(dir / kConfigFile, model::write_config_text(copy));
        !st) {
        std::fprintf(stderr, "risk settings not saved: %s\n", st.error().c_str());
        error = kSaveFailed;
        return false;
    }
    return true;
}

template <class F>
Result<model::RiskState> RiskManager::change(const fs::path& dir, F&& apply) {
    // Outermost lock, held across the disk write. If level and balance are set at the same moment,
    // the second change starts from the first one's result, so neither is lost.
    std::lock_guard save_lock(save_mu_);
    // Every change goes through this lock, so the copy is the settings in
    // force until it is taken.
    model::RiskConfig copy;
    {
        std::lock_guard lock(settings_mu_);
        copy = config_;
    }
    apply(copy);
    std::string error;
    if (!save(dir, copy, error)) return Err{error};
    {
        std::lock_guard lock(settings_mu_);
        config_ = copy;
    }
    {
        std::lock_guard lock(note_mu_);
        // The file now holds the settings in force, so the note from loading no longer applies.
        note_.reset();
    }
    // state() takes both inner locks itself. std::mutex isn't recursive, so the blocks above must
    // have released them by now.
    return state();
}

Result<model::RiskState> RiskManager::set_level(const fs::path& dir, model::RiskLevel level) {
    return change(dir, [&](model::RiskConfig& c) { c.level = level; });
}

Result<model::RiskState> RiskManager::set_balance(const fs::path& dir, double balance) {
    // The finite test is needed beside the comparison: NaN < kMinBalance is false, and infinity is
    // above any minimum.
    if (!std::isfinite(balance) || balance < model::kMinBalance)
        return Err{err_code(kBalanceBelowMin, num_text(model::kMinBalance))};
    return change(dir, [&](model::RiskConfig& c) { c.balance = balance; });
}

Result<model::RiskState> RiskManager::set_close_on_stop(const fs::path& dir, bool close) {
    return change(dir, [&](model::RiskConfig& c) { c.close_on_stop = close; });
}

Result<model::RiskState> RiskManager::set_daily_loss_override(const fs::path& dir,
                                                              std::optional<double> pct) {
    return change(dir, [&](model::RiskConfig& c) { c.daily_loss_override_pct = pct; });
}

Result<model::RiskState> RiskManager::set_view_thresholds(const fs::path& dir,
                                                          const model::ViewThresholds& t) {
    // Checked before change, so a refused value takes no lock and writes nothing.
    if (auto bad = model::check_thresholds(t)) return Err{*bad};
    return change(dir, [&](model::RiskConfig& c) { c.view_thresholds = t; });
}

}  // namespace vorlo::risk
