#pragma once
// The Telegram feature's state: the settings and what lives only in memory
// (the bot token, pending link codes, the last error, the official relay's
// flags, the notifier's watch), behind one lock that is held only for short
// reads and changes, never across a request or a wait; the send gate, the
// official outbox and the push sender beside it; and what the feature
// reaches of the app.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bot/model/status.h"
#include "bot/strategy/store/strategy_pnl.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/keychain.h"
#include "platform/opener.h"
#include "platform/result.h"
#include "platform/secret_string.h"
#include "store/db.h"
#include "store/store.h"
#include "store/trades.h"
#include "telegram/api.h"
#include "telegram/notify.h"
#include "telegram/push.h"
#include "telegram/settings.h"
#include "tvlink/api.h"

namespace vorlo::telegram {

inline constexpr uint64_t kLinkCodeMs = 600'000;
inline constexpr std::string_view kLinkAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

// What "/status" and "/stop" read and do, through the desk bridge.
struct DeskStatusLine {
    std::vector<std::string> bots_running;
    uint64_t open_positions = 0;
    double today_net_pct = 0;
    bool kill_switch_tripped = false;
};
struct StopAck {
    bool stopped = false;         // the reply's code was "stopped"
    std::optional<int64_t> open;  // its "open" count
};
class ChatDesk {
  public:
    virtual ~ChatDesk() = default;
    virtual DeskStatusLine status() = 0;
    // Stops new entries on every bot; closes nothing.
    virtual StopAck stop_opening_all() = 0;
};

// One strategy bot as the snapshot reads it.
struct StrategyBotInfo {
    std::string id;
    std::string name;
    bool grid = false;
    bool dead = false;
    std::optional<std::string> dead_reason;  // the exit reason's code
    bool archived = false;
    std::optional<uint32_t> stop_pause_seq;
};

// The live mirror's records of cycles, read on the strategy store's
// connection. Empty functions: nothing is mirrored.
struct RealCycle {
    uint32_t seq = 0;
    bool closed = false;
    double net_usdt = 0;
};
struct MirrorReads {
    std::function<Result<std::set<std::pair<std::string, uint32_t>>>(store::Db&)> mirrored;
    std::function<Result<std::vector<RealCycle>>(store::Db&, const std::string& bot_id,
                                                 const std::vector<uint32_t>& seqs)>
        real_cycles_of;
};

// Everything the snapshot reads, each source guarding itself.
struct SnapshotSources {
    std::function<std::optional<std::set<std::string>>()> stored_live_ids;
    MirrorReads mirror;
    std::function<std::vector<StrategyBotInfo>()> strategy_bots;
    std::function<bool()> live_exposure;
    std::function<std::vector<bot::model::SkipNote>()> skips;  // newest first
    std::function<uint64_t()> kill_day;                        // day start ms, 0: never
    std::function<double()> daily_loss_pct;
    std::function<bool()> breaker_tripped;
    std::function<double()> portfolio_dd_pct;
    std::function<std::vector<ForeignFill>()> foreign_fills;
    std::function<bool()> testnet;
};

// What the feature reaches of the app (its "application handle").
struct TelegramEnv {
    store::StoreManager& store;
    const DataDir& data_dir;
    SecretStore& secrets;
    // The product web service's token source (the membership session).
    tvlink::api::Session& session;
    // The account holds an access token now (no refresh, no request).
    std::function<bool()> signed_in;
    std::function<void(std::string_view symbol, std::string_view reason,
                       std::optional<std::string> detail)>
        push_skip;
    SnapshotSources sources;
    ChatDesk* desk = nullptr;
    Opener* opener = nullptr;
    const Clock& clock = system_clock();
    Sleeper& sleeper = system_sleeper();
    Random& random = system_random();
    std::string bot_api_base = std::string(kBotApiBase);
    // Tests: the transports of the Bot API and of the relay.
    std::shared_ptr<http::Transport> bot_transport;
    std::shared_ptr<http::Transport> relay_transport;
};

struct Linking {
    std::string code;
    uint64_t expiry_ms = 0;
};

// Official lines waiting for the relay; memory only.
struct Outbox {
    static constexpr size_t kMaxLines = 10;
    static constexpr uint64_t kMaxAgeMs = 600'000;
    std::deque<std::pair<std::string, uint64_t>> lines;  // text, queued at
    uint64_t paused_until_ms = 0;
    uint64_t dropped = 0;

