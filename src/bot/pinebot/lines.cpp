/*
 * Builds the one-line messages about a live bar's result and sends them. notify picks the wording
 * from the outcome code, and both wordings take their verb from side_word.
 */
#include "bot/pinebot/lines.h"

#include "platform/text.h"

namespace vorlo::bot::pinebot::lines {

namespace {

// A missing figure shows as "?", so an opened position is still reported when its quantity or
// price is not known.
std::string figure(const std::optional<double>& v) {
    return v ? num_text(*v) : std::string("?");
}

}  // namespace

std::string_view side_word(const PineResult& result) {
    if (!result.side) return "close";
    return *result.side == Direction::Long ? "buy" : "sell";
}

std::string live_open_line(const PineResult& result) {
    return "Pine LIVE open: " + std::string(side_word(result)) + " " + result.symbol + " " +
           figure(result.filled_qty) + " at " + figure(result.fill_price) + " (" + result.bot_name +
           ")";
}

std::string not_executed_line(const PineResult& result) {
    return "Pine bot action not executed: " + std::string(side_word(result)) + " " + result.symbol +
           " " + std::string(model::text(result.timeframe)) + " (" + result.bot_name + ") \u00b7 " +
           result.outcome;
}

void notify(LineSender& lines, const PineResult& result, bool live) {
    if (!live) return;
    if (result.outcome == "closed") return;
    // A flip ends with a new position, so it is reported as an open. Any other code except
    // "closed" counts as not executed.
    const bool opened = result.outcome == "opened" || result.outcome == "flipped";
    lines.send_line_for(opened ? live_open_line(result) : not_executed_line(result), kBotError,
                        true);
}

}  // namespace vorlo::bot::pinebot::lines
