/*
 * Holds the bots' shared state in memory, guarded part by part, and mirrors configurations, pilot
 * counters, the running list and the kill-switch day into the store as text. start() checks a bot,
 * stores the list of bots to resume, adds the bot to the running set and sees that the engine loop
 * runs. Values are written through put_metas(); one that was kept in memory although its write
 * failed waits in unsaved_ and joins the next write. configs_mu_ is the outer lock: a method
 * needing it together with another takes it first. status() copies the state and builds its answer
 * from the copy.
 */
#include "bot/manager/manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "exchange/market_data.h"
#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"
#include "platform/text.h"

namespace vorlo::bot {

namespace {

// Integer division drops the remainder, so all times of one day give the same value. The kill
// switch is compared by that value.
uint64_t day_start(uint64_t now_ms) {
    return now_ms / kDayMs * kDayMs;
}

bool same_identity(const OpenPosition& p, const std::string& signal_id, BotKind kind) {
    return p.bot_kind == kind && p.signal_id == signal_id;
}

}  // namespace

std::string config_key(BotKind kind) {
    return "bot_config." + std::string(kind.text());
}
std::string pilot_key(BotKind kind) {
    return "pilot_left." + std::string(kind.text());
}

// Walks kAll rather than the set, so equal sets give equal text and write_running() can compare
// bodies.
std::string running_body(const std::set<BotKind>& kinds) {
    std::string out;
    for (BotKind k : BotKind::kAll) {
        if (!kinds.count(k)) continue;
        if (!out.empty()) out += ',';
        out += k.text();
    }
    return out;
}

std::vector<BotKind> parse_running(std::string_view text) {
    std::vector<BotKind> out;
    size_t start = 0;
    // Parts that name no known kind are skipped, and a repeated name stays repeated. After the
    // last part start becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        if (auto k = BotKind::parse(trim_ws(text.substr(start, end - start)))) out.push_back(*k);
        start = end + 1;
    }
    return out;
}

