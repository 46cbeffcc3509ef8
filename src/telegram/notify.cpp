/*
 * Turns one snapshot of the app into the Telegram lines that have not been told yet. pass compares
 * the snapshot with the persisted cursors and the in-memory watch, works on copies of both and
 * returns the moved copies with the events, so no state stays here between calls. The caller has
 * to hand those copies to the next pass, or the same events come out again. filter then drops
 * events whose categories are switched off, and compose makes message texts of the rest. reset
 * builds cursors and a watch that take the present snapshot as told.
 */
#include "telegram/notify.h"

#include <algorithm>
#include <array>

#include "platform/build_info.h"
#include "platform/text.h"

namespace vorlo::telegram {

std::string message_header(bool live) {
    std::string out = build::kProductName;
    out += " \u00b7 ";
    out += live ? "LIVE" : "Paper";
    return out;
}

std::string line_message(std::string_view text, bool live) {
    std::string out = message_header(live);
    out += '\n';
    out += text;
    return out;
}

namespace notify {

namespace {

// With `plus`, a "+" before a text that has no "-".
std::string fixed(double v, int decimals, bool plus = false) {
    // A negative text already has its sign, so the plus goes before the others, zero included: 1.5
    // at two decimals gives "+1.50".
    std::string s = fixed_text(v, decimals);
    return plus && s.front() != '-' ? "+" + s : s;
}

// "12.50" becomes "12.5" and "3.00" becomes "3". A text without a point is returned first, because
// dropping the zeros of "100" would leave "1".
std::string strip_zeros(std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Stored times are signed and the cursors unsigned. Negative times become 0, since a plain cast
// would turn -1 into a huge value and push a mark past all later events.
uint64_t ms_of(int64_t t) {
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

bool contains(const std::vector<std::string>& v, const std::string& k) {
    return std::find(v.begin(), v.end(), k) != v.end();
}

void erase_value(std::vector<std::string>& v, const std::string& k) {
    v.erase(std::remove(v.begin(), v.end(), k), v.end());
}

// The exit codes that add the StopLoss category to a cycle's event. A cycle without a code does
// not count as stopped.
bool is_cycle_stop(const std::optional<std::string>& code) {
    if (!code) return false;
    static constexpr std::array<std::string_view, 6> kStops{"sl",     "liq",       "stop",
                                                            "ddstop", "dailyStop", "portfolioDd"};
    return std::find(kStops.begin(), kStops.end(), *code) != kStops.end();
}

// DealClosed is in the list whatever the exit, so a stopped cycle passes filter when either
// category is on.
std::vector<Category> cycle_cats(const std::optional<std::string>& exit) {
    std::vector<Category> c{Category::DealClosed};
    if (is_cycle_stop(exit)) c.push_back(Category::StopLoss);
    return c;
}

std::string exit_or_closed(const std::optional<std::string>& exit) {
    return exit ? exit_label(*exit) : std::string("closed");
}

// Bot id and sequence number must both match, so another cycle of the same bot does not get the
// note.
std::string pause_part(const Snapshot& s, const std::string& bot_id, uint32_t seq) {
    return s.paused_after.count({bot_id, seq}) ? " \u00b7 bot paused, press Resume to continue"
                                               : "";
}

// Decides whether a bot error is marked live whatever the exposure. The second code lacks the
// "live" prefix, so it is named on its own.
bool live_code(std::string_view code) {
    return code.rfind("live", 0) == 0 || code == "untrackedExchangePosition";
}

std::string real_label(bool testnet) {
    return testnet ? "testnet" : "real";
}

// Expects at least one fill, which pass checks before the call. The first five are listed in the
// given order: seven fills give five lines and then "and 2 more".
std::string foreign_text(const std::vector<const ForeignFill*>& fills) {
    std::string out = fills.size() == 1 ? "A trade" : std::to_string(fills.size()) + " trades";
    out += " on your Binance account that this app did not make.";
    for (size_t i = 0; i < fills.size() && i < 5; ++i) {
        const ForeignFill& f = *fills[i];
        out += "\n" + f.symbol;
        // Without a side, quantity and price are left out too, and the line shows symbol and trade
        // number.
        if (!f.side.empty())
            out += " " + f.side + " " + num_plain(f.qty) + " @ " + num_plain(f.price);
        out += " (trade " + std::to_string(f.trade_id) + ")";
    }
    if (fills.size() > 5) out += "\n\u2026 and " + std::to_string(fills.size() - 5) + " more";
    out += "\nNew entries stopped on every bot. Open positions untouched.";
    out +=
        "\nNot you: delete this API key on Binance now. You: press \"That was me\" on the Risk "
        "page.";
    return out;
}

}  // namespace

// The identity of a cycle in cycles_seen, pending_since, live_sent and live_pending. The last two
// belong to the persisted cursors, so keys stored in another format would no longer match.
std::string cycle_key(std::string_view bot_id, uint32_t seq) {
    std::string k(bot_id);
    k += ':';
    k += std::to_string(seq);
    return k;
}

std::string num(double v) {
    return strip_zeros(fixed(v, 2));
}

std::string signed_num(double v) {
    std::string s = fixed(v, 2, true);
    // A small loss such as -0.004 rounds to "-0.00"; a result shown as zero should not look like a
    // loss.
    if (s == "-0.00") s = "+0.00";
    return s;
}

// Keeps small quantities visible: 0.00012 stays "0.00012", where num would give "0".
std::string num_plain(double v) {
    return strip_zeros(fixed(v, 8));
}

std::string exit_label(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kLabels{{
        {"tp", "take profit"},
        {"sl", "stop loss"},
        {"liq", "liquidation"},
        {"stop", "grid stop-out"},
        {"veto", "vetoed by the Quorvane service"},
        {"trail", "trailing take profit"},
        {"manual", "closed by hand"},
        {"ddstop", "drawdown stop"},
        {"gridTp", "grid take profit"},
        {"horizon", "time limit"},
        {"timeout", "time limit"},
        {"trigger", "the bot's close trigger"},
        {"max_loss", "max loss"},
        {"sizeDown", "orders below the minimum"},
        {"breakeven", "breakeven"},
        {"dailyStop", "daily loss stop"},
        {"remoteKill", "remote close"},
        {"portfolioDd", "portfolio breaker"},
        {"exchangeClosed", "closed on the exchange"},
        {"keyResetBookClose", "closed in the app only (vault reset, nothing sent to the exchange)"},
        {"", ""},
    }};
    for (const auto& [k, l] : kLabels)
        if (!k.empty() && k == code) return std::string(l);
    // A code without a table entry is shown as it came, so the line still names the reason.
    return std::string(code);
}

std::string kind_label(std::string_view kind) {
    if (kind == "dca") return "DCA";
    if (kind == "grid") return "Grid";
    return std::string(kind);
}

// Picks the skip reasons that pass reports as bot errors. Beyond the exact names a reason needs
// both the "live" prefix and one of the endings: "liveOrderFailed" counts, "orderFailed" does not.
bool error_class_skip(std::string_view r) {
    static constexpr std::array<std::string_view, 6> kExact{
        "storeReadFailed",      "storeWriteFailed",     "restoreLiveBlocked",
        "restoreRowUnreadable", "restoreConfigInvalid", "untrackedExchangePosition"};
    if (std::find(kExact.begin(), kExact.end(), r) != kExact.end()) return true;
    if (r.rfind("live", 0) != 0 || r.size() < 6) return false;
    static constexpr std::array<std::string_view, 5> kEnds{"Failed", "Unprotected", "Unconfirmed",
                                                           "Mismatch", "Unavailable"};
    for (auto e : kEnds)
        if (r.size() >= e.size() && r.substr(r.size() - e.size()) == e) return true;
    return false;
}

// The order of the steps matters: seeding comes before the loops that read the watch, and the
// clean-up after them. Times and ids are compared with cursors_in while the new marks gather in
// cur.
PassResult pass(const Snapshot& s, const Cursors& cursors_in, const Watch& watch_in) {
    Cursors cur = cursors_in;
    Watch w = watch_in;
    std::vector<Event> ev;

    // 1. A fresh watch takes what the persisted marks already cover.
    if (!w.seeded) {
        // A new watch is empty, so without seeding, bots that ended and cycles that closed before
        // the start would be announced again.
        Watch seeded;
        for (const auto& d : s.dead_bots) seeded.dead_seen.insert(d.id);
        for (const auto& c : s.paper_cycles) {
            const auto k = cycle_key(c.bot_id, c.seq);
            // With the mark at 5000, closes at 4000 and 5000 are taken as told, while one at 5001
            // is left for step 9 to report.
            if (ms_of(c.closed_at) <= cur.cycle_closed_at || contains(cur.live_sent, k))
                seeded.cycles_seen.insert(k);
        }
        for (const auto& lc : s.live_cycles) {
            const auto k = cycle_key(lc.row.bot_id, lc.row.seq);
            // Without a floor all live cycles in the snapshot count as old, so the first run does
            // not send history. Once a floor exists, newer cycles count as told if their key is in
            // live_sent.
            const bool old = !cur.live_floor || ms_of(lc.row.closed_at) <= *cur.live_floor ||
                             contains(cur.live_sent, k);
            if (old) seeded.cycles_seen.insert(k);
        }
        // A trip that already stands at seeding is taken as told, so a restart does not repeat its
        // line.
        seeded.kill_seen = s.kill_tripped_today;
        seeded.breaker_seen = s.breaker_tripped;
        seeded.seeded = true;
        w = std::move(seeded);
    }
    // 2.
    if (!cur.live_floor) {
        // Set once; later passes leave the floor alone. Without live cycles it becomes 0, which
        // still counts as set, so the next cycle to close is new.
        uint64_t newest = 0;
        for (const auto& lc : s.live_cycles) newest = std::max(newest, ms_of(lc.row.closed_at));
        cur.live_floor = newest;
    }
    // 3. Daily loss stop, once per tripping.
    if (s.kill_tripped_today && !w.kill_seen)
        ev.push_back(Event{{Category::KillSwitch},
                           "Daily loss stop tripped (limit " + num(s.daily_loss_pct) +
                               "%). TradingView and Pine bots stopped until the next UTC day.",
                           s.now_ms,
                           s.live_exposure});
    // Follows the state in both directions, so a second trip after the flag has cleared gives a
    // second line.
    w.kill_seen = s.kill_tripped_today;
    // 4. Portfolio breaker.
    if (s.breaker_tripped && !w.breaker_seen)
        ev.push_back(Event{{Category::KillSwitch},
                           "Portfolio breaker tripped (drawdown limit " + num(s.portfolio_dd_pct) +
                               "% of budget). DCA/Grid bots stopped.",
                           s.now_ms,
                           s.live_exposure});
    w.breaker_seen = s.breaker_tripped;
    // 5. Foreign fills.
    {
        std::vector<const ForeignFill*> fresh;
        uint64_t latest = cur.foreign_at_ms;
        for (const auto& f : s.foreign_fills) {
            // Goes by detection time, not trade time, so an older trade that was found late is
            // still reported.
            if (f.detected_ms <= cursors_in.foreign_at_ms) continue;
            fresh.push_back(&f);
            latest = std::max(latest, f.detected_ms);
        }
        if (!fresh.empty()) {
            cur.foreign_at_ms = latest;
            // All fresh fills share one event. It is live whatever the exposure, as the fills come
            // from the real account.
            ev.push_back(Event{{Category::KillSwitch}, foreign_text(fresh), latest, true});
        }
    }
    // 6. Strategy bots that ended.
    {
        std::set<std::string> dead_now;
        for (const auto& d : s.dead_bots) {
            dead_now.insert(d.id);
            if (w.dead_seen.count(d.id)) continue;
            w.dead_seen.insert(d.id);
            std::string text = kind_label(d.kind) + " bot \"" + d.name + "\" ended";
            if (d.reason) text += ": " + exit_label(*d.reason);
            text += ".";
            ev.push_back(Event{{Category::BotError}, std::move(text), s.now_ms, d.live});
        }
        // Bots that left the dead list are forgotten, so one that runs again and ends under the
        // same id gets a new line.
        std::erase_if(w.dead_seen, [&](const std::string& id) { return !dead_now.count(id); });
    }
    // 7. Bot errors from the skip notes, one line per code.
    {
        struct Group {
            std::string code;
            const bot::model::SkipNote* newest = nullptr;
            size_t count = 0;
        };
        // Groups point into s.skips, which outlives this block, and keep the order in which their
        // codes first appear.
        std::vector<Group> groups;
        uint64_t latest = cur.skip_at_ms;
        for (const auto& n : s.skips) {
            // A note stamped with the same millisecond as the mark counts as told. Notes of other
            // classes do not move the mark.
            if (n.at_ms <= cursors_in.skip_at_ms || !error_class_skip(n.reason)) continue;
            latest = std::max(latest, n.at_ms);
            auto it = std::find_if(groups.begin(), groups.end(),
                                   [&](const Group& g) { return g.code == n.reason; });
            if (it == groups.end()) {
                groups.push_back(Group{n.reason, &n, 1});
                continue;
            }
            ++it->count;
            // Symbol, detail and time of the line come from the newest note. On equal times the
            // one further down the list wins.
            if (n.at_ms >= it->newest->at_ms) it->newest = &n;
        }
        cur.skip_at_ms = latest;
        for (const auto& g : groups) {
            std::string text = "Bot error: " + g.code;
            const auto& sym = g.newest->symbol;
            // A lone dash is treated like an empty symbol and left out.
            if (!sym.empty() && sym != "\u2014") text += " \u00b7 " + sym;
            if (g.count > 1) text += " \u00b7 " + std::to_string(g.count) + " times";
            if (g.newest->detail && !g.newest->detail->empty())
                text += " \u00b7 " + *g.newest->detail;
            ev.push_back(Event{{Category::BotError},
                               std::move(text),
                               g.newest->at_ms,
                               live_code(g.code) ? true : s.live_exposure});
        }
    }
    // 8. Closed trades.
    for (const auto& t : s.trades) {
        // Compared with the incoming mark because the list is newest first. With the mark at 10
        // and trades 12 and 11, a test against cur would already stand at 12 after the first trade
        // and lose the second.
        if (t.id <= cursors_in.trade_id) continue;
        cur.trade_id = std::max(cur.trade_id, t.id);
        std::vector<Category> cats{Category::DealClosed};
        if (t.exit_reason == "sl") cats.push_back(Category::StopLoss);
        const std::string side =
            t.bot_kind == "spot"
                ? std::string("spot")
                : t.bot_kind + (t.direction == signal::Direction::Long ? " long" : " short");
        ev.push_back(Event{std::move(cats),
                           "Trade closed: " + t.symbol + " " + side + " \u00b7 " +
                               exit_label(t.exit_reason) + " \u00b7 net " + signed_num(t.pnl_pct) +
                               "% (" + signed_num(t.pnl_quote) + " USDT)",
                           t.closed_at, t.live});
    }
    // 9. Closed paper cycles.
    for (const auto& c : s.paper_cycles) {
        const auto k = cycle_key(c.bot_id, c.seq);
        // insert tells whether the key was new, so the test and the marking are one step.
        if (!w.cycles_seen.insert(k).second) continue;
        // This mark is persisted, so seeding after a restart recognises the cycle although the
        // watch is gone.
        cur.cycle_closed_at = std::max(cur.cycle_closed_at, ms_of(c.closed_at));
        std::string text = kind_label(c.kind) + " cycle #" + std::to_string(c.seq) + " closed: \"" +
                           c.bot_name + "\" " + c.symbol + " " + c.side + " \u00b7 " +
                           exit_or_closed(c.exit_reason) + " \u00b7 net " +
                           signed_num(c.pnl_quote) + " USDT";
        if (c.pnl_pct_budget) text += ", " + signed_num(*c.pnl_pct_budget) + "% of budget";
        text += pause_part(s, c.bot_id, c.seq);
        ev.push_back(Event{cycle_cats(c.exit_reason), std::move(text), ms_of(c.closed_at), false});
    }
    // 10. Closed live cycles, and the later real result of one.
    for (const auto& lc : s.live_cycles) {
        const auto& c = lc.row;
        const auto k = cycle_key(c.bot_id, c.seq);
        const bool real_closed = lc.real && lc.real->closed;
        if (w.cycles_seen.count(k)) {
            // A cycle first told as pending sync gets a follow-up once its real result is in.
            // Taking the key out keeps that to one line.
            if (real_closed && contains(cur.live_pending, k)) {
                erase_value(cur.live_pending, k);
                ev.push_back(Event{cycle_cats(c.exit_reason),
                                   kind_label(c.kind) + " cycle #" + std::to_string(c.seq) +
                                       " result synced: \"" + c.bot_name + "\" " + c.symbol +
                                       " \u00b7 net " + signed_num(lc.real->net_usdt) + " USDT (" +
                                       real_label(s.testnet) + "), fees estimated",
                                   s.now_ms, true});
            }
            continue;
        }
        if (!real_closed) {
            // emplace leaves an existing entry alone, so the value stays the time of the first
            // pass that saw the cycle without a result.
            auto [it, fresh] = w.pending_since.emplace(k, s.now_ms);
            (void)fresh;
            // First seen at 1,000,000, the cycle is held back until 1,600,000 and then sent even
            // without a result. If the clock has stepped back, the wait counts as 0 instead of
            // wrapping to a huge number.
            const uint64_t waited = s.now_ms > it->second ? s.now_ms - it->second : 0;
            if (waited < kLivePendingMs) continue;
        }
        w.pending_since.erase(k);
        w.cycles_seen.insert(k);
        // Just a cycle with an open exchange record is queued for a follow-up. One without a
        // record is told as having no exchange order and gets no second line.
        if (lc.real && !lc.real->closed) cur.live_pending.push_back(k);
        // The floor does not move, so this persisted key is what stops the line from being sent
        // again after a restart.
        cur.live_sent.push_back(k);
        std::string exchange;
        if (real_closed)
            exchange = "net " + signed_num(lc.real->net_usdt) + " USDT (" + real_label(s.testnet) +
                       "), fees estimated";
        else if (lc.real)
            exchange = "exchange result pending sync";
        else
            exchange = "no exchange order in this cycle";
        ev.push_back(Event{cycle_cats(c.exit_reason),
                           kind_label(c.kind) + " cycle #" + std::to_string(c.seq) + " closed: \"" +
                               c.bot_name + "\" " + c.symbol + " " + c.side + " \u00b7 " +
                               exit_or_closed(c.exit_reason) + " \u00b7 " + exchange +
                               " \u00b7 app's full-size simulation " + signed_num(c.pnl_quote) +
                               " USDT" + pause_part(s, c.bot_id, c.seq),
                           ms_of(c.closed_at), true});
    }
    // 11. Only the snapshot's cycles are remembered.
    {
        // Runs after the loops, which still need the keys. A key outside the snapshot has nothing
        // left to match, and dropping it keeps the sets from growing with the history.
        std::set<std::string> keys;
        for (const auto& c : s.paper_cycles) keys.insert(cycle_key(c.bot_id, c.seq));
        for (const auto& lc : s.live_cycles) keys.insert(cycle_key(lc.row.bot_id, lc.row.seq));
        std::erase_if(w.cycles_seen, [&](const std::string& k) { return !keys.count(k); });
        std::erase_if(w.pending_since, [&](const auto& p) { return !keys.count(p.first); });
        std::erase_if(cur.live_sent, [&](const std::string& k) { return !keys.count(k); });
        std::erase_if(cur.live_pending, [&](const std::string& k) { return !keys.count(k); });
    }
    // 12.
    std::stable_sort(ev.begin(), ev.end(),
                     [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });
    // The sort is stable, so events with equal times stay in the order of the steps above.
    return PassResult{std::move(ev), std::move(cur), std::move(w)};
}

// A pass over the same snapshot with this pair gives no events, provided no fill or skip note is
// stamped after now_ms. live_pending starts empty, so cycles already closed get no synced result
// later.
std::pair<Cursors, Watch> reset(const Snapshot& s) {
    Cursors cur;
    Watch w;
    for (const auto& t : s.trades) cur.trade_id = std::max(cur.trade_id, t.id);
    for (const auto& c : s.paper_cycles) {
        cur.cycle_closed_at = std::max(cur.cycle_closed_at, ms_of(c.closed_at));
        w.cycles_seen.insert(cycle_key(c.bot_id, c.seq));
    }
    uint64_t live_floor = 0;
    for (const auto& lc : s.live_cycles) {
        live_floor = std::max(live_floor, ms_of(lc.row.closed_at));
        w.cycles_seen.insert(cycle_key(lc.row.bot_id, lc.row.seq));
    }
    // Stored even when it is 0, because an unset floor would make a fresh watch take all live
    // cycles as old.
    cur.live_floor = live_floor;
    cur.skip_at_ms = s.now_ms;
    cur.foreign_at_ms = s.now_ms;
    for (const auto& d : s.dead_bots) w.dead_seen.insert(d.id);
    w.kill_seen = s.kill_tripped_today;
    w.breaker_seen = s.breaker_tripped;
    w.seeded = true;
    return {std::move(cur), std::move(w)};
}

// One category that is on is enough, so a stopped cycle passes with StopLoss alone. An event
// without categories is dropped.
std::vector<Event> filter(std::vector<Event> events, const Categories& on) {
    std::erase_if(events, [&](const Event& e) {
        return std::none_of(e.categories.begin(), e.categories.end(),
                            [&](Category c) { return on.on(c); });
    });
    return events;
}

std::vector<std::string> compose(const std::vector<Event>& events) {
    std::vector<std::string> out;
    // Five events give five messages, six give one digest, and an empty list gives no message at
    // all.
    if (events.size() <= 5) {
        for (const auto& e : events) out.push_back(line_message(e.text, e.live));
        return out;
    }
    std::string digest =
        std::string(build::kProductName) + " \u00b7 " + std::to_string(events.size()) + " events";
    for (const auto& e : events) {
        // A digest can mix both kinds, so the live or paper mark stands on the event's own line
        // instead of in a header.
        digest += "\n";
        digest += e.live ? "LIVE" : "Paper";
        digest += " \u00b7 " + e.text;
    }
    out.push_back(std::move(digest));
    return out;
}

}  // namespace notify

}  // namespace vorlo::telegram
