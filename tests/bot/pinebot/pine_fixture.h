/*
 * Lets the Pine code run without a real bot manager, exchange account or message channel.
 * PaperTrading books and removes positions in the StubBots it was given, so a later pass sees the
 * effect of an earlier entry or close. Tests steer the answers through public members before a
 * pass, and afterwards read what was recorded.
 */
#pragma once
// A bot manager stand-in that answers from plain members and records what
// it was asked, and a Telegram line recorder.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bot/pinebot/links.h"
#include "platform/clock.h"
#include "platform/crypto.h"

namespace vorlo::bot::pinebot::testing {

// Compares by value, so a test can check a whole skip in one expectation.
struct SkipCall {
    std::string symbol, code;
    std::optional<std::string> detail;
    bool operator==(const SkipCall&) const = default;
};

// The public members are both the script and the record: a test sets config, running and the
// answers, then reads skips and calls.
class StubBots final : public PineBots {
  public:
    std::optional<BotConfig> config;
    bool running = false;
    std::vector<model::OpenPosition> positions;
    std::vector<SkipCall> skips;
    std::vector<std::string> calls;  // "start", "stop", "apply"
    Status start_answer;
    Status apply_answer;
    uint32_t pilots = 0;
    uint64_t tripped = 0;

    // Answers whether or not the bot is running, but only for the kind the config was made for.
    std::optional<BotConfig> config_for(model::BotKind kind) const override {
        std::lock_guard lk(mu_);
        if (config && config->kind == kind) return config;
        return std::nullopt;
    }
    // The same lookup with the running flag added, so a stopped bot looks like one without a
    // config.
    std::optional<BotConfig> running_config(model::BotKind kind) const override {
        std::lock_guard lk(mu_);
        if (running && config && config->kind == kind) return config;
        return std::nullopt;
    }
    std::vector<model::OpenPosition> positions_snapshot() const override {
        std::lock_guard lk(mu_);
        return positions;
    }
    void push_skip(std::string_view symbol, std::string_view code,
                   std::optional<std::string> detail) override {
        std::lock_guard lk(mu_);
        skips.push_back({std::string(symbol), std::string(code), std::move(detail)});
    }
    // The call is recorded even when start_answer is an error; in that case running keeps its old
    // value.
    Status start(model::BotKind) override {
        std::lock_guard lk(mu_);
        calls.push_back("start");
        if (start_answer) running = true;
        return start_answer;
    }
    void stop(model::BotKind) override {
        std::lock_guard lk(mu_);
        calls.push_back("stop");
        running = false;
    }
    uint32_t pilot_left(model::BotKind) const override { return pilots; }
    uint64_t tripped_day() const override { return tripped; }
    // An error in apply_answer leaves the previous config in place, as a refused change should.
    Status apply_config(const BotConfig& c) override {
        std::lock_guard lk(mu_);
        calls.push_back("apply");
        if (apply_answer) config = c;
        return apply_answer;
    }

  private:
    mutable std::mutex mu_;
};

// Keeps text, category and live flag together in sending order, so tests can check lines by index.
class RecordingLines final : public LineSender {
  public:
    std::vector<std::tuple<std::string, std::string, bool>> lines;
    void send_line_for(const std::string& text, std::string_view category, bool live) override {
        std::lock_guard lk(mu_);
        lines.emplace_back(text, std::string(category), live);
    }

  private:
    std::mutex mu_;
};

// The shared entry on paper: books the position into the stub bot
// manager at the live price, and closes by removing it.
class PaperTrading final : public PineTrading {
  public:
    // Keeps references, so the bots and the clock must outlive this object; the fixtures declare
    // both before it.
    PaperTrading(StubBots& bots, const Clock& clock) : bots_(bots), clock_(clock) {}

    // Serves as the live price and as the entry price of booked positions, so changing it moves
    // both.
    double price = 200.5;
    std::optional<binance::SymbolRules> rules;
    bool strategy = false;
    Status close_answer;
    std::vector<engine::AlertOutcome> scripted;  // answered first, in order
    std::vector<PendingAnswer> pending_answers;