std::optional<uint32_t> parse_u32(std::string_view text) {
    auto v = parse_u64(text);
    // 4294967296 is refused here instead of being cut down to 0 by the cast.
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

Status check_capital_cap(const BotConfig& config, double cap) {
    // Written with negations so that a cap of zero, below zero or NaN means no cap.
    if (!(cap > 0) || !(config.capital > cap)) return {};
    // Rounded down, so the amount shown does not lie above the cap: 1250.7 shows 1250 and 0.456
    // shows 0.45.
    const double shown = cap >= 1 ? std::floor(cap) : std::floor(cap * 100) / 100;
    return Err{err_code("botCapitalAboveCap", num_text(shown))};
}

// ---------------------------------------------------------------------------

BotManager::BotManager(BotEnv env)
    : env_(std::move(env)), engine_(&no_engine_), risk_(&default_risk_) {}

// Null puts the built-in default back, so engine() has an object to return. Only the bare pointer
// is kept; the caller owns the engine and must keep it alive while it is set.
void BotManager::set_engine(EngineLink* engine) {
    engine_.store(engine ? engine : &no_engine_);
}
void BotManager::set_risk(RiskLink* risk) {
    risk_.store(risk ? risk : &default_risk_);
}
EngineLink& BotManager::engine() const {
    return *engine_.load();
}
const RiskLink& BotManager::risk() const {
    return *risk_.load();
}

std::optional<std::string> BotManager::trading_blocked() const {
    return env_.trading_blocked ? env_.trading_blocked() : std::nullopt;
}

uint64_t BotManager::now_ms() const {
    const int64_t t = env_.clock.now_ms();
    // A clock before the epoch reads as 0, since the cast would turn a negative time into a huge
    // one.
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

void BotManager::note_store_failure(const std::string& detail) {
    push_skip(kNoMarket, "storeWriteFailed", detail);
}

void BotManager::write_meta(std::string_view key, const std::string& value) {
    keep_metas({{std::string(key), value}});
}

// For changes that already hold in memory: a failed write is not returned but kept for a later
// attempt and shown as a skip note.
void BotManager::keep_metas(const std::vector<std::pair<std::string, std::string>>& values) {
    if (auto st = put_metas(values); !st) hold_unsaved(values, st.error());
}

void BotManager::hold_unsaved(const std::vector<std::pair<std::string, std::string>>& values,
                              const std::string& error) {
    {
        // A newer value for the same key replaces the older one. The lock ends before the note is
        // pushed, so unsaved_mu_ is not held while skips_mu_ is taken.
        std::lock_guard lock(unsaved_mu_);
        for (const auto& [key, value] : values) unsaved_[key] = value;
    }
    note_store_failure(error);
}

// Returns the error without keeping the new values; keep_metas() and save_running() do that
// themselves. Example: with A=1 and B=2 still owed, a call with B=3 writes A=1 and B=3, and
// success clears both owed entries.
Status BotManager::put_metas(const std::vector<std::pair<std::string, std::string>>& values) {
    const auto& dir = env_.data_dir.path();
    if (!dir) return Err{dir.error()};
    // What an earlier write could not store goes with this one, unless this
    // one replaces it.
    std::map<std::string, std::string> earlier;
    {
        std::lock_guard lock(unsaved_mu_);
        // Copied so that the store is written without holding unsaved_mu_. The copy also tells
        // afterwards which owed values this write covered.
        earlier = unsaved_;
    }
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& [key, value] : earlier) {
        const bool replaced = std::any_of(values.begin(), values.end(),
                                          [&](const auto& v) { return v.first == key; });
        if (!replaced) all.emplace_back(key, value);
    }
    all.insert(all.end(), values.begin(), values.end());
    if (all.empty()) return {};
    Status st = all.size() == 1 ? env_.store.set_meta(*dir, all[0].first, all[0].second)
                                : env_.store.with_connection(*dir, [&](store::Db& db) -> Status {
                                      // Several keys share one transaction, so a configuration and
                                      // its pilot counter are committed together.
                                      auto tx = store::Transaction::begin(db);
                                      if (!tx) return Err{"storeWriteFailed"};
                                      for (const auto& [key, value] : all)
                                          VORLO_TRY(store::put_meta(db, key, value));
                                      return tx->commit();
                                  });
    if (!st) return st;
    std::lock_guard lock(unsaved_mu_);
    // Only what this write covered: a value kept meanwhile stays for the next.
    for (const auto& [key, value] : earlier)
        if (auto it = unsaved_.find(key); it != unsaved_.end() && it->second == value)
            unsaved_.erase(it);
    return {};
}

void BotManager::retry_unsaved() {
    if (!has_unsaved()) return;
    // Keeps configuration saves out while the owed values are copied and written. Otherwise a
    // newer configuration could be stored in between and then be overwritten by the older copy.
    // The empty list sends just what is owed, and a failure leaves it owed.
    std::lock_guard configs(configs_mu_);
    (void)put_metas({});
}

bool BotManager::has_unsaved() const {
    std::lock_guard lock(unsaved_mu_);
    return !unsaved_.empty();
}

// --- Configurations ---------------------------------------------------------

std::optional<BotConfig> BotManager::config_for(BotKind kind) const {
    std::lock_guard lock(configs_mu_);
    auto it = configs_.find(kind);
    if (it == configs_.end()) return std::nullopt;
    return it->second;
}

// Store first, memory second: on an error the old configuration and counter stay in force and the
// caller learns of it. configs_mu_ is held across both steps, so two saves reach the store and the
// map in the same order.
Status BotManager::store_config(const BotConfig& config, std::optional<uint32_t> pilot_left) {
    std::lock_guard lock(configs_mu_);
    auto text = config.to_stored_text();
    if (!text) return Err{text.error()};
    std::vector<std::pair<std::string, std::string>> values{{config_key(config.kind), *text}};
    if (pilot_left) values.emplace_back(pilot_key(config.kind), std::to_string(*pilot_left));
    VORLO_TRY(put_metas(values));
    configs_[config.kind] = config;
    if (pilot_left) set_pilot(config.kind, *pilot_left);
    return {};
}

// The opposite order to store_config(): the new configuration counts at once, even if it cannot be
// written, and the write is retried later. A configuration that cannot be turned into text leaves
// only a note.
void BotManager::keep_config(const BotConfig& config) {
    std::lock_guard lock(configs_mu_);
    configs_[config.kind] = config;
    auto text = config.to_stored_text();
    if (!text) return note_store_failure(text.error());
    keep_metas({{config_key(config.kind), *text}});
}

void BotManager::configure(const BotConfig& config) {
    // Memory only; nothing is written to the store.
    std::lock_guard lock(configs_mu_);
    configs_[config.kind] = config;
}

std::optional<BotConfig> BotManager::running_config(BotKind kind) const {
    {
        // running_mu_ is released before config_for() takes configs_mu_. Holding it would reverse
        // the lock order used by status() and delete_bot().
        std::lock_guard lock(running_mu_);
        if (!running_.count(kind)) return std::nullopt;
    }
    return config_for(kind);
}

// --- Running set ------------------------------------------------------------

Status BotManager::start(BotKind kind) {
    // The first failing check decides the error, and none of them changes any state.
    if (kind.retired()) return Err{"signalsRetired"};
    if (tripped_day_.load() == day_start(now_ms())) return Err{"botDailyLossTripped"};
    auto config = config_for(kind);
    if (!config) return Err{"botNotConfigured"};
    // A bot in live mode must have been armed first; choosing the mode alone is not enough.
    if (config->mode == model::TradeMode::Live && !config->live) return Err{"liveArmRequired"};
    if (auto blocked = trading_blocked()) return Err{*blocked};
    VORLO_TRY(config->validate());
    VORLO_TRY(check_capital_cap(*config, risk().max_capital_quote()));
    {
        // The list is stored before the bot joins running_, so a failed write refuses the start
        // and leaves the bot stopped. The set is copied and extended outside running_, and
        // configs_mu_ stays held because write_running() reads configs_ and stored_running_.
        std::lock_guard configs(configs_mu_);
        std::set<BotKind> next;
        {
            std::lock_guard lock(running_mu_);
            next = running_;
        }
        next.insert(kind);
        VORLO_TRY(write_running(next));
    }
    // Runs with no lock of this manager held by start(), after the list is stored and before the
    // bot counts as running.
    if (kind == BotKind::Pine && env_.pine_on_start) env_.pine_on_start();
    {
        std::lock_guard lock(running_mu_);
        running_.insert(kind);
    }
    ensure_loop();
    return {};
}

// Takes effect in memory first and cannot fail: if the list cannot be written, save_running()
// keeps it for a later write. Open positions stay in the book.
void BotManager::stop(BotKind kind) {
    {
        std::lock_guard lock(running_mu_);
        running_.erase(kind);
    }
    save_running();
}

bool BotManager::any_running() const {
    std::lock_guard lock(running_mu_);
    return !running_.empty();
}

std::vector<std::pair<BotKind, bool>> BotManager::running_bots() const {
    std::set<BotKind> running;
    {
        // Works on a copy because config_for() takes configs_mu_, which must not be taken under
        // running_mu_.
        std::lock_guard lock(running_mu_);
        running = running_;
    }
    std::vector<std::pair<BotKind, bool>> out;
    for (BotKind k : running) {
        auto c = config_for(k);
        // A running bot whose configuration is gone is still listed, as not live.
        out.emplace_back(k, c && c->live);
    }
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return a.first.text() < b.first.text(); });
    return out;
}

