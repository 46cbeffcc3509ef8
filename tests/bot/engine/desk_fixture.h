/*
 * Keeps in plain public members the state the engine reads and changes through the EngineDesk
 * interface, so a test arranges a situation by assigning members and checks it by reading them
 * back. A position is identified by its signal id together with its bot kind; claims and watch
 * times use the same pair, joined with a bar into one string. Notes, lines and counters only grow
 * until reset(). The members have no lock of their own, so only vault_locked is meant to change
 * from another thread while the engine runs.
 */
#pragma once
// A desk that records what the engine asks of the bot manager: notes,
// claims, marks, watch times, the book itself. No test framework, so the
// benchmarks use it too.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bot/engine/desk.h"
#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::bot::engine::testing {

// A fake exchange must be set up with this same pair, or the requests signed with credential()
// will not match.
constexpr const char* kKey = "vmPUZE6mv9SD5VNHk4HlWFsOr6aKE2zvsw0MuIgwCIPy6utIco14y7Ju91duEh8A";
constexpr const char* kSecret = "NhqMdurVZNhDcYAxH3XZu3Mcz5G0HFvS2l1XCnSvHtJF41MWplbaD0D1H7pFTf7v";

class Desk final : public EngineDesk {
  public:
    // No credential comes back while either lock is on or when the venue is not in venues; a null
    // vault_locked counts as unlocked. Each venue gets the same key pair.
    std::optional<Credential> credential(std::string_view exchange_id) override {
        if (locked || (vault_locked && vault_locked->load()) ||
            std::find(venues.begin(), venues.end(), exchange_id) == venues.end())
            return std::nullopt;
        Credential c;
        c.exchange_id = std::string(exchange_id);
        c.label = "main";
        c.api_key = SecretString(kKey);
        c.api_secret = SecretString(kSecret);
        if (passphrase) c.passphrase = SecretString(*passphrase);
        return c;
    }
    // Returns a copy, so the caller can add or remove positions while walking it.
    std::vector<model::OpenPosition> positions_snapshot() const override { return book; }
    bool mirror_owns_symbol(std::string_view s) const override { return mirror == s; }
    uint64_t pilot_left(model::BotKind) const override { return pilots; }
    void push_skip(std::string_view, std::string_view code, std::optional<std::string>) override {
        skips.emplace_back(code);
    }

    // Repeats of the same key and code are dropped, whatever the bot kind. First ones go to the
    // same skips list push_skip fills, so a test compares one list for both.
    void skip_once(model::BotKind, std::string_view key, std::string_view, std::string_view code,
                   std::optional<std::string>) override {
        const std::string k = std::string(key) + "|" + std::string(code);
        if (std::find(once.begin(), once.end(), k) == once.end()) {
            once.push_back(k);
            skips.emplace_back(code);
        }
    }
    uint64_t vault_reset_at() const override { return reset_at; }

