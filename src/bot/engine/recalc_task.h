#pragma once
// Once per start, 20 s in: the closed paper trades not yet checked against
// the product web service's outcome of their signal get a recalculated
// result or the reason their own result stands. One trade at a time, 250 ms
// apart after each request.
#include <cstdint>
#include <functional>
#include <stop_token>

#include "bot/engine/desk.h"
#include "bot/engine/service.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/http.h"
#include "store/store.h"

namespace vorlo::bot::engine {

inline constexpr size_t kRecalcBatch = 300;
inline constexpr int64_t kRecalcDelayMs = 20'000;
inline constexpr int64_t kRecalcPauseMs = 250;

struct RecalcEnv {
    store::StoreManager& store;
    const DataDir& data_dir;
    ServiceSession& session;
    http::Transport& http;  // 30 s total time-out
    EngineDesk& desk;
    const Clock& clock;
    // Waits, false when the run is stopping.
    std::function<bool(int64_t ms)> pause;
};

// One run after the start-up delay; the number of results recalculated.
uint32_t recalculate_pending(RecalcEnv& env);

}  // namespace vorlo::bot::engine