std::set<BotKind> BotManager::resumable(const std::set<BotKind>& running) const {
    // Only paper bots resume by themselves; a live one is armed again by hand.
    std::set<BotKind> kept;
    for (BotKind k : running) {
        // Reads configs_ directly, so the caller must hold configs_mu_.
        auto it = configs_.find(k);
        if (it == configs_.end()) continue;
        if (it->second.mode == model::TradeMode::Paper && !it->second.live) kept.insert(k);
    }
    return kept;
}

Status BotManager::write_running(const std::set<BotKind>& running) {
    // The caller holds configs_mu_. Starting an armed live bot leaves the body unchanged, because
    // resumable() drops it, so the write is skipped when the stored text already matches.
    // stored_running_ changes only after a successful write.
    const std::string body = running_body(resumable(running));
    if (stored_running_ == body) return {};
    VORLO_TRY(put_metas({{std::string(kRunningKindsKey), body}}));
    stored_running_ = body;
    return {};
}

// Reads running_ anew under configs_mu_, so when two stops overlap the later write carries the
// newer set.
void BotManager::save_running() {
    std::lock_guard configs(configs_mu_);
    std::set<BotKind> running;
    {
        std::lock_guard lock(running_mu_);
        running = running_;
    }
    auto st = write_running(running);
    if (st) return;
    // The store may hold another list than the one kept: the next write of
    // the list goes out whatever it says.
    stored_running_.reset();
    hold_unsaved({{std::string(kRunningKindsKey), running_body(resumable(running))}}, st.error());
}