    std::optional<BotConfig> config_for(BotKind kind) const override {
        for (const auto& c : configs)
            if (c.kind == kind) return c;
        return std::nullopt;
    }
    // Needs the kind in running and a matching entry in configs; either one alone gives nothing.
    std::optional<BotConfig> running_config(BotKind kind) const override {
        for (const auto& k : running)
            if (k == kind) return config_for(kind);
        return std::nullopt;
    }
    bool any_running() const override { return !running.empty(); }
    bool watched_recently(std::string_view id, BotKind kind, uint64_t now) const override {
        auto it = watched.find(std::string(id) + "|" + std::string(kind.text()));
        // A mark exactly 60'000 ms old still counts and one of 60'001 does not. A mark later than
        // now is taken as age 0, since the unsigned subtraction would otherwise wrap to a huge
        // age.
        return it != watched.end() && (now > it->second ? now - it->second : 0) < 60'001;
    }
    void record_mark(const model::OpenPosition& p, uint64_t, double price) override {
        // A zero, negative or non-finite price is ignored, which leaves the last good mark in
        // place.
        if (price > 0 && std::isfinite(price)) marks[p.signal_id] = price;
    }
    size_t open_count() const override { return book.size(); }
    size_t open_count_for(BotKind kind) const override {
        return static_cast<size_t>(std::count_if(
            book.begin(), book.end(), [&](const auto& p) { return p.bot_kind == kind; }));
    }
    bool holds_symbol(BotKind kind, std::string_view symbol) const override {
        return std::any_of(book.begin(), book.end(), [&](const auto& p) {
            return p.bot_kind == kind && vorlo::ascii_iequals(p.symbol, symbol);
        });
    }
    uint8_t btc_regime() const override { return regime; }
    void set_btc_regime(uint8_t r) override { regime = r; }
    std::optional<std::pair<double, uint64_t>> cached_equity() const override { return equity; }
    // The time comes first in the call but second in the stored pair: cache_equity(5000, 990) is
    // read back as {990, 5000}.
    void cache_equity(uint64_t at, double e) override { equity = std::make_pair(e, at); }
    uint64_t tripped_day() const override { return tripped; }
    // Stores the preset trip_day because the desk has no clock. Clearing running makes
    // any_running() false and running_config() empty, while the book is left as it is.
    void trip_kill_switch() override {
        tripped = trip_day;
        running.clear();
        ++trips;
    }
    bool has_position(std::string_view id, BotKind kind) const override {
        return std::any_of(book.begin(), book.end(),
                           [&](const auto& p) { return p.signal_id == id && p.bot_kind == kind; });
    }
    void add_position(const model::OpenPosition& p) override { book.push_back(p); }
    // Within one kind, either a matching signal id or a matching symbol blocks the add; another
    // kind may hold the same symbol. add_position above makes no such check.
    bool add_position_if_free(const model::OpenPosition& p) override {
        for (const auto& q : book)
            if (q.bot_kind == p.bot_kind && (q.signal_id == p.signal_id || q.symbol == p.symbol))
                return false;
        book.push_back(p);
        return true;
    }
    // Replaces the whole record and never inserts: false means the position had already left the
    // book.
    bool update_position(const model::OpenPosition& p) override {
        for (auto& q : book)
            if (q.signal_id == p.signal_id && q.bot_kind == p.bot_kind) {
                q = p;
                return true;
            }
        return false;
    }
    void remove_position(std::string_view id, BotKind kind) override {
        std::erase_if(book, [&](const auto& p) { return p.signal_id == id && p.bot_kind == kind; });
    }
    void mark_watched(std::string_view id, BotKind kind, uint64_t at) override {
        watched[std::string(id) + "|" + std::string(kind.text())] = at;
    }
    // Succeeds once for an id and kind, then fails until release() is called for the same pair.
    // Claims are separate from the book, so adding or removing a position does not touch them.
    bool claim(std::string_view id, BotKind kind) override {
        const std::string k = std::string(id) + "|" + std::string(kind.text());
        if (std::find(claims.begin(), claims.end(), k) != claims.end()) return false;
        claims.push_back(k);
        return true;
    }
    void release(std::string_view id, BotKind kind) override {
        std::erase(claims, std::string(id) + "|" + std::string(kind.text()));
    }
    std::optional<LiveTerms> armed_terms(BotKind) const override { return armed; }
    void pilot_used(BotKind) override {
        // The count is unsigned, so it stops at 0 instead of wrapping.
        if (pilots > 0) --pilots;
    }
    void save_pilot_left(BotKind) override {}
    void ensure_loop() override { ++loops; }
    // The text is recorded before the hook runs; category and live reach only the hook.
    void send_line(std::string_view text, std::string_view category, bool live) override {
        lines.emplace_back(text);
        if (on_line) on_line(text, category, live);
    }
    // Where lines go besides `lines` (a benchmark's Telegram).
    std::function<void(std::string_view, std::string_view, bool)> on_line;
    // Puts every member back to its default in the same object, so references held by an engine
    // stay valid. It also drops on_line, vault_locked and the passphrase, and returns regime to 2,
    // so a test that needs other values must set them again.
    void reset() { *this = Desk{}; }

    bool locked = false;
    // A lock another thread may lift while the engine loop runs.
    std::shared_ptr<std::atomic<bool>> vault_locked;
    std::vector<std::string> venues{"binance"};  // the venues the vault holds a key for
    std::optional<std::string> passphrase;       // given with every key when set
    uint64_t reset_at = 0;
    std::vector<std::string> once;
    std::vector<model::OpenPosition> book;
    std::string mirror;
    uint64_t pilots = 0;
    // Without a value no kind has armed terms.
    std::optional<LiveTerms> armed;  // for every kind
    std::vector<BotConfig> configs;
    std::vector<std::string> claims;
    std::vector<std::string> lines;
    int loops = 0;
    std::vector<BotKind> running;
    std::map<std::string, uint64_t> watched;
    std::map<std::string, double> marks;
    uint8_t regime = 2;
    // Equity first, then the time it was read.
    std::optional<std::pair<double, uint64_t>> equity;
    uint64_t tripped = 0;
    uint64_t trip_day = 0;  // what a trip writes
    int trips = 0;
    std::vector<std::string> skips;
};

}  // namespace vorlo::bot::engine::testing
