#pragma once
// PineManager: the Pine bot's state between engine ticks: the bar feed's
// HTTP client, the per-symbol status shown to the page, the bars already
// handled, the halt reason (mirrored in meta "pine.halted"), the trigger
// titles of the current script, the phase's throttle times and the count
// of failed runs. One instance for the run, shared by reference.
//
// One mutex guards the state; it is held for short reads and writes only,
// never across a store call, a request or a wait. The run permit keeps two
// phases from overlapping.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/model/bot_config.h"
#include "bot/pinebot/types.h"
#include "platform/data_dir.h"
#include "platform/http.h"
#include "store/store.h"

namespace vorlo::bot::pinebot {

inline constexpr std::string_view kHaltedKey = "pine.halted";
inline constexpr uint32_t kHaltCount = 3;

// "pineHalted|3"
std::string halt_reason();

class PineManager {
  public:
    struct Inner {
        std::optional<uint64_t> last_line;
        std::optional<std::pair<std::string, std::map<std::string, std::string>>> titles;
        // Outer empty: not read from the store yet.
        std::optional<std::optional<std::string>> halted;
        std::map<std::string, std::pair<std::string, uint64_t>> done;
        std::map<std::string, PineSymbolStatus> status;
        uint64_t last_pending = 0;
        uint64_t last_sync = 0;
        uint32_t failed_in_a_row = 0;

        // The status of `symbol`, created empty when missing.
        PineSymbolStatus& entry(const std::string& symbol);
    };

    // `transport` replaces the bar feed's own client (tests); it outlives the manager.
    PineManager(store::StoreManager& store, const DataDir& data_dir,
                http::Transport* transport = nullptr);
    PineManager(const PineManager&) = delete;
    PineManager& operator=(const PineManager&) = delete;

    // The bar feed's client (10 s total time-out).
    http::Transport& client() { return transport_ ? *transport_ : client_; }

    // The phase's permit, taken without waiting.
    bool try_begin_run() { return run_.try_acquire(); }
    void end_run() { run_.release(); }

    // Runs `f(Inner&)` under the lock; `f` must not wait or touch the store.
    template <class F>
    auto locked(F&& f) {
        std::lock_guard lk(mu_);
        return f(inner_);
    }

    void ran(const std::string& symbol, uint64_t bar_time, uint64_t bars_used, uint64_t run_ms,
             std::vector<FiredTrigger> fired, uint64_t now);
    void note(const std::string& symbol, std::string text);
    void failed(const std::string& symbol, const PineRunError& error);
    std::string title(std::string_view script_hash, const std::string& trigger_id) const;

    // The halt reason, read from the store once; a missing or empty value, a
    // store error or no data directory all mean no halt.
    std::optional<std::string> halted();
    // Clearing also resets the failure count. The store write's failure is ignored.
    void set_halt(std::optional<std::string> reason);

    bool is_done(const std::string& symbol, std::string_view script_hash,
                 uint64_t bar_close_ms) const;
    void mark_done(const std::string& symbol, std::string script_hash, uint64_t bar_close_ms);

    // The stored status of each symbol, or one with only its name.
    std::vector<PineSymbolStatus> statuses(const std::vector<std::string>& symbols) const;
    uint32_t failed_in_a_row() const;

  private:
    store::StoreManager& store_;
    const DataDir& data_dir_;
    http::Client client_;
    http::Transport* transport_;
    std::counting_semaphore<1> run_{1};
    mutable std::mutex mu_;
    Inner inner_;
};

// Called when the user starts the Pine bot, after the start checks passed:
// clears a halt.
void on_start(PineManager& manager);

}  // namespace vorlo::bot::pinebot