// --- Engine loop --------------------------------------------------------------

void BotManager::ensure_loop() {
    // Only the first call reaches start_loop(); later ones find loop_stop_ set and return. The
    // engine therefore has to be set before the first start, since NoEngine ignores the call. It
    // is made after loop_mu_ is released, so the engine may ask loop_started().
    std::shared_ptr<LoopStop> stop;
    {
        std::lock_guard lock(loop_mu_);
        if (loop_stop_) return;
        loop_stop_ = std::make_shared<LoopStop>();
        stop = loop_stop_;
    }
    engine().start_loop(std::move(stop));
}

bool BotManager::loop_started() const {
    std::lock_guard lock(loop_mu_);
    return loop_stop_ != nullptr;
}

// --- BTC regime and equity ------------------------------------------------------

uint8_t BotManager::btc_regime() const {
    std::lock_guard lock(regime_mu_);
    return regime_;
}

void BotManager::set_btc_regime(uint8_t regime) {
    std::lock_guard lock(regime_mu_);
    regime_ = regime;
}

void BotManager::cache_equity(uint64_t at_ms, double equity) {
    std::lock_guard lock(equity_mu_);
    // Stored as (equity, time), the reverse of the parameter order.
    equity_ = std::make_pair(equity, at_ms);
}

std::optional<std::pair<double, uint64_t>> BotManager::cached_equity() const {
    std::lock_guard lock(equity_mu_);
    return equity_;
}

// --- Position book ----------------------------------------------------------------

void BotManager::add_position(const OpenPosition& position) {
    // Adds without looking for duplicates; add_position_if_free() is the checking form.
    std::lock_guard lock(positions_mu_);
    positions_.push_back(position);
}

bool BotManager::add_position_if_free(const OpenPosition& position) {
    // Check and insert share one lock, so two entries at the same moment cannot both find the
    // place free. Within one kind a signal id or a symbol, compared without regard to case, may be
    // held once; another kind may hold the same symbol.
    std::lock_guard lock(positions_mu_);
    for (const auto& p : positions_) {
        if (p.bot_kind != position.bot_kind) continue;
        if (p.signal_id == position.signal_id || ascii_iequals(p.symbol, position.symbol))
            return false;
    }
    positions_.push_back(position);
    return true;
}

// Replaces the whole entry and answers false when the book no longer holds it. It does not add
// one, so a late update cannot bring a closed position back.
bool BotManager::update_position(const OpenPosition& position) {
    std::lock_guard lock(positions_mu_);
    for (auto& p : positions_) {
        if (same_identity(p, position.signal_id, position.bot_kind)) {
            p = position;
            return true;
        }
    }
    return false;
}

