#pragma once
// What the processes the kill harnesses kill share: the live paths' waits
// shortened, the exchange on the fake, and the book refilled from the store
// and settled as start-up does.
#include <chrono>
#include <filesystem>
#include <thread>

#include <string>
#include <vector>

#include "bot/engine/reconcile_pass.h"
#include "bot/engine/resolver.h"
#include "bot/model/open_position.h"
#include "desk_fixture.h"
#include "exchange/manager.h"
#include "platform/clock.h"
#include "platform/json_reader.h"
#include "store/store.h"

namespace vorlo::bot::engine::fault {

// The live paths' waits of a second shortened, so a round stays short.
class QuickSleeper final : public Sleeper {
  public:
    void sleep_ms(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms / 20 + 1));
    }
};

// Both markets on the fake at `base`.
inline exchange::ExchangeOptions fake_options(std::string base, http::Transport& transport,
                                              Sleeper& sleeper) {
    exchange::ExchangeOptions o;
    o.futures_base = base;
    o.spot_base = std::move(base);
    o.transport = &transport;
    o.sleeper = &sleeper;
    return o;
}

// False when the store cannot be read or holds a position it cannot read.
inline bool restore_book(store::StoreManager& store, const std::filesystem::path& dir,
                         testing::Desk& desk) {
    auto rows = store.load_positions(dir);
    if (!rows.ok()) return false;
    for (const auto& row : *rows) {
        auto p = json::read_text<model::OpenPosition>(row.body);
        if (!p.ok()) return false;
        desk.book.push_back(*p);
    }
    return true;
}

// The in-flight resolver's pass, then the venue reconcile of the live
// positions.
inline void settle_book(ResolverEnv& env, testing::Desk& desk) {
    resolve_records(env);
    std::vector<model::OpenPosition> live;
    for (const auto& p : desk.positions_snapshot())
        if (p.live) live.push_back(p);
    reconcile_venue(env, "binance", live);
}

}  // namespace vorlo::bot::engine::fault
