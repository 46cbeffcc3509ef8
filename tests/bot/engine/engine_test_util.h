#pragma once
// Positions and signals for the engine tests.
#include <string>

#include "bot/model/open_position.h"
#include "signal/model.h"

namespace vorlo::bot::engine::testing {

inline model::OpenPosition paper_long(double entry = 100, double sl = 95, double tp = 110) {
    model::OpenPosition p;
    p.signal_id = "sig-1";
    p.bot_kind = model::BotKind::Futures;
    p.exchange_id = "binance";
    p.symbol = "BTCUSDT";
    p.direction = signal::Direction::Long;
    p.entry = entry;
    p.sl = sl;
    p.tp = tp;
    p.leverage = 5;
    p.capital = 100;
    p.opened_at = 1'700'000'000'000;
    return p;
}

inline model::OpenPosition paper_short(double entry = 100, double sl = 105, double tp = 90) {
    auto p = paper_long(entry, sl, tp);
    p.direction = signal::Direction::Short;
    return p;
}

inline signal::Signal long_signal(double entry = 100, double sl = 95, double tp = 110) {
    signal::Signal s;
    s.id = "sig-1";
    s.symbol = "BTCUSDT";
    s.direction = signal::Direction::Long;
    s.entry = entry;
    s.stop_loss = sl;
    s.take_profits = {tp};
    s.created_at = "2023-11-14T22:13:20.000Z";  // 1,700,000,000,000
    s.expires_at = "2023-11-14T23:13:20.000Z";
    return s;
}

}  // namespace vorlo::bot::engine::testing