void BotManager::remove_position(const std::string& signal_id, BotKind kind) {
    {
        std::lock_guard lock(positions_mu_);
        std::erase_if(positions_,
                      [&](const OpenPosition& p) { return same_identity(p, signal_id, kind); });
    }
    // Taken after the book's lock has been released, so the two are not nested.
    std::lock_guard lock(watched_mu_);
    watched_.erase({signal_id, kind});
}

bool BotManager::has_position(const std::string& signal_id, BotKind kind) const {
    std::lock_guard lock(positions_mu_);
    return std::any_of(positions_.begin(), positions_.end(),
                       [&](const OpenPosition& p) { return same_identity(p, signal_id, kind); });
}

bool BotManager::holds_symbol(BotKind kind, std::string_view symbol) const {
    std::lock_guard lock(positions_mu_);
    return std::any_of(positions_.begin(), positions_.end(), [&](const OpenPosition& p) {
        return p.bot_kind == kind && ascii_iequals(p.symbol, symbol);
    });
}

size_t BotManager::open_count() const {
    std::lock_guard lock(positions_mu_);
    return positions_.size();
}

size_t BotManager::open_count_for(BotKind kind) const {
    std::lock_guard lock(positions_mu_);
    return static_cast<size_t>(
        std::count_if(positions_.begin(), positions_.end(),
                      [&](const OpenPosition& p) { return p.bot_kind == kind; }));
}

std::vector<OpenPosition> BotManager::positions_snapshot() const {
    std::lock_guard lock(positions_mu_);
    return positions_;
}

void BotManager::replace_positions(std::vector<OpenPosition> positions) {
    std::lock_guard lock(positions_mu_);
    positions_ = std::move(positions);
}

// Counts three sources: a live position, a configuration still armed, and live rows that could not
// be read. The last are included because their positions cannot appear in the book. The locks are
// taken one after another, so the answer is not a single snapshot.
bool BotManager::has_live_exposure() const {
    {
        std::lock_guard lock(positions_mu_);
        if (std::any_of(positions_.begin(), positions_.end(),
                        [](const OpenPosition& p) { return p.live; }))
            return true;
    }
    {
        std::lock_guard lock(configs_mu_);
        for (const auto& [k, c] : configs_)
            if (c.live) return true;
    }
    std::lock_guard lock(unreadable_mu_);
    return !unreadable_live_.empty();
}

void BotManager::record_mark(const OpenPosition& position, uint64_t at_ms, double price) {
    // A NaN, infinite, zero or negative price is dropped and the earlier mark stays.
    if (!std::isfinite(price) || !(price > 0)) return;
    std::lock_guard lock(marks_mu_);
    marks_[{position.signal_id, position.bot_kind}] = model::MarkEntry{price, at_ms};
}

std::vector<PositionMark> BotManager::marks_of(const std::vector<OpenPosition>& positions) {
    // Stays locked while the engine computes each result, so that call must not come back into a
    // method that takes marks_mu_.
    std::lock_guard lock(marks_mu_);
    model::prune_marks(marks_, positions);
    std::vector<PositionMark> out;
    for (const auto& p : positions) {
        auto it = marks_.find({p.signal_id, p.bot_kind});
        // A position without a recorded price is left out, so the answer can be shorter than the
        // input.
        if (it == marks_.end()) continue;
        const double pct = engine().unrealized_net_pnl_pct(p, it->second.price);
        // The amount is the percentage of the capital: 200 at -1.5 percent gives -3.
        out.push_back(PositionMark{p.signal_id, p.bot_kind, it->second.price, it->second.at_ms, pct,
                                   p.capital * pct / 100});
    }
    return out;
}

void BotManager::mark_watched(const std::string& signal_id, BotKind kind, uint64_t at_ms) {
    std::lock_guard lock(watched_mu_);
    watched_[{signal_id, kind}] = at_ms;
}

