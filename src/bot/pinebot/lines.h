#pragma once
// The Telegram lines of a live Pine bot's handled bars.
#include <string>
#include <string_view>

#include "bot/pinebot/links.h"
#include "bot/pinebot/types.h"

namespace vorlo::bot::pinebot::lines {

// "buy" for a long, "sell" for a short, "close" without a side.
std::string_view side_word(const PineResult& result);

// "Pine LIVE open: {side} {symbol} {qty} at {price} ({bot})", "?" for an
// absent figure.
std::string live_open_line(const PineResult& result);
// "Pine bot action not executed: {side} {symbol} {timeframe} ({bot}) · {outcome}".
std::string not_executed_line(const PineResult& result);

// At most one line, and only for a live bot: the open line for "opened" and
// "flipped", nothing for "closed", the not-executed line otherwise.
void notify(LineSender& lines, const PineResult& result, bool live);

}  // namespace vorlo::bot::pinebot::lines
