#pragma once
// BotManager: the in-memory registry of the five signal bots: saved
// configurations, the running set, the open positions with their marks,
// watch times and close claims, pilot counters, armed live terms, the daily
// kill switch, skip notes and the judge ledger. One instance for the run,
// shared by reference; everything that opens, manages or closes a signal-bot
// position reaches the bots through it.
//
// Every field has its own lock, held for one short step only and never
// across a store write's wait for another lock or a network call. Nesting
// order: configs, then running, then the others (skips before regime and
// pilots); the claims, positions, marks and watched locks are never held
// together.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bot/manager/close_claim.h"
#include "bot/manager/judged.h"
#include "bot/manager/links.h"
#include "bot/manager/live_terms.h"
#include "bot/model/status.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/result.h"
#include "store/store.h"

namespace vorlo::bot {

using model::BotDeskStatus;
using model::PositionAtStop;
using model::PositionMark;
using model::SkipNote;

// The symbol of a note about no market: one em dash.
inline constexpr std::string_view kNoMarket = "\u2014";
inline constexpr uint64_t kDayMs = model::kDayMs;
inline constexpr uint64_t kWatchRecentMs = 60'001;
inline constexpr std::string_view kRunningKindsKey = "running_kinds";
inline constexpr std::string_view kTrippedDayKey = "tripped_day";

std::string config_key(BotKind kind);  // "bot_config.<kind>"
std::string pilot_key(BotKind kind);   // "pilot_left.<kind>"

// The kinds' names in kind order, joined by ",".
std::string running_body(const std::set<BotKind>& kinds);
// Pieces split at ",", trimmed and read as kinds; the rest is skipped.
std::vector<BotKind> parse_running(std::string_view text);
// An optional "+" and digits, no blanks, fitting 32 bits.
std::optional<uint32_t> parse_u32(std::string_view text);

// The held-out live rows ("<kind> <signal id>") that belong to the kind.
size_t unreadable_for(const std::vector<std::string>& rows, BotKind kind);

// "botCapitalAboveCap|{shown cap}" when a cap above 0 is below the capital.
Status check_capital_cap(const BotConfig& config, double cap);

struct BotEnv {
    store::StoreManager& store;
    const DataDir& data_dir;
    const Clock& clock = system_clock();
    // The Binance futures base in force (production or the test network).
    std::string binance_futures_base;
    // None when trading may go on, else the blocking code; empty: never blocked.
    std::function<std::optional<std::string>()> trading_blocked = {};
    // Lifts a halt of the Pine bots; empty: nothing to lift.
    std::function<void()> pine_on_start = {};
    // The sandbox switch's environment value; empty: the process environment.
    std::function<std::optional<std::string>()> sandbox_env = {};
};

class BotManager {
  public:
    explicit BotManager(BotEnv env);
    BotManager(const BotManager&) = delete;
    BotManager& operator=(const BotManager&) = delete;

    // The engine and the risk limits join once they exist; until then the
    // defaults of links.h answer. The linked objects outlive the manager.
    void set_engine(EngineLink* engine);
    void set_risk(RiskLink* risk);
    EngineLink& engine() const;
    const RiskLink& risk() const;
    std::optional<std::string> trading_blocked() const;
    uint64_t now_ms() const;

    // --- Configurations ---
    std::optional<BotConfig> config_for(BotKind kind) const;
    // Saved, with the pilot counter when one is given, in one write; only
    // then kept in memory. A failed write keeps the earlier configuration
    // and answers the store's error.
    Status store_config(const BotConfig& config, std::optional<uint32_t> pilot_left = std::nullopt);
    // For a change that lowers risk: kept in memory at once, then saved; a
    // failed write is a note and is written again until the store takes it.
    void keep_config(const BotConfig& config);
    // In memory only.
    void configure(const BotConfig& config);
    std::optional<BotConfig> running_config(BotKind kind) const;

    // --- Running set ---
    // Starts once the stored list of bots to resume says so; a failed write
    // leaves the kind stopped and answers the store's error.
    Status start(BotKind kind);
    // Stops at once, whatever the store says (a failed write is a note and
    // is written again).
    void stop(BotKind kind);
    bool any_running() const;
    // Sorted by kind name, each with its configuration's live flag.
    std::vector<std::pair<BotKind, bool>> running_bots() const;
    void save_running();

    // --- Engine loop: started once, on first demand, never stopped ---
    void ensure_loop();
    bool loop_started() const;

    // --- BTC regime and cached equity ---
    uint8_t btc_regime() const;
    void set_btc_regime(uint8_t regime);
    void cache_equity(uint64_t at_ms, double equity);
    std::optional<std::pair<double, uint64_t>> cached_equity() const;

    // --- Position book ---
    void add_position(const OpenPosition& position);
    bool add_position_if_free(const OpenPosition& position);
    bool update_position(const OpenPosition& position);
    void remove_position(const std::string& signal_id, BotKind kind);
    bool has_position(const std::string& signal_id, BotKind kind) const;
    bool holds_symbol(BotKind kind, std::string_view symbol) const;
    size_t open_count() const;
    size_t open_count_for(BotKind kind) const;
    std::vector<OpenPosition> positions_snapshot() const;
    void replace_positions(std::vector<OpenPosition> positions);
    bool has_live_exposure() const;

    void record_mark(const OpenPosition& position, uint64_t at_ms, double price);
    std::vector<PositionMark> marks_of(const std::vector<OpenPosition>& positions);
    void mark_watched(const std::string& signal_id, BotKind kind, uint64_t at_ms);
    bool watched_recently(const std::string& signal_id, BotKind kind, uint64_t now_ms) const;