bool BotManager::watched_recently(const std::string& signal_id, BotKind kind,
                                  uint64_t now_ms) const {
    std::lock_guard lock(watched_mu_);
    auto it = watched_.find({signal_id, kind});
    if (it == watched_.end()) return false;
    // A mark later than now_ms gives age 0; plain unsigned subtraction would wrap to a huge age.
    const uint64_t age = now_ms > it->second ? now_ms - it->second : 0;
    return age < kWatchRecentMs;
}

bool BotManager::claim_open(const std::string& signal_id, BotKind kind) {
    // Claims first and looks in the book second. The other way round, a position could be closed
    // between the two steps and then be claimed although it is gone. When the book does not hold
    // it, the claim is given back.
    if (!claims_.claim(signal_id, kind)) return false;
    if (has_position(signal_id, kind)) return true;
    claims_.release(signal_id, kind);
    return false;
}

ClaimGuard BotManager::claim_open_guard(const std::string& signal_id, BotKind kind) {
    // A refused claim returns an empty guard, which the caller has to tell apart from a held one.
    if (!claim_open(signal_id, kind)) return {};
    return ClaimGuard(claims_, signal_id, kind);
}

// --- Pilot counters, armed terms, kill switch -------------------------------------

uint32_t BotManager::pilot_left(BotKind kind) const {
    std::lock_guard lock(pilots_mu_);
    auto it = pilots_.find(kind);
    // A kind without a counter reads as 0, the same as one whose pilot entries are used up.
    return it == pilots_.end() ? 0 : it->second;
}

// Lowers the counter in memory and stops at 0; save_pilot_left() is what stores it.
void BotManager::pilot_used(BotKind kind) {
    std::lock_guard lock(pilots_mu_);
    auto it = pilots_.find(kind);
    if (it != pilots_.end() && it->second > 0) --it->second;
}

void BotManager::set_pilot(BotKind kind, uint32_t count) {
    std::lock_guard lock(pilots_mu_);
    pilots_[kind] = count;
}

std::optional<uint32_t> BotManager::saved_pilot(BotKind kind) {
    const auto& dir = env_.data_dir.path();
    if (!dir) return std::nullopt;
    auto v = env_.store.get_meta(*dir, pilot_key(kind));
    // The outer test is a failed read, the inner one a missing key. Both give no value, as does
    // text that is not a 32-bit number, so the caller cannot tell them apart.
    if (!v || !*v) return std::nullopt;
    return parse_u32(trim_ws(**v));
}

void BotManager::save_pilot_left(BotKind kind) {
    write_meta(pilot_key(kind), std::to_string(pilot_left(kind)));
}

std::optional<LiveTerms> BotManager::armed_terms(BotKind kind) const {
    std::lock_guard lock(armed_mu_);
    auto it = armed_.find(kind);
    if (it == armed_.end()) return std::nullopt;
    return it->second;
}

void BotManager::set_armed_terms(BotKind kind, const LiveTerms& terms) {
    std::lock_guard lock(armed_mu_);
    armed_[kind] = terms;
}

// Clears the live flag and the confirmed terms in memory; the stored configuration is not written
// here. Without armed terms, same_terms() answers "liveArmRequired".
void BotManager::disarm(BotKind kind) {
    {
        std::lock_guard lock(configs_mu_);
        if (auto it = configs_.find(kind); it != configs_.end()) it->second.live = false;
    }
    std::lock_guard lock(armed_mu_);
    armed_.erase(kind);
}

// Returns whether the bot was running before. It is disarmed in either case.
bool BotManager::disarm_and_stop(BotKind kind) {
    bool was_running = false;
    {
        std::lock_guard lock(running_mu_);
        was_running = running_.count(kind) > 0;
    }
    if (was_running) stop(kind);
    disarm(kind);
    return was_running;
}

