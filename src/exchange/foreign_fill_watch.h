#pragma once
// The foreign-fill watch: while the user has it on, one scan pass every 60 s
// with the vault's trade-only Binance key, the position and the alarms kept
// in the store across restarts, and, when a pass finds a new foreign fill, a
// line on standard error and every bot stopped from opening.
//
// Locks: the state lock is taken before the store's connection lock (every
// save runs under it); the watching lock is never held with it; the
// own-order book's locks are never taken under either.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "exchange/foreign_fill.h"
#include "exchange/manager.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/runtime.h"
#include "store/store.h"
#include "vault/manager.h"

namespace vorlo::exchange {

inline constexpr const char* kWatchStateMetaKey = "foreign_fill_state";
inline constexpr size_t kMaxAlarms = 200;
inline constexpr int64_t kWatchIntervalMs = 60'000;

struct WatchState {
    bool enabled = false;
    ScanCursor cursor;
    std::vector<ForeignFill> alarms;  // oldest first, at most 200
    std::optional<uint64_t> lastCheckMs;
    std::optional<std::string> lastError;
    bool operator==(const WatchState&) const = default;
};
Json to_json(const WatchState& s);
Status read_json(const json::Ctx& c, const json::Value& v, WatchState& s);

struct ForeignFillView {
    bool liveBuild = true;
    bool enabled = false;
    bool watching = false;
    std::optional<uint64_t> lastCheckMs;
    std::optional<std::string> lastError;
    std::vector<ForeignFill> alarms;
};
Json to_json(const ForeignFillView& v);

// The page code of a pass's failure: "binanceRefused{code}" for a refused key
// or request, else "binanceUnreachable", "binanceRateLimited", "binanceUnconfirmed".
std::string error_code(const BinanceKeyCheckError& e);

// Appends the fills not yet alarmed (same symbol and trade id), keeps the
// newest 200; true when one was added.
bool add_alarms(WatchState& state, const std::vector<ForeignFill>& fills);

// Where the watch keeps its state: the store's meta table in the data directory.
struct WatchStore {
    store::StoreManager& store;
    const DataDir& data_dir;
    const Clock& clock = system_clock();
};

class ForeignFillManager {
  public:
    ForeignFillManager() = default;
    ForeignFillManager(const ForeignFillManager&) = delete;
    ForeignFillManager& operator=(const ForeignFillManager&) = delete;

    ForeignFillView view() const;
    std::vector<ForeignFill> alarms() const;
    bool enabled() const;

    // The page's commands; each answers the view once the store took the
    // change, else the store's error with nothing changed.
    Result<ForeignFillView> ack(const WatchStore& where);
    Result<ForeignFillView> set_enabled(const WatchStore& where, bool on);

    // Start-up: the stored state replaces the initial one when it reads.
    void load(const WatchStore& where);

    // A copy of the whole state.
    WatchState state() const;

    // The watch's own pass: the switch and a copy of the position at its
    // start; at its end the outcome is kept unless the watch was switched
    // off meanwhile (true when a new alarm was added).
    std::pair<bool, ScanCursor> pass_start() const;
    bool pass_end(const WatchStore& where, ScanCursor cursor, uint64_t now_ms,
                  const ScanResult& result);
    void set_watching(bool on);

  private:
    Status save_locked(const WatchStore& where, const WatchState& state) const;

    mutable std::mutex state_mu_;
    WatchState state_;
    mutable std::mutex watching_mu_;
    bool watching_ = false;
};

// What one pass reads of the rest of the app.
struct WatchDeps {
    ForeignFillManager& manager;
    ExchangeManager& exchange;
    vault::VaultManager& vault;
    WatchStore where;
    // The live positions' stop and take-profit ids, then the live mirrors' stops.
    std::function<std::vector<KnownAlgo>()> known_algos;
    // The orders the positions, the in-flight journal and the mirrors hold,
    // and the client ids this install sent.
    std::function<OwnRecords()> own_records;
    // Stops every signal bot and strategy bot from opening; closes nothing.
    std::function<void()> stop_opening;
    // One diagnostic line (standard error in the app).
    std::function<void(const std::string&)> diag;
};

// One pass of the watch.
void tick(const WatchDeps& deps);

// Loads the stored state, installs the stored own-order book and starts the
// loop (first pass after 60 s). Without a data directory nothing is loaded
// and no loop starts (an empty handle).
Runtime::Thread spawn(Runtime& runtime, WatchDeps deps);

}  // namespace vorlo::exchange
