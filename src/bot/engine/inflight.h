#pragma once
// The journal of live entries in flight: `inflight-entries.json` in the data
// directory holds a record of every live entry order from just before it is
// sent until its outcome is booked, so that a crash, a forced quit or a lost
// answer cannot lose a position. The journal object also keeps, in memory,
// the client ids being sent right now by this process and the flag that
// refuses new live entries while the application quits.
//
// Locks: the file lock serialises every read-modify-write of the file; the
// active list is held only for its own edits and never with the file lock;
// the resolve lock (one resolver pass or pending resolution at a time) is
// taken before either of them. A symbol's entry lock is taken before any
// of them and never while one is held.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/engine/user_trade.h"
#include "bot/model/open_position.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::bot::engine {

inline constexpr const char* kInflightFile = "inflight-entries.json";

struct InflightEntry {
    std::string venue;
    std::string symbol;
    bool is_long = true;
    std::string client_id;
    double sl = 0;
    double tp = 0;
    model::OpenPosition planned;
    std::optional<LevelPair> levels;  // (target, stop) as the signal gave them
    uint64_t at_ms = 0;

    bool operator==(const InflightEntry&) const = default;

    static InflightEntry make(const model::OpenPosition& planned, std::string client_id,
                              std::optional<LevelPair> levels, uint64_t at_ms);
};
void to_json(Json& j, const InflightEntry& e);
Status read_json(const json::Ctx& c, const json::Value& v, InflightEntry& out);

// The file operations on a data directory.
namespace inflight_file {
// Records in file order; a missing file is an empty list; any other read or
// parse failure is its message.
Result<std::vector<InflightEntry>> load(const std::filesystem::path& dir);
// Replaces the content, or deletes the file for an empty list.
Status store(const std::filesystem::path& dir, const std::vector<InflightEntry>& list);
bool exists(const std::filesystem::path& dir);
}  // namespace inflight_file

// Where a guard's finish reports a journal it could not update.
using NoteFn =
    std::function<void(std::string_view symbol, std::string_view code, std::string detail)>;

class InflightJournal;

// Proof that one entry is journaled and marked active. Dropping it (finished
// or not) takes its client id out of the active list; it never touches the
// file.
class InflightGuard {
  public:
    InflightGuard(InflightGuard&& o) noexcept;
    InflightGuard& operator=(InflightGuard&& o) noexcept;
    InflightGuard(const InflightGuard&) = delete;
    InflightGuard& operator=(const InflightGuard&) = delete;
    ~InflightGuard();

    const std::string& client_id() const { return client_id_; }
    // Removes the record (a failure becomes the note "storeWriteFailed" for
    // the symbol "—"), then releases the guard.
    void finish(const NoteFn& note) &&;

  private:
    friend class InflightJournal;
    InflightGuard(InflightJournal* j, std::string client_id)
        : journal_(j), client_id_(std::move(client_id)) {}
    void release();
    InflightJournal* journal_ = nullptr;
    std::string client_id_;
};

class InflightJournal {
  public:
    explicit InflightJournal(const DataDir& data_dir) : data_dir_(data_dir) {}
    InflightJournal(const InflightJournal&) = delete;
    InflightJournal& operator=(const InflightJournal&) = delete;

    // Journals the entry and marks it active: "liveAppClosing" while the
    // application quits, "liveInflightWriteFailed" when the journal cannot
    // be read or written (an unreadable journal is never overwritten).
    Result<InflightGuard> begin(const InflightEntry& entry);

    Result<std::vector<InflightEntry>> load() const;
    // Drops every record of the client id; success without a write when
    // there is none.
    Status remove(std::string_view client_id);
    bool is_active(std::string_view client_id) const;
    size_t active_count() const;
    // Whether the journal file exists (it is not parsed).
    bool has_records() const;
    std::vector<InflightEntry> records_on(std::string_view venue) const;
    std::vector<std::string> record_venues() const;

    // The quit flow: once set, every begin is refused.
    void set_closing() { closing_.store(true); }
    void clear_closing() { closing_.store(false); }
    bool closing() const { return closing_.load(); }
    // Sets the closing flag, then looks every 100 ms whether no entry is
    // being sent; true at the first look that finds none, false after
    // `limit_ms`.
    bool wait_idle(int64_t limit_ms, const Clock& clock, Sleeper& sleeper);

    // One resolver pass (or pending resolution) at a time.
    std::mutex& resolve_lock() { return resolve_mu_; }

    // One live entry at a time on an account's symbol, held from its check
    // that nothing holds the symbol until its outcome is booked or journaled,
    // so a second entry sees the first one's position.
    std::unique_lock<std::mutex> lock_symbol(std::string_view exchange_id, std::string_view symbol);

    const DataDir& data_dir() const { return data_dir_; }

  private:
    friend class InflightGuard;
    void drop_active(const std::string& client_id);

    const DataDir& data_dir_;
    std::atomic<bool> closing_{false};
    mutable std::mutex active_mu_;
    std::vector<std::string> active_;
    std::mutex file_mu_;
    std::mutex resolve_mu_;
    std::mutex symbols_mu_;  // held only to find or add a symbol's lock
    std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> symbol_mu_;
};

}  // namespace vorlo::bot::engine