void BotManager::trip_kill_switch() {
    const uint64_t day = day_start(now_ms());
    // Set before the running set is cleared, so a start() that begins from here on is refused. The
    // block ends by itself when day_start() moves to the next day. Positions and armed terms are
    // not touched here.
    tripped_day_.store(day);
    {
        std::lock_guard lock(running_mu_);
        running_.clear();
    }
    save_running();
    // A failed write is kept for retry, while the switch already holds in memory.
    write_meta(kTrippedDayKey, std::to_string(day));
}

bool BotManager::kill_switch_tripped() const {
    return tripped_day_.load() == day_start(now_ms());
}

// --- Skip notes and the judge ledger ------------------------------------------------

void BotManager::push_skip(std::string_view symbol, std::string_view reason,
                           std::optional<std::string> detail) {
    // May be called with configs_mu_ held, as keep_config() does when a write fails, so nothing
    // here may take that lock.
    SkipNote note{.at_ms = now_ms(),
                  .symbol = std::string(symbol),
                  .reason = std::string(reason),
                  .detail = std::move(detail)};
    std::lock_guard lock(skips_mu_);
    model::push_skip_note(skips_, std::move(note));
}

void BotManager::skip_once(BotKind kind, const std::string& signal_id, std::string_view symbol,
                           std::string_view reason, std::optional<std::string> detail) {
    bool fresh = false;
    {
        std::lock_guard lock(ledger_mu_);
        // The detail is not part of the key: the same reason with another detail is not noted
        // again. The ledger lock is released before push_skip() takes its own.
        fresh = ledger_.note_once(kind, signal_id, std::string(reason));
    }
    if (fresh) push_skip(symbol, reason, std::move(detail));
}

void BotManager::judge(BotKind kind, const std::string& signal_id) {
    // Recorded without a verdict, so clear_settings_verdicts() does not remove this entry.
    std::lock_guard lock(ledger_mu_);
    (void)ledger_.judge(kind, signal_id);
}

bool BotManager::judged(BotKind kind, const std::string& signal_id) const {
    std::lock_guard lock(ledger_mu_);
    return ledger_.judged(kind, signal_id);
}

size_t BotManager::clear_settings_verdicts(BotKind kind) {
    std::lock_guard lock(ledger_mu_);
    return ledger_.clear_settings_verdicts(kind);
}

std::vector<SkipNote> BotManager::skips_newest_first() const {
    std::lock_guard lock(skips_mu_);
    return {skips_.rbegin(), skips_.rend()};
}

std::vector<std::string> BotManager::unreadable_live() const {
    std::lock_guard lock(unreadable_mu_);
    return unreadable_live_;
}

void BotManager::set_unreadable_live(std::vector<std::string> rows) {
    std::lock_guard lock(unreadable_mu_);
    unreadable_live_ = std::move(rows);
}

// --- Status ---------------------------------------------------------------------------

std::optional<std::string> BotManager::sandbox_value() const {
    // A supplied function replaces the environment variable entirely, even when it returns no
    // value.
    if (env_.sandbox_env) return env_.sandbox_env();
    const char* v = std::getenv(model::kVenueSandboxEnv);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Gathers a snapshot in steps and calls build_status() after the locks are released. Positions are
// copied first, because the marks are pruned against that copy.
BotDeskStatus BotManager::status() {
    model::StatusSnapshot s;
    s.open_positions = positions_snapshot();
    {
        std::lock_guard lock(marks_mu_);
        model::prune_marks(marks_, s.open_positions);
        s.marks = marks_;
    }
    s.live_unreadable = unreadable_live();
    s.pnl_pct = [this](const OpenPosition& p, double price) {
        return engine().unrealized_net_pnl_pct(p, price);
    };
    s.binance_is_production = env_.binance_futures_base == exchange::kFuturesProductionBase;
    s.venue_sandbox_env = sandbox_value();
    const bool sandbox = model::venue_sandbox_on(s.venue_sandbox_env);
    s.live_venues = exchange::live_venues_in(sandbox);
    {
        // Configurations and the running set are read under both locks, so they belong to the same
        // moment. The order, configs_mu_ before running_mu_, matches delete_bot().
        std::lock_guard configs(configs_mu_);
        std::lock_guard running(running_mu_);
        for (const auto& [k, c] : configs_) s.configs[k.index()] = c;
        s.running = running_;
        {
            std::lock_guard pilots(pilots_mu_);
            s.pilot_left = pilots_;
        }
        std::lock_guard skips(skips_mu_);
        s.skips = skips_;
        const uint64_t day = tripped_day_.load();
        // 0 stands for a switch that has not tripped, and the field is then left unset.
        if (day != 0) s.kill_switch_day_ms = day;
        s.now_ms = now_ms();
        s.btc_regime = btc_regime();
        s.vault_reset_live_at = vault_reset_at_.load();
    }
    return model::build_status(s);
}

// --- Deletion ---------------------------------------------------------------------------

size_t unreadable_for(const std::vector<std::string>& rows, BotKind kind) {
    // The space ends the kind's name, so a kind whose text merely begins another's does not match
    // that one's rows.
    const std::string prefix = std::string(kind.text()) + " ";
    return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [&](const std::string& r) {
        return r.compare(0, prefix.size(), prefix) == 0;
    }));
}

