#pragma once
// What happens to one alert: the entry of an accepted alert, the close of
// the bot's own position, the result it leaves, the page event and the
// Telegram line; and the follow-up of live entries whose order could not be
// confirmed when it was sent.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/events.h"
#include "platform/runtime.h"
#include "store/store.h"
#include "tvlink/api.h"
#include "tvlink/bots.h"
#include "tvlink/message.h"
#include "tvlink/state.h"

namespace vorlo::tvlink {

// What alert handling and the pending loop work with.
struct LinkEnv {
    TvManager& tv;
    api::Session& session;
    store::StoreManager& store;
    const DataDir& data_dir;
    const Clock& clock;
    BotSide& bots;
    EventSink& events;
};

namespace tasks {

inline constexpr std::string_view kResultEvent = "tvlink:result";
inline constexpr uint64_t kPendingGiveUpMs = 3'600'000;

// --- the alert's own records

// Closes one of the TradingView bot's positions for an alert; the close's
// code on failure. positionId names the position either way.
Status close_own(LinkEnv& env, const OpenPosition& position, AlertResult& result);
// The fill figures of an opened entry.
void record_fill(LinkEnv& env, AlertResult& result, std::optional<uint64_t> received_at,
                 std::optional<double> alert_price, const OpenPosition& position,
                 double requested_qty);
std::string refusal_line(const AlertResult& result);
std::string live_open_line(const AlertResult& result);
// The line a handled result calls for, sent at once.
void notify(LinkEnv& env, const AlertResult& result);
// botName and mode after the TradingView bot.
void attribute(AlertResult& result, const std::optional<BotConfig>& config);
// What the decision read from a refused alert.
void fill_seen(AlertResult& result, const std::optional<std::string>& symbol,
               std::optional<message::Action> action, std::optional<BotKind> bot);

// --- entries and handling

// The plan's part of an alert that an entry needs.
struct AlertPlan {
    std::string symbol;
    std::optional<double> price;
    std::optional<double> size_usdt;
    std::optional<Level> tp;
    std::optional<Level> sl;
};

// Checks the TradingView limits and enters through the shared procedure;
// none when a position opened, else the outcome code.
std::optional<std::string> open_entry(LinkEnv& env, const BotConfig& config, const AlertPlan& plan,
                                      const api::Event& event, Direction side, AlertResult& result,
                                      const bot::engine::Admission& admitted = {});

// The cursor moved past the event being handled, saved once when first
// needed: before the alert is acted on, so that a restart skips it. A live
// entry does not wait for it: the in-flight record written before its
// order, then its position or closed trade, is what a restart skips the
// event by (Inner::on_record), storing the cursor past it then.
class CursorSave {
  public:
    explicit CursorSave(LinkEnv& env) : env_(env) {}
    // False when the save failed; its code is then the link's last error.
    bool saved();

  private:
    LinkEnv& env_;
    std::optional<bool> saved_;
};

// One delivered event to its end: one result, one page event, the line it
// calls for. The caller holds the link's gate.
void handle(LinkEnv& env, const api::Event& event);
// The entries on record kept as far back as the staleness limit in force
// (and kRecordSlackMs) reaches: older ones go; a limit raised since they
// were read reads the store again. Run by handle before each event.
void keep_record_window(LinkEnv& env, uint64_t stale_ms);
// An accepted alert against the TradingView bot; writes the outcome. What
// acts on the alert first saves the cursor, "tvCursorSaveFailed" when it
// cannot; a live entry goes on before its save.
void run(LinkEnv& env, const message::Alert& alert, const api::Event& event, std::string_view body,
         AlertResult& result, CursorSave& cursor);

// The fingerprint of an alert body for the duplicate guard: 16 hex digits
// of its SHA-256, taken with the passphrase's value left out so the stored
// fingerprint says nothing about the passphrase.
std::string fingerprint(std::string_view body);

// --- the pending-entry loop

void resolve_pending_all(LinkEnv& env);
void ensure_offline_notice(LinkEnv& env);

struct PendingTimings {
    std::chrono::milliseconds pass{10000};
    uint64_t notice_every_s = 600;
};
Runtime::Thread spawn_pending_loop(Runtime& runtime, LinkEnv& env, PendingTimings t = {});

}  // namespace tasks
}  // namespace vorlo::tvlink