    void push(std::string text, uint64_t queued_at_ms);
    void expire(uint64_t now_ms);
    void clear();
};

struct Inner {
    Settings settings;
    std::optional<uint64_t> last_sent_at;
    std::optional<SecretString> token;
    std::optional<Linking> linking;
    std::optional<std::string> last_error;
    bool last_error_from_poll = false;
    std::optional<LinkReply> official_linking;
    std::optional<std::string> official_bot;
    std::optional<std::string> check_error;
    std::optional<std::string> unreadable_note;
    Watch watch;
    uint64_t epoch = 0;
    uint64_t queued = 0;
    bool blocked = false;
    bool paused = false;
    bool unavailable = false;
    std::optional<bool> available;
    std::optional<bool> signed_in;
    // Rounds in a row whose first own-bot message Telegram refused.
    uint32_t first_refusals = 0;

    // The chosen mode; none chosen: own with a token, else official.
    Mode effective_mode() const;
    void clear_link();
    void clear_official();
    // Records the official link; true when it is new.
    bool official_linked(std::optional<std::string> label, std::optional<uint64_t> linked_at);
    // The status view every Telegram command answers.
    Json view(uint64_t now) const;
    PushView push_view() const;
    void set_token(std::optional<SecretString> t);
};

class TelegramManager {
  public:
    explicit TelegramManager(TelegramEnv env);
    ~TelegramManager();
    TelegramManager(const TelegramManager&) = delete;
    TelegramManager& operator=(const TelegramManager&) = delete;

    TelegramEnv env;
    OwnBot own;
    std::shared_ptr<http::Transport> relay_client;

    template <class F>
    auto with(F&& f) {
        std::lock_guard lk(inner_mu);
        return f(inner);
    }
    std::mutex inner_mu;
    Inner inner;

    std::mutex outbox_mu;
    Outbox outbox;
    // While set, settings are not written (the stored value is unreadable).
    std::atomic<bool> unreadable{false};

    // One-line pushes; last, so everything it uses exists first.
    std::unique_ptr<PushSender> pushes;

    uint64_t now() const { return wall_ms(env.clock); }
};

// Whether the app holds live exposure now (the "LIVE" of reply headers).
bool live_now(const TelegramManager& m);

// Queues one urgent line; returns at once.
void send_line_for(TelegramManager& m, Category category, std::string_view text, bool live);

namespace tasks {

// Reads the token from the keychain; a failure or a bad form gives none.
std::optional<SecretString> read_token(SecretStore& secrets);
// Loads the settings and the token (the start-up step before the tasks).
void load(TelegramManager& m);
Status save_settings(TelegramManager& m, const Settings& s);
// With the inner lock held: the cursors and the watch moved to the present.
Status reset_cursors(TelegramManager& m, Inner& in);
void set_error(TelegramManager& m, std::string code, bool from_poll);

// The notifier's copy of the app at one moment.
Result<Snapshot> snapshot(TelegramManager& m);
bool is_live_cycle(const std::set<std::string>& live_ids,
                   const std::set<std::pair<std::string, uint32_t>>& mirrored,
                   const std::string& bot_id, uint32_t seq);
// On the strategy store's connection.
Result<std::pair<std::vector<store::strategy::ClosedCycleRow>, std::vector<LiveCycle>>>
closed_cycles(store::Db& db, const std::set<std::string>& live_ids, const MirrorReads& mirror);
std::vector<DeadBot> dead_bots_of(const std::vector<StrategyBotInfo>& bots,
                                  const std::set<std::string>& live_ids);

}  // namespace tasks

}  // namespace vorlo::telegram