    // Makes a position without booking it. Tests push it into the bots to act as one already held;
    // open_entry replaces the fixed capital and quantity with the request's own.
    model::OpenPosition position(std::string id, std::string symbol, Direction d) const {
        model::OpenPosition p;
        p.signal_id = std::move(id);
        p.bot_kind = model::BotKind::Pine;
        p.exchange_id = "binance";
        p.symbol = std::move(symbol);
        p.direction = d;
        p.entry = price;
        p.capital = 10;
        p.qty = 0.25;
        return p;
    }

    Status close_position_as(const std::string& signal_id, std::string_view,
                             model::BotKind) override {
        std::lock_guard lk(mu_);
        // Recorded before the answer is looked at, so closed() also lists refused attempts. After
        // a refusal the position stays; an id that matches nothing removes nothing and still
        // succeeds.
        closed_.push_back(signal_id);
        if (!close_answer) return close_answer;
        std::erase_if(bots_.positions,
                      [&](const model::OpenPosition& p) { return p.signal_id == signal_id; });
        return {};
    }
    engine::AlertOutcome open_entry(model::BotKind, const engine::TradeRequest& request,
                                    const engine::LevelPair& levels,
                                    const std::string& event_id) override {
        std::lock_guard lk(mu_);
        // Recorded before any scripted outcome is used, so opens() counts requests and not booked
        // positions.
        requests_.push_back({request, levels});
        // The id depends on the event id alone: the same event gives the same id, here the prefix
        // and the first 24 hex digits of the hash.
        last_id_ = "manual-pine-" + crypto::sha256_hex(event_id).substr(0, 24);
        // A scripted outcome is used once and books nothing, even if it reports success.
        if (!scripted.empty()) {
            auto out = scripted.front();
            scripted.erase(scripted.begin());
            return out;
        }
        auto p = position(last_id_, request.symbol, request.direction);
        // Without a notional the capital is 0, and so is the quantity. With 50 USDT at 200.5 the
        // quantity is about 0.2494.
        p.capital = request.notional_usdt.value_or(0);
        p.qty = p.capital / price;
        p.tp = request.take_profit;
        p.sl = request.stop_loss;
        p.opened_at = static_cast<uint64_t>(clock_.now_ms());
        bots_.positions.push_back(p);
        return engine::AlertOpened{p, p.qty};
    }
    PendingAnswer resolve_pending(model::BotKind, const model::OpenPosition&, const model::Level&,
                                  const model::Level&, uint64_t age_ms) override {
        std::lock_guard lk(mu_);
        // Every question is noted, including those answered from an empty list, where the reply is
        // unknown and the entry stays unsettled.
        ages_.push_back(age_ms);
        if (pending_answers.empty()) return PendingUnknown{};
        auto out = pending_answers.front();
        pending_answers.erase(pending_answers.begin());
        return out;
    }
    std::optional<double> live_price(std::string_view, std::string_view) override {
        std::lock_guard lk(mu_);
        ++prices_;
        return price;
    }
    bool strategy_owns(std::string_view) override { return strategy; }
    uint8_t max_leverage() override { return 5; }
    // As the exchange manager: only Binance's rules are read without a key.
    std::optional<binance::SymbolRules> symbol_rules(std::string_view venue,
                                                     std::string_view) override {
        // Rules set by a test are returned for Binance alone; another venue gets none.
        return venue == "binance" ? rules : std::nullopt;
    }

    size_t opens() const {
        std::lock_guard lk(mu_);
        return requests_.size();
    }
    std::vector<std::pair<engine::TradeRequest, engine::LevelPair>> requests() const {
        std::lock_guard lk(mu_);
        return requests_;
    }
    std::vector<std::string> closed() const {
        std::lock_guard lk(mu_);
        return closed_;
    }
    std::string last_request_id() const {
        std::lock_guard lk(mu_);
        return last_id_;
    }
    size_t price_reads() const {
        std::lock_guard lk(mu_);
        return prices_;
    }
    // Returns a copy taken under the lock; its size tells how often pending entries were asked
    // about.
    std::vector<uint64_t> ages() const {
        std::lock_guard lk(mu_);
        return ages_;
    }

  private:
    StubBots& bots_;
    const Clock& clock_;
    mutable std::mutex mu_;
    std::vector<std::pair<engine::TradeRequest, engine::LevelPair>> requests_;
    std::vector<std::string> closed_;
    std::vector<uint64_t> ages_;
    std::string last_id_;
    size_t prices_ = 0;
};

}  // namespace vorlo::bot::pinebot::testing