    CloseClaims& close_claims() { return claims_; }
    bool claim_open(const std::string& signal_id, BotKind kind);
    // The claim of an open position as an owning guard; empty when another
    // closer holds it or the position is not open.
    ClaimGuard claim_open_guard(const std::string& signal_id, BotKind kind);

    // --- Pilot counters, armed terms, kill switch ---
    uint32_t pilot_left(BotKind kind) const;
    void pilot_used(BotKind kind);
    void set_pilot(BotKind kind, uint32_t count);
    std::optional<uint32_t> saved_pilot(BotKind kind);
    void save_pilot_left(BotKind kind);

    std::optional<LiveTerms> armed_terms(BotKind kind) const;
    void set_armed_terms(BotKind kind, const LiveTerms& terms);
    void disarm(BotKind kind);
    // Whether the kind was running.
    bool disarm_and_stop(BotKind kind);

    void trip_kill_switch();
    bool kill_switch_tripped() const;
    uint64_t tripped_day() const { return tripped_day_.load(); }
    void set_tripped_day(uint64_t day_ms) { tripped_day_.store(day_ms); }

    // --- Skip notes and the judge ledger ---
    void push_skip(std::string_view symbol, std::string_view reason,
                   std::optional<std::string> detail = std::nullopt);
    void skip_once(BotKind kind, const std::string& signal_id, std::string_view symbol,
                   std::string_view reason, std::optional<std::string> detail = std::nullopt);
    void judge(BotKind kind, const std::string& signal_id);
    bool judged(BotKind kind, const std::string& signal_id) const;
    size_t clear_settings_verdicts(BotKind kind);
    std::vector<SkipNote> skips_newest_first() const;

    // --- Restore's lists ---
    std::vector<std::string> unreadable_live() const;
    void set_unreadable_live(std::vector<std::string> rows);
    uint64_t vault_reset_at() const { return vault_reset_at_.load(); }
    void set_vault_reset_at(uint64_t at_ms) { vault_reset_at_.store(at_ms); }

    // Fills the registry from the store, once, at start-up.
    void restore();

    // Writes again what the running app holds but the store refused (a stop,
    // a disarm, a kill switch); each engine tick asks. Any other write that
    // lands takes them along too.
    void retry_unsaved();
    bool has_unsaved() const;

    // One snapshot of all signal bots ("tradingBlocked" left null).
    BotDeskStatus status();

    // Removes a stopped bot without positions, entries in flight or
    // leftover orders: its configuration, pilot counter and armed terms.
    Status delete_bot(BotKind kind);

    store::StoreManager& store() { return env_.store; }
    const DataDir& data_dir() const { return env_.data_dir; }

  private:
    void note_store_failure(const std::string& detail);
    // Written, or noted and kept for retry_unsaved.
    void write_meta(std::string_view key, const std::string& value);
    void keep_metas(const std::vector<std::pair<std::string, std::string>>& values);
    void hold_unsaved(const std::vector<std::pair<std::string, std::string>>& values,
                      const std::string& error);
    // The keys written in one transaction, with the unsaved ones they do not
    // replace; the directory's or the store's error.
    Status put_metas(const std::vector<std::pair<std::string, std::string>>& values);
    // The stored list of bots to resume for this running set; the configs
    // lock is held.
    Status write_running(const std::set<BotKind>& running);
    std::set<BotKind> resumable(const std::set<BotKind>& running) const;
    std::optional<std::string> sandbox_value() const;

    BotEnv env_;
    NoEngine no_engine_;
    DefaultRisk default_risk_;
    std::atomic<EngineLink*> engine_;
    std::atomic<const RiskLink*> risk_;

    mutable std::mutex configs_mu_;  // "bot mutex", each of them
    std::map<BotKind, BotConfig> configs_;
    // The list of bots to resume as last stored (configs lock); none: unknown.
    std::optional<std::string> stored_running_;
    mutable std::mutex running_mu_;
    std::set<BotKind> running_;
    // Meta values the running app holds whose write failed, by key.
    mutable std::mutex unsaved_mu_;
    std::map<std::string, std::string> unsaved_;
    mutable std::mutex regime_mu_;
    uint8_t regime_ = 2;
    mutable std::mutex loop_mu_;
    std::shared_ptr<LoopStop> loop_stop_;
    mutable std::mutex equity_mu_;
    std::optional<std::pair<double, uint64_t>> equity_;
    mutable std::mutex positions_mu_;
    std::vector<OpenPosition> positions_;
    CloseClaims claims_;
    mutable std::mutex watched_mu_;
    std::map<model::MarkKey, uint64_t> watched_;
    mutable std::mutex marks_mu_;
    model::MarkTable marks_;
    mutable std::mutex pilots_mu_;
    std::map<BotKind, uint32_t> pilots_;
    mutable std::mutex armed_mu_;
    std::map<BotKind, LiveTerms> armed_;
    std::atomic<uint64_t> tripped_day_{0};
    mutable std::mutex skips_mu_;
    std::deque<SkipNote> skips_;
    mutable std::mutex ledger_mu_;
    JudgeLedger ledger_;
    mutable std::mutex unreadable_mu_;
    std::vector<std::string> unreadable_live_;
    std::atomic<uint64_t> vault_reset_at_{0};
};

}  // namespace vorlo::bot