Status BotManager::delete_bot(BotKind kind) {
    const auto& dir = env_.data_dir.path();
    if (!dir) return Err{dir.error()};
    auto inflight = engine().inflight_kinds();
    // An unreadable journal refuses the deletion, since an entry in flight cannot be ruled out. It
    // is read before any lock of this manager is taken.
    if (!inflight) return Err{"deleteCheckFailed"};
    const auto in_flight = std::count(inflight->begin(), inflight->end(), kind);

    // Held from the checks until the configuration has left the map, so store_config() and
    // keep_config() cannot save the bot again in between.
    std::unique_lock configs(configs_mu_);
    const bool configured = configs_.count(kind) > 0;
    bool running = false;
    size_t held_out = 0;
    size_t leftovers = 0;
    {
        std::lock_guard run(running_mu_);
        running = running_.count(kind) > 0;
        std::lock_guard rows(unreadable_mu_);
        held_out = unreadable_for(unreadable_live_, kind);
        leftovers = engine().leftovers_for(kind);
    }
    const size_t open = open_count_for(kind);
    // All facts are gathered first; the order of these tests decides which refusal is reported
    // when several apply.
    if (!configured) return Err{"botNotConfigured"};
    if (running) return Err{"deleteRunning"};
    // Live rows that could not be read count like open positions: none in the book and one
    // unreadable row still refuse.
    if (open + held_out > 0) return Err{"deleteOpenPositions"};
    if (in_flight > 0) return Err{"deleteEntryInFlight"};
    if (leftovers > 0) return Err{"deleteExchangeOrders"};
    // Both keys go in one transaction: a half-done delete would bring the
    // configuration back, or leave its counter behind, at the next start.
    VORLO_TRY(env_.store.with_connection(*dir, [&](store::Db& db) -> Status {
        auto tx = store::Transaction::begin(db);
        if (!tx) return Err{"storeWriteFailed"};
        VORLO_TRY(store::delete_meta(db, config_key(kind)));
        VORLO_TRY(store::delete_meta(db, pilot_key(kind)));
        return tx->commit();
    }));
    {
        // A save still owed for the bot must not bring it back.
        std::lock_guard lock(unsaved_mu_);
        // Reached only after the commit, so a failed deletion keeps what was owed.
        unsaved_.erase(config_key(kind));
        unsaved_.erase(pilot_key(kind));
    }
    configs_.erase(kind);
    // The counter and the armed terms have their own locks and need no configuration, so the outer
    // lock is released first.
    configs.unlock();
    {
        std::lock_guard lock(pilots_mu_);
        pilots_.erase(kind);
    }
    std::lock_guard lock(armed_mu_);
    armed_.erase(kind);
    return {};
}

}  // namespace vorlo::bot
