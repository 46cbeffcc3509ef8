#pragma once
// The alert loop: the app listens on no port, so one task fetches the
// events TradingView posted to the webhook URL. It prefers the service's
// event stream and polls pages for a minute at a time when the stream keeps
// failing or the service asks it to slow down. Every event goes to the
// handler, strictly one at a time under the link's gate.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "store/store.h"
#include "tvlink/api.h"
#include "tvlink/sse.h"
#include "tvlink/state.h"

namespace vorlo::tvlink {

using std::chrono::milliseconds;

struct LoopTimings {
    milliseconds idle{5000};          // link inactive or signed out
    milliseconds poll_live{1000};     // a TradingView bot runs and trades live
    milliseconds poll{5000};          // otherwise
    milliseconds full_page{250};      // after a page of 50 or more events
    milliseconds poll_error{30000};   // after a failed poll
    milliseconds silence{45000};      // stream answer wait and silence limit
    milliseconds stream_retry{3000};  // after a first stream failure
    milliseconds poll_period{60000};  // polling instead of streaming
};

// What the loop works with; the entry builds one for the run.
struct LoopEnv {
    TvManager& tv;
    api::Session& session;
    store::StoreManager& store;
    const DataDir& data_dir;
    const Clock& clock;
    // One event, under the gate.
    std::function<void(const api::Event&)> handle;
    // A TradingView bot runs and trades live: poll every second.
    std::function<bool()> live_bot_running;
    LoopTimings timings = {};
};

namespace tasks {

// Whether the user wants the link at all ("receive" or "execute").
bool active(TvManager& tv);

// Persists the link state: "appDataDirUnavailable" or the store's code.
Status save(TvManager& tv, store::StoreManager& store, const DataDir& dir);

// One poll request and the handling of its events; the suggested wait. A
// link that never began reads where the feed ends first.
milliseconds pass(LoopEnv& env);

// One stream connection, until it ends, falls silent, fails, the link
// becomes inactive or the user signs out ("tvSignedOut"). What a read
// brings after a sign-out is left in the feed.
sse::End stream_session(LoopEnv& env, std::stop_token stop);

// The loop's own state, lost on restart.
struct AlertLoop {
    uint32_t failures = 0;
    std::optional<int64_t> poll_until_mono;
};

// One turn of the loop; the wait before the next.
milliseconds alert_step(LoopEnv& env, AlertLoop& state, std::stop_token stop);

// Steps until `stop`; its waits end early when the sign-in changes (a
// session restored at start, a sign-in), so the stream opens at once.
void run_alert_loop(LoopEnv& env, std::stop_token stop);

// The loop on a named thread of the runtime, until it stops.
Runtime::Thread spawn_alert_loop(Runtime& runtime, LoopEnv& env);

}  // namespace tasks
}  // namespace vorlo::tvlink
