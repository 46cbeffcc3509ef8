#pragma once
// Acting on one handled bar: claiming it in the store, the close and the
// entry its triggers ask for, and the last write of its result (the
// `pine_actions` row, and the page told that the result changed).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bot/model/pine_settings.h"
#include "bot/pinebot/links.h"
#include "bot/pinebot/manager.h"
#include "bot/pinebot/rules.h"
#include "bot/pinebot/types.h"
#include "pine/host.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/events.h"
#include "store/store.h"

namespace vorlo::bot::pinebot::act {

inline constexpr std::string_view kResultEvent = "pine:result";

// The data directory, or "appDataDirUnavailable".
Result<std::filesystem::path> dir_of(const DataDir& data_dir);

// Milliseconds since the Unix epoch, 0 when the clock reads earlier.
uint64_t now_ms(const Clock& clock = system_clock());

struct SaveEnv {
    store::StoreManager& store;
    const DataDir& data_dir;
    PineBots& bots;
    EventSink& events;
};

// Replaces the row's body, counted flag and pending follow-up. A failure is
// a skip note "storeWriteFailed" with the failing step's code; "pine:result"
// with the key is emitted in every case.
void save(const SaveEnv& env, const PineResult& result, bool counted,
          const std::optional<std::string>& pending);

// Fill price against the bar's close in percent, positive when worse for
// the position; none without a positive finite price and close.
std::optional<double> slippage_pct(double fill, double bar_close, Direction side);

// Everything acting on a bar reaches.
struct ActEnv {
    store::StoreManager& store;
    const DataDir& data_dir;
    PineBots& bots;
    PineTrading& trading;
    LineSender& lines;
    EventSink& events;
    const Clock& clock = system_clock();

    SaveEnv save_env() const { return SaveEnv{store, data_dir, bots, events}; }
};

// What goes into the bar's row beside its result.
struct ActionRecord {
    bool counted = false;                // counts toward the day's opens
    std::optional<std::string> pending;  // PinePending JSON of an unconfirmed live entry
};

// Opens one position for the bar: the Pine bot's limits and guards, the
// exits from the run's inputs, then the shared entry. None when a position
// opened (the result gets its figures), else the outcome code.
std::optional<std::string> open_leg(const ActEnv& env, const model::BotConfig& config,
                                    const model::PineSettings& settings, PineResult& result,
                                    const rules::NumericInputs& inputs, ActionRecord& record,
                                    Direction direction);

// The bar a run handled, for acting on it.
struct HandledBar {
    std::string symbol;
    pine::PineBar last;  // the window's last bar
    uint64_t boundary;   // its close: the bar boundary of the pass
    rules::Fired fired;
    std::vector<FiredTrigger> triggers;  // fired pairs with titles
    rules::NumericInputs inputs;
};

// Claims the bar (once, also across restarts), closes and opens as the
// triggers decide, stores the result and sends a live bot's line.
void act(const ActEnv& env, PineManager& manager, const model::BotConfig& config,
         const model::PineSettings& settings, const HandledBar& bar);

}  // namespace vorlo::bot::pinebot::act
