/*
 * Computes the risk view of the open positions and cycles: stress figures, what-if answers and
 * replays of past windows. Each of the three gathers the exposures afresh, gets a beta per market
 * and symbol, splits the priced exposures into paper and real, and runs the book through scenario
 * code under the shared exit rules. They take turns on refresh_lock_, while the smaller mutexes
 * guard the caches, the snapshot and the alert map for callers that come without it. No cache
 * mutex is held during a history fetch. Only a refresh replaces the snapshot and moves the alert
 * map.
 */
#include "riskview/manager.h"

#include <algorithm>

#include "signal/time.h"

namespace vorlo::riskview {

namespace {

constexpr uint64_t kRefStaleBtc = kBtcBarsReuseMs;
const std::string kBtc = "BTCUSDT";

// A clock that stepped back gives age 0 instead of a wrapped huge number, so an entry stamped in
// the future counts as fresh.
uint64_t age(uint64_t now, uint64_t stored) {
    return now > stored ? now - stored : 0;
}

// Keeps a cache map within its bound by dropping the oldest stored entry.
template <class M>
void bound(M& m) {
    // Expects a map whose values are (result, stored time) pairs, and the caller to hold
    // caches_mu_. Each pass scans the whole map, which is cheap here because an insert puts it at
    // most one over the bound.
    while (m.size() > kMaxCacheEntries) {
        auto oldest = std::min_element(m.begin(), m.end(), [](const auto& a, const auto& b) {
            return a.second.second < b.second.second;
        });
        m.erase(oldest);
    }
}

// Holds the refresh lock for one computation.
class Turn {
  public:
    // Copying is deleted below because a second destructor would unlock a lock it never took.
    explicit Turn(FifoLock& l) : l_(l) { l_.lock(); }
    ~Turn() { l_.unlock(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

  private:
    FifoLock& l_;
};

}  // namespace

void to_json(Json& j, const RiskViewSnapshot& v) {
    j = Json::object();
    j["computedAt"] = v.computed_at;
    j["sample"] = v.sample;
    j["betaDays"] = v.beta_days;
    j["exposures"] = v.exposures;
    j["paper"] = v.paper;
    j["real"] = v.real;
    j["thresholds"] = v.thresholds;
    // Only a count; the unpriced rows themselves are at the end of `exposures`.
    j["unpriced"] = v.unpriced;
}

RiskViewManager::RiskViewManager(RiskViewDeps deps) : deps_(std::move(deps)) {}

int64_t RiskViewManager::now_ms() const {
    return deps_.clock.now_ms();
}

risk::model::ViewThresholds RiskViewManager::thresholds() const {
    const auto* r = deps_.risk ? deps_.risk() : nullptr;
    // Default thresholds serve as long as the risk settings are not there yet.
    return r ? r->view_thresholds() : risk::model::ViewThresholds{};
}

std::optional<RiskViewSnapshot> RiskViewManager::latest() const {
    std::lock_guard lock(snapshot_mu_);
    return snapshot_;
}

size_t RiskViewManager::cached_betas() const {
    std::lock_guard lock(caches_mu_);
    return caches_.betas.size();
}

Result<std::vector<Bar>> RiskViewManager::window_bars(const std::string& symbol, MarketKind market,
                                                      const replay::Window& w, uint64_t now) {
    const auto key = std::make_tuple(std::string(w.id), market, symbol);
    {
        std::lock_guard lock(caches_mu_);
        if (auto it = caches_.windows.find(key); it != caches_.windows.end()) {
            const auto& [res, at] = it->second;
            // A success is reused with no age limit, until the bound drops it; an error is reused
            // for ten minutes, then fetched again.
            if (res.ok() || age(now, at) < kWindowErrorReuseMs) return res;
        }
    }
    const auto start = signal::time::parse_rfc3339_ms(w.start);
    const auto end = signal::time::parse_rfc3339_ms(w.end);
    auto res = history::fetch_bars(deps_.session, deps_.pages, symbol, market,
                                   static_cast<uint64_t>(start.value_or(0)),
                                   static_cast<uint64_t>(end.value_or(0)),
                                   static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0)));
    // A missing sign-in is not stored, so the first call after signing in fetches at once instead
    // of repeating the old error.
    if (res.ok() || res.error() != "historySignIn") {
        std::lock_guard lock(caches_mu_);
        caches_.windows.insert_or_assign(key, std::make_pair(res, now));
        bound(caches_.windows);
    }
    return res;
}

BetaResult RiskViewManager::beta(const std::string& symbol, MarketKind market, uint64_t now) {
    if (symbol == kBtc) return beta::unit();
    const BetaKey key{market, symbol};
    {
        std::lock_guard lock(caches_mu_);
        if (auto it = caches_.betas.find(key); it != caches_.betas.end()) {
            const auto& [res, at] = it->second;
            // Six hours for a beta, 15 minutes for an error.
            if (age(now, at) < (res.ok() ? kBetaReuseMs : kBetaErrorReuseMs)) return res;
        }
    }
    // Rounded down to the full hour: at 10:40 the range ends at 10:00 and holds the 720 hours
    // before it. The clamp on the start keeps a very early clock from wrapping below zero.
    const uint64_t end = now / kHourMs * kHourMs;
    const uint64_t start = end >= kBetaWindowMs ? end - kBetaWindowMs : 0;
    const uint64_t wall = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    auto compute = [&]() -> BetaResult {
        std::optional<std::vector<Bar>> btc;
        {
            std::lock_guard lock(caches_mu_);
            // BTC bars are shared by all symbols of a market, so a pass over many coins normally
            // fetches them once. They are reused up to an age of 3,599,999 ms and fetched again at
            // a full hour.
            if (auto it = caches_.btc_bars.find(market);
                it != caches_.btc_bars.end() && age(now, it->second.second) <= kRefStaleBtc)
                btc = it->second.first;
        }
        if (!btc) {
            auto got =
                history::fetch_bars(deps_.session, deps_.pages, kBtc, market, start, end, wall);
            // A BTC failure becomes this symbol's own result and is stored under its key below;
            // btc_bars is filled only on success, so the next symbol tries BTC again.
            if (!got) return Err{got.error()};
            std::lock_guard lock(caches_mu_);
            caches_.btc_bars.insert_or_assign(market, std::make_pair(*got, now));
            btc = std::move(*got);
        }
        auto coin =
            history::fetch_bars(deps_.session, deps_.pages, symbol, market, start, end, wall);
        if (!coin) return Err{coin.error()};
        auto b = beta::estimate(*coin, *btc);
        if (!b) return Err{"betaShort"};
        return *b;
    };
    BetaResult res = compute();
    if (res.ok() || res.error() != "historySignIn") {
        std::lock_guard lock(caches_mu_);
        caches_.betas.insert_or_assign(key, std::make_pair(res, now));
        bound(caches_.betas);
    }
    return res;
}

BetaMap RiskViewManager::betas_for(const std::vector<exposure::Exposure>& exposures, uint64_t now) {
    BetaMap out;
    for (const auto& e : exposures) {
        BetaKey key{e.market, e.symbol};
        // One lookup for each market and symbol, however many exposures share them. Errors go into
        // the map too, so that a row can show why its beta is absent.
        if (out.contains(key)) continue;
        out.emplace(key, beta(e.symbol, e.market, now));
    }
    return out;
}

RiskViewSnapshot RiskViewManager::refresh() {
    Turn turn(refresh_lock_);
    return refresh_locked();
}

// The caller must hold refresh_lock_, as refresh() does through its Turn.
RiskViewSnapshot RiskViewManager::refresh_locked() {
    const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    Gathered g = gather(deps_.sources);
    const BetaMap betas = betas_for(g.priced, now);
    const auto th = thresholds();
    const uint64_t hour = now / kHourMs * kHourMs;
    RiskViewSnapshot snap;
    snap.paper = stress::book_stress(split(g.priced, betas, false), false, th, hour, deps_.rules);
    snap.real = stress::book_stress(split(g.priced, betas, true), true, th, hour, deps_.rules);
    std::vector<stress::Check> fired_paper, fired_real;
    {
        std::lock_guard lock(alert_mu_);
        // Runs even when no send_line is set, so the alert map follows each refresh. The fired
        // checks are kept aside and turned into lines only after the snapshot is stored.
        fired_paper = alert_map_.apply(false, snap.paper.checks, now);
        fired_real = alert_map_.apply(true, snap.real.checks, now);
    }
    for (const auto& e : g.priced) {
        std::optional<beta::BetaInfo> b;
        std::optional<std::string> err;
        if (auto it = betas.find({e.market, e.symbol}); it != betas.end()) {
            if (it->second.ok())
                b = *it->second;
            else
                err = it->second.error();
        }
        snap.exposures.push_back(row(e, b, err, true));
    }
    snap.unpriced = static_cast<uint32_t>(g.unpriced.size());
    for (auto& r : g.unpriced) snap.exposures.push_back(std::move(r));
    snap.computed_at = now;
    snap.thresholds = th;
    {
        // Stored before the alert lines go out, so latest() already gives the figures they speak
        // of and snapshot_mu_ is free while send_line runs.
        std::lock_guard lock(snapshot_mu_);
        snapshot_ = snap;
    }
    if (deps_.send_line) {
        for (const auto& l : alerts::lines_for(snap.paper, fired_paper)) deps_.send_line(l, false);
        for (const auto& l : alerts::lines_for(snap.real, fired_real)) deps_.send_line(l, true);
    }
    return snap;
}

RiskViewSnapshot RiskViewManager::get(bool force) {
    if (!force) {
        if (auto s = latest()) {
            const int64_t now = now_ms();
            // With a clock before 1970 no age can be told, so the stored snapshot is returned as
            // it is.
            if (now < 0) return *s;
            const int64_t at = static_cast<int64_t>(s->computed_at);
            const int64_t old = now > at ? now - at : 0;
            // A snapshot 59,999 ms old is still returned; at 60,000 ms a refresh runs.
            if (old < kStaleMs) return *s;
        }
    }
    return refresh();
}

whatif::WhatIf RiskViewManager::whatif(const whatif::Candidate& candidate) {
    Turn turn(refresh_lock_);
    const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    const uint64_t hour = now / kHourMs * kHourMs;
    Gathered g = gather(deps_.sources);
    std::vector<exposure::Exposure> paper;
    // Live exposures are left out before the betas are looked up, so a what-if fetches nothing on
    // their behalf.
    for (auto& e : g.priced)
        if (!e.live) paper.push_back(std::move(e));
    const BetaMap betas = betas_for(paper, now);
    // The items point into `paper`, so that vector must not grow or go away while they are in use.
    const auto items = split(paper, betas, false);
    const auto book = stress::scenario(items, hour, whatif::kMovePct, deps_.rules);
    whatif::WhatIf out;
    whatif::Brief before{.pnl = book.pnl,
                         .pct_of_capital = book.pct_of_capital,
                         .capital = 0,
                         .included = book.included,
                         .excluded = book.excluded};
    // Sums the whole paper book, including exposures the scenario excluded.
    for (const auto& e : paper) before.capital += e.capital;
    // Set before the steps that can fail, so an answer with an error still carries the current
    // book.
    out.before = before;
    const auto* r = deps_.risk ? deps_.risk() : nullptr;
    // Without risk settings the candidate gets the leverage limit of the Cautious level.
    const uint8_t max_lev =
        r ? r->limits().max_leverage
          : risk::model::limits_for(risk::model::RiskLevel::Cautious).max_leverage;
    auto ex = whatif::exposure_of(candidate, max_lev, hour, deps_.open_strategy);
    if (!ex) {
        out.error = ex.error();
        return out;
    }
    auto b = beta(ex->symbol, ex->market, now);
    if (!b) {
        out.error = b.error();
        return out;
    }
    // A single bar carries the shock, sized by the candidate's own beta. `change` already includes
    // the weight; at_mark below does not.
    const auto [exit, change] =
        ex->walk({stress::shock_bar(hour, ex->mark, b->beta, whatif::kMovePct)}, deps_.rules);
    double at_mark = 0;
    if (const auto* pb = std::get_if<exposure::PositionBody>(&ex->body)) {
        at_mark = pb->position.capital * deps_.rules.net_pnl_pct(pb->position, ex->mark) / 100.0;
    } else if (const auto& c = std::get<exposure::CycleBody>(ex->body).cycle) {
        // A closed cycle holds nothing more to value, so its cash alone counts.
        at_mark = c->cash() + (c->open() ? c->unrealized(ex->mark) : 0.0);
    }
    // Result at the mark plus the shock's change: weight 1, at_mark -1 and change -50 give -51.
    // Added to a book at -200 on 4,000 with 1,000 of new capital, that is -251 on 5,000, or -5.02
    // percent.
    const double cand = ex->weight * at_mark + change;
    whatif::Brief after{.pnl = before.pnl + cand,
                        .pct_of_capital = std::nullopt,
                        .capital = before.capital + ex->capital,
                        .included = before.included + 1,
                        .excluded = before.excluded};
    if (after.capital > 0) after.pct_of_capital = after.pnl / after.capital * 100.0;
    out.after = after;
    out.candidate_pnl = cand;
    out.candidate_beta = *b;
    return out;
}

replay::ReplayWindow RiskViewManager::replay_window(const replay::Window& w, const Gathered& g,
                                                    const BetaMap& betas, MarketKind btc_market,
                                                    uint64_t now, uint64_t hour) {
    replay::ReplayWindow out;
    out.id = std::string(w.id);
    out.start_ms = static_cast<uint64_t>(signal::time::parse_rfc3339_ms(w.start).value_or(0));
    out.end_ms = static_cast<uint64_t>(signal::time::parse_rfc3339_ms(w.end).value_or(0));
    // The returned window keeps the id and times set above, so it can still be named in the
    // report.
    auto unavailable = [&](std::string code) {
        out.status = "unavailable";
        out.error = std::move(code);
        return out;
    };
    auto btc_all = window_bars(kBtc, btc_market, w, now);
    if (!btc_all) return unavailable(btc_all.error());
    const auto btc = replay::cut(*btc_all, out.start_ms, out.end_ms);
    // BTC drives the whole window, so a gap in its coverage ends it, whereas a coin with too few
    // bars only gets an empty path.
    if (!replay::covers(btc, out.start_ms, out.end_ms)) return unavailable("replayBtcShort");
    replay::CoinPaths paths;
    for (const auto& e : g.priced) {
        const BetaKey key{e.market, e.symbol};
        // An empty path counts as present too, so a coin without history is not asked for again by
        // its next exposure.
        if (paths.contains(key)) continue;
        std::vector<Bar> kept;
        // Only the same market can share these bars; BTC held on the other market is fetched like
        // any coin.
        if (e.symbol == kBtc && e.market == btc_market) {
            kept = btc;
        } else {
            auto got = window_bars(e.symbol, e.market, w, now);
            if (!got) {
                const auto& code = got.error();
                // These codes are taken as concerning this one coin, so the window goes on without
                // its bars. Any other code, such as a missing sign-in, makes the whole window
                // unavailable.
                if (code.starts_with("historyBadRequest") || code == "historyNotAvailable") {
                    paths[key] = std::nullopt;
                    continue;
                }
                return unavailable(code);
            }
            kept = replay::cut(*got, out.start_ms, out.end_ms);
        }
        if (replay::covers(kept, out.start_ms, out.end_ms))
            paths[key] = std::move(kept);
        else
            paths[key] = std::nullopt;
    }
    replay::btc_figures(btc, out);
    const auto paper = split(g.priced, betas, false);
    const auto real = split(g.priced, betas, true);
    // A book with no items stays unset rather than showing a result of zeros.
    if (!paper.empty()) out.paper = replay::replay_book(paper, btc, paths, hour, deps_.rules);
    if (!real.empty()) out.real = replay::replay_book(real, btc, paths, hour, deps_.rules);
    return out;
}

replay::ReplayReport RiskViewManager::replay() {
    Turn turn(refresh_lock_);
    const uint64_t now = static_cast<uint64_t>(std::max<int64_t>(now_ms(), 0));
    const uint64_t hour = now / kHourMs * kHourMs;
    Gathered g = gather(deps_.sources);
    const BetaMap betas = betas_for(g.priced, now);
    // all_of is true for an empty list, hence the extra test: with nothing priced, or with a mix
    // of markets, BTC futures are the reference.
    const bool all_spot = !g.priced.empty() &&
                          std::all_of(g.priced.begin(), g.priced.end(),
                                      [](const auto& e) { return e.market == MarketKind::Spot; });
    const MarketKind btc_market = all_spot ? MarketKind::Spot : MarketKind::Futures;
    replay::ReplayReport out;
    out.computed_at = now;
    for (const auto& w : replay::WINDOWS)
        out.windows.push_back(replay_window(w, g, betas, btc_market, now, hour));
    return out;
}

}  // namespace vorlo::riskview
