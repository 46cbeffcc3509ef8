#include "tvlink/tasks.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <variant>

#include "bot/engine/entry_rules.h"
#include "bot/engine/tv_trade.h"
#include "bot/engine/user_commands.h"
#include "platform/crypto.h"
#include "platform/json_value.h"
#include "platform/text.h"
#include "tvlink/guard.h"
#include "tvlink/loop.h"

namespace vorlo::tvlink::tasks {

namespace {

using message::Action;
using message::Plan;

std::optional<uint64_t> server_now(Inner& in, const Clock& clock) {
    if (!in.server_clock) return std::nullopt;
    return in.server_clock->now(clock.mono_ms());
}

bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

Status save_env(LinkEnv& env) {
    return save(env.tv, env.store, env.data_dir);
}

// False when the save failed; its code is kept as the link's last error.
bool save_or_note(LinkEnv& env) {
    auto st = save_env(env);
    if (!st) {
        const std::string code = st.error();
        env.tv.with([&](Inner& in) { in.last_error = code; });
    }
    return st.ok();
}

void emit_result(LinkEnv& env, const std::string& event_id) {
    env.events.emit(kResultEvent, Json(event_id));
}

using bot::engine::other_holder;
using Verdict = bot::engine::tv_passphrase::Verdict;

const OpenPosition* own_holding(const std::vector<OpenPosition>& positions, BotKind kind,
                                std::string_view symbol, bool paper_only = false) {
    for (const auto& p : positions) {
        if (p.bot_kind == kind && ascii_iequals(p.symbol, symbol) && !(paper_only && p.live))
            return &p;
    }
    return nullptr;
}

std::optional<BotKind> kind_of(std::optional<bool> spot) {
    if (!spot) return std::nullopt;
    return *spot ? BotKind::Spot : BotKind::Futures;
}

Level scaled(Level l, double factor) {
    if (!l.is_pct()) l.value *= factor;
    return l;
}

// Drops the passphrase members of an alert object, in "alert_message" too.
void drop_passphrase(json::Value& obj, int depth) {
    auto& m = obj.members;
    m.erase(
        std::remove_if(m.begin(), m.end(), [](const auto& kv) { return kv.first == "passphrase"; }),
        m.end());
    if (depth > 0) return;
    for (auto& [key, v] : m) {
        if (key != "alert_message") continue;
        if (v.is_object()) {
            drop_passphrase(v, depth + 1);
        } else if (v.is_string()) {
            auto inner = json::parse(trim_ws(v.s));
            if (inner && inner->is_object()) {
                drop_passphrase(*inner, depth + 1);
                v = json::Value::string(json::to_json(*inner).dump());
            }
        }
    }
}

// Whether an alert may be acted on: its passphrase's verdict, then its
// duplicate check. A verdict that takes a derivation is derived on a thread
// of its own, so the entry's reads go out meanwhile; nothing is written or
// sent before `refusal` has answered. Answered once.
class Admission {
  public:
    Admission(LinkEnv& env, const std::optional<BotConfig>& config, const message::Alert& alert,
              std::string hash, uint64_t at)
        : env_(env),
          alert_(alert),
          checked_(config.has_value()),
          live_(config && config->mode == bot::model::TradeMode::Live),
          hash_(std::move(hash)),
          at_(at) {
        if (!checked_) return;
        tv_ = config->tv.value_or(bot::model::TvSettings{});
        const uint64_t locks = env.bots.vault_locks();
        verdict_ = env.tv.passphrases.without_derivation(tv_, alert.passphrase, locks);
        if (verdict_) return;
        try {
            derived_ = std::async(std::launch::async, [this, locks] {
                return env_.tv.passphrases.check(tv_, alert_.passphrase, locks);
            });
        } catch (const std::system_error&) {
            verdict_ = env.tv.passphrases.check(tv_, alert.passphrase, locks);
        }
    }
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    // The alert's refusal code; none when it may be acted on.
    const std::optional<std::string>& refusal() {
        if (!answer_) answer_ = judge();
        return *answer_;
    }
    // Whether it would be refused as a duplicate, remembering nothing.
    bool seen_before() {
        return env_.tv.with(
            [&](Inner& in) { return guard::is_duplicate(in.stored.seen, hash_, alert_.id, at_); });
    }

  private:
    std::optional<std::string> judge() {
        if (checked_) {
            if (!verdict_) verdict_ = derived_.get();
            switch (*verdict_) {
                case Verdict::LegacyOnly:
                    return "tvPassphraseReset";
                case Verdict::Mismatch:
                    return "tvPassphraseWrong";
                case Verdict::NotSet:
                    if (live_) return "tvLiveNeedsPassphrase";
                    break;
                case Verdict::Match:
                    break;
            }
        }
        const bool dup = env_.tv.with([&](Inner& in) {
            if (guard::is_duplicate(in.stored.seen, hash_, alert_.id, at_)) return true;
            guard::remember(in.stored.seen, SeenAlert{hash_, alert_.id, at_});
            return false;
        });
        if (dup) return "tvDuplicate";
        return std::nullopt;
    }

    LinkEnv& env_;
    const message::Alert& alert_;
    const bool checked_, live_;
    const std::string hash_;
    const uint64_t at_;
    bot::model::TvSettings tv_;
    std::optional<Verdict> verdict_;
    std::optional<std::optional<std::string>> answer_;
    // Last: its end is waited for before the members it reads go.
    std::future<Verdict> derived_;
};

}  // namespace

// ---- records

Status close_own(LinkEnv& env, const OpenPosition& position, AlertResult& result) {
    result.position_id = position.signal_id;
    return env.bots.close_position_as(position.signal_id, "trigger", BotKind::TradingView);
}

void record_fill(LinkEnv& env, AlertResult& result, std::optional<uint64_t> received_at,
                 std::optional<double> alert_price, const OpenPosition& position,
                 double requested_qty) {
    result.position_id = position.signal_id;
    result.requested_qty = requested_qty;
    result.filled_qty = position.qty;
    result.avg_fill = position.entry;
    result.slippage_pct = slippage_pct(alert_price, position.entry, position.direction);
    const auto now = env.tv.with([&](Inner& in) { return server_now(in, env.clock); });
    if (received_at && now) {
        result.latency_ms = *now > *received_at ? *now - *received_at : 0;
    } else {
        result.latency_ms.reset();
    }
}

std::string refusal_line(const AlertResult& r) {
    std::string words;
    for (const auto* w : {&r.action, &r.symbol, &r.bot}) {
        if (!*w) continue;
        if (!words.empty()) words += ' ';
        words += **w;
    }
    if (words.empty()) words = "unreadable message";
    const std::string bot = r.bot_name ? " (" + *r.bot_name + ")" : "";
    return "TradingView alert not executed: " + words + bot + " · " + r.outcome;
}

std::string live_open_line(const AlertResult& r) {
    auto num = [](const std::optional<double>& v) { return v ? num_text(*v) : std::string("?"); };
    return "TradingView LIVE open: " + r.action.value_or("?") + " " + r.symbol.value_or("?") + " " +
           num(r.filled_qty) + " at " + num(r.avg_fill) + " (" +
           r.bot_name.value_or("TradingView") + ")";
}

void notify(LinkEnv& env, const AlertResult& r) {
    if (r.test) return;
    const bool live = r.mode && *r.mode == "live";
    std::string line;
    if (r.outcome == "opened" || r.outcome == "flipped") {
        if (!live) return;
        line = live_open_line(r);
    } else if (r.outcome == "closed" || r.outcome == "received" || r.outcome == "tvBeforeLink") {
        // The events before the link began are another install's past.
        return;
    } else {
        line = refusal_line(r);
    }
    env.bots.send_line(line, live);
}

void attribute(AlertResult& result, const std::optional<BotConfig>& config) {
    if (!config || result.bot == "spot") return;
    result.bot_name = config->tv ? config->tv->name : "TradingView";
    result.mode = config->mode == bot::model::TradeMode::Live ? "live" : "paper";
}

void fill_seen(AlertResult& result, const std::optional<std::string>& symbol,
               std::optional<Action> action, std::optional<BotKind> bot) {
    result.action.reset();
    if (action) result.action = std::string(message::text(*action));
    result.symbol.reset();
    // Read before the passphrase was checked: never kept at full length.
    if (symbol) result.symbol = message::echo_safe(*symbol);
    result.bot.reset();
    if (bot) result.bot = std::string(bot->text());
}

std::string fingerprint(std::string_view body) {
    std::string text(trim_ws(body));
    if (auto v = json::parse(text); v && v->is_object()) {
        drop_passphrase(*v, 0);
        text = json::to_json(*v).dump();
    }
    return hex_lower(crypto::sha256(text).substr(0, 8));
}

// ---- entry

std::optional<std::string> open_entry(LinkEnv& env, const BotConfig& config, const AlertPlan& plan,
                                      const api::Event& event, Direction side, AlertResult& result,
                                      const bot::engine::Admission& admitted) {
    if (!config.tv) return "tvSettingsMissing";
    const auto& tv = *config.tv;
    if (!plan.tp || !plan.sl) return "tvBadLevels";
    const double size = plan.size_usdt.value_or(tv.max_size_usdt);
    uint8_t leverage = 1;
    if (config.kind != BotKind::Spot && config.leverage != 0) {
        leverage = std::max<uint8_t>(1, std::min(config.leverage, env.bots.max_leverage()));
    }

    const auto positions = env.bots.positions_snapshot();
    guard::Counts counts;
    for (const auto& p : positions) {
        if (p.bot_kind != BotKind::TradingView) continue;
        ++counts.open_positions;
        counts.margin_in_use += p.capital;
    }
    const uint64_t now = wall_ms(env.clock);
    counts.opened_today = env.tv.with([&](Inner& in) { return in.stored.opens_today(now); });
    if (auto code = guard::limit_refusal(config, tv, plan.symbol, leverage, size, counts))
        return code;

    if (config.mode == bot::model::TradeMode::Live) {
        if (auto other = other_holder(positions, plan.symbol))
            return err_code("tvSymbolHeldBy", other->text());
        if (env.bots.strategy_owns_symbol(plan.symbol)) return "tvSymbolHeldBy|strategy";
    }

    const auto price = env.bots.live_price(config.exchange_id, plan.symbol);
    if (!price || !positive(*price)) return "priceUnavailable";
    const double p = *price;
    if (plan.price) {
        const double a = *plan.price;
        const double move = std::abs(p - a) / a * 100;
        if (move > tv.price_guard_pct + 1e-9)
            return err_code("tvPriceMoved", bot::engine::fixed(move, 2) + "%");
    } else if (tv.require_price) {
        return "tvPriceRequired";
    }
    if (auto rules = env.bots.symbol_rules(config.exchange_id, plan.symbol)) {
        if (auto code = bot::engine::below_minimum("tvBelowSymbolMinimum", plan.symbol, p,
                                                   rules->step, rules->min_qty, rules->min_notional,
                                                   size, tv.max_size_usdt))
            return code;
    }

    const LevelPair levels{*plan.tp, *plan.sl};
    const TradeRequest req{.kind = BotKind::TradingView,
                           .symbol = plan.symbol,
                           .direction = side,
                           .notional_usdt = size,
                           .take_profit = levels.first.target_price(side, p),
                           .stop_loss = levels.second.stop_price(side, p),
                           .mode = config.mode};
    AlertOutcome out = env.bots.open_entry(BotKind::TradingView, req, levels, event.id, admitted);

    if (auto* opened = std::get_if<bot::engine::AlertOpened>(&out)) {
        env.tv.with([&](Inner& in) { in.stored.count_open(wall_ms(env.clock)); });
        record_fill(env, result, event.received_at, plan.price, opened->position,
                    opened->planned_qty);
        return std::nullopt;
    }
    auto& refused = std::get<bot::engine::AlertRefused>(out);
    if (refused.unconfirmed) {
        const uint64_t sent = wall_ms(env.clock);
        env.tv.with([&](Inner& in) {
            in.stored.count_open(sent);
            if (!refused.planned) return;
            PendingEntry pe;
            pe.event_id = event.id;
            pe.planned = *refused.planned;
            pe.tp = levels.first;
            pe.sl = levels.second;
            pe.sent_at = sent;
            pe.received_at = event.received_at;
            in.stored.pending.push_back(std::move(pe));
        });
        if (refused.planned) {
            result.requested_qty = refused.planned->qty;
            result.position_id = refused.planned->signal_id;
        }
        return err_code("livePending", refused.code);
    }
    return refused.code;
}

// ---- handling

bool CursorSave::saved() {
    if (!saved_) saved_ = save_or_note(env_);
    return *saved_;
}

void run(LinkEnv& env, const message::Alert& alert, const api::Event& event, std::string_view body,
         AlertResult& result, CursorSave& cursor) {
    const auto config = env.bots.config_for(BotKind::TradingView);
    Admission admission(env, config, alert, fingerprint(body), event.received_at.value_or(0));
    // What the result says before anything is read for the entry.
    std::optional<AlertResult> as_read;
    // A refusal for a wrong passphrase, or of a duplicate, comes before any
    // other, with the result as it was then, as when they were judged first.
    auto refuse = [&](std::string code) {
        if (const auto& refused = admission.refusal()) {
            if (as_read) result = *as_read;
            result.outcome = *refused;
            return;
        }
        result.outcome = std::move(code);
    };
    const bot::engine::Admission admitted = [&] { return admission.refusal(); };
    // Whether the alert may be acted on now: it is admitted and its cursor
    // is saved.
    auto may_act = [&] {
        if (admission.refusal()) {
            refuse({});
            return false;
        }
        if (cursor.saved()) return true;
        refuse("tvCursorSaveFailed");
        return false;
    };
    // An alert read just before a sign-out opens nothing: the entry's
    // checks would fail on the service's data for a reason that is not
    // the one that applies.
    auto signed_in = [&] {
        if (env.session.sign_in_id()) return true;
        refuse("tvSignedOut");
        return false;
    };
    fill_seen(result, alert.symbol, alert.action, alert.spot ? BotKind::Spot : BotKind::Futures);
    result.alert_price = alert.price;
    if (alert.position) {
        result.strategy = std::string(message::text(alert.action)) + " " +
                          std::string(message::text(*alert.position));
    }

    attribute(result, config);
    as_read = result;
    if (admission.seen_before()) return refuse("tvDuplicate");

    if (alert.spot) {
        if (config && config->mode == bot::model::TradeMode::Live) return refuse("tvSpotPaperOnly");
        const auto positions = env.bots.positions_snapshot();
        const OpenPosition* held = own_holding(positions, BotKind::Spot, alert.symbol, true);
        auto p = message::plan(alert, held ? std::optional(Direction::Long) : std::nullopt);
        if (!p) return refuse(p.error());
        if (p->kind == Plan::Kind::Flip) return refuse("spotLongOnly");
        if (p->kind == Plan::Kind::Close) {
            if (!may_act()) return;
            result.position_id = held->signal_id;
            auto st = env.bots.close_position_as(held->signal_id, "trigger", BotKind::Spot);
            return refuse(st ? "closed" : st.error());
        }
        if (!alert.tp || !alert.sl) return refuse("tvBadLevels");
        if (!signed_in()) return;
        const auto spot = env.bots.config_for(BotKind::Spot);
        if (!spot) return refuse("botNotConfigured");
        if (spot->live || spot->mode == bot::model::TradeMode::Live)
            return refuse("manualTakePaperOnly");
        const auto price = env.bots.live_price(spot->exchange_id, alert.symbol);
        if (!price || !positive(*price)) return refuse("priceUnavailable");
        const TradeRequest req{.kind = BotKind::Spot,
                               .symbol = alert.symbol,
                               .direction = p->side,
                               .notional_usdt = alert.size_usdt,
                               .take_profit = alert.tp->target_price(p->side, *price),
                               .stop_loss = alert.sl->stop_price(p->side, *price),
                               .mode = bot::model::TradeMode::Paper};
        if (!may_act()) return;
        auto st = env.bots.open_spot_paper(req);
        return refuse(st ? "opened" : st.error());
    }

    if (!config) return refuse("tvBotRequired");

    // With the rules and the price the entry looks up next, side by side.
    auto listed = env.bots.symbols_for_entry(config->exchange_id, alert.symbol);
    if (!listed) return refuse(listed.error());
    // Only Binance lists its symbols: elsewhere the alert's symbol goes on as
    // sent, and the venue's own market lookup refuses one it does not trade.
    guard::Mapped mapped{alert.symbol, 1};
    if (!listed->empty()) {
        auto found = guard::map_symbol(alert.symbol, *listed);
        if (!found) return refuse(found.error());
        mapped = *found;
    }
    const double f = mapped.factor;
    result.symbol = mapped.symbol;
    AlertPlan ap;
    ap.symbol = mapped.symbol;
    if (alert.price) ap.price = *alert.price * f;
    ap.size_usdt = alert.size_usdt;
    if (alert.tp) ap.tp = scaled(*alert.tp, f);
    if (alert.sl) ap.sl = scaled(*alert.sl, f);
    result.alert_price = ap.price;

    const auto positions = env.bots.positions_snapshot();
    const OpenPosition* held = own_holding(positions, BotKind::TradingView, ap.symbol);
    auto p = message::plan(alert, held ? std::optional(held->direction) : std::nullopt);
    if (!p) {
        if (p.error() == "tvNothingToClose") {
            if (auto other = other_holder(positions, ap.symbol))
                return refuse(err_code("tvCloseNotOwn", other->text()));
        }
        return refuse(p.error());
    }
    if (p->kind != Plan::Kind::Close && !env.bots.running_config(BotKind::TradingView))
        return refuse("tvBotStopped");
    if (p->kind != Plan::Kind::Close && !signed_in()) return;

    switch (p->kind) {
        case Plan::Kind::Close: {
            if (!may_act()) return;
            auto st = close_own(env, *held, result);
            return refuse(st ? "closed" : st.error());
        }
        case Plan::Kind::Open: {
            if (config->mode != bot::model::TradeMode::Live && !may_act()) return;
            auto code = open_entry(env, *config, ap, event, p->side, result, admitted);
            return refuse(code ? *code : "opened");
        }
        case Plan::Kind::Flip: {
            if (!may_act()) return;
            if (auto st = close_own(env, *held, result); !st)
                return refuse(err_code("tvFlipCloseFailed", st.error()));
            auto code = open_entry(env, *config, ap, event, p->side, result, admitted);
            return refuse(code ? err_code("tvFlipOpenRefused", *code) : "flipped");
        }
    }
}

// The longest staleness limit a TradingView bot may set, in ms.
constexpr uint64_t kMaxStaleMs = 120'000;

void keep_record_window(LinkEnv& env, uint64_t stale_ms) {
    const uint64_t now = wall_ms(env.clock);
    const uint64_t from = record_window_from(now, stale_ms);
    // What no limit can reach any more goes, the start's in-flight records
    // with it.
    const uint64_t never = record_window_from(now, std::max(stale_ms, kMaxStaleMs));
    std::optional<std::vector<bot::engine::InflightEntry>> again;
    uint64_t start = 0;
    env.tv.with([&](Inner& in) {
        auto& w = in.on_record;
        if (w.start_ms == 0) return;
        std::erase_if(w.journal, [&](const auto& r) { return r.planned.opened_at < never; });
        if (from < w.from_ms) {
            again = w.journal;
            start = w.start_ms;
            return;
        }
        std::erase_if(w.entries, [&](const auto& kv) { return kv.second.opened_at < from; });
        w.from_ms = from;
    });
    if (!again) return;
    // The limit was raised since the entries were read: read them again as
    // far back as it now reaches.
    RecordWindow wider = entries_on_record(env.store, env.data_dir, *again, start, from);
    env.tv.with([&](Inner& in) { in.on_record = std::move(wider); });
}

namespace {

// An event acted on before a restart whose cursor was never saved: listed
// with what its entry came to (booked or closed: opened; still in flight:
// pending, followed up by the pending-entry loop) and never acted on again.
void list_on_record(LinkEnv& env, const api::Event& event, const EntryOnRecord& entry,
                    const std::optional<BotConfig>& config) {
    AlertResult result;
    result.event_id = event.id;
    result.received_at = event.received_at;
    result.handled_at = wall_ms(env.clock);
    result.test = event.test;
    // What the alert names, read as one that is not executed.
    const auto read = message::decide(event.body, event.test, false, message::AlertClock{}, 0);
    if (const auto* r = std::get_if<message::Refused>(&read))
        fill_seen(result, r->symbol, r->action, kind_of(r->spot));
    result.position_id = bot::engine::entry_signal_id(BotKind::TradingView, event.id);
    if (!entry.symbol.empty()) result.symbol = entry.symbol;

    const OpenPosition* held = nullptr;
    const auto positions = env.bots.positions_snapshot();
    for (const auto& p : positions)
        if (p.bot_kind == BotKind::TradingView && p.signal_id == result.position_id) held = &p;
    std::optional<PendingEntry> pending;
    if (held) {
        result.outcome = "opened";
        result.symbol = held->symbol;
        result.filled_qty = held->qty;
        result.avg_fill = held->entry;
    } else if (entry.inflight) {
        const auto& r = *entry.inflight;
        result.outcome = "livePending";
        result.requested_qty = r.planned.qty;
        pending = PendingEntry{.event_id = event.id,
                               .planned = r.planned,
                               .tp = r.levels ? r.levels->first : Level::price(r.planned.tp),
                               .sl = r.levels ? r.levels->second : Level::price(r.planned.sl),
                               .sent_at = r.at_ms,
                               .received_at = event.received_at};
    } else {
        result.outcome = "opened";
        result.filled_qty = entry.qty;
        result.avg_fill = entry.entry;
    }
    attribute(result, config);
    env.tv.with([&](Inner& in) {
        if (pending) in.stored.pending.push_back(std::move(*pending));
        in.stored.record(result);
    });
    save_or_note(env);
    emit_result(env, event.id);
}

}  // namespace

void handle(LinkEnv& env, const api::Event& event) {
    const auto config = env.bots.config_for(BotKind::TradingView);
    const uint64_t stale_ms = stale_limit_ms(config);
    keep_record_window(env, stale_ms);
    struct Start {
        bool skip = false;
        std::optional<EntryOnRecord> on_record;
        bool execute = false;
        std::optional<uint64_t> server;
        bool before_link = false;
    };
    Start s = env.tv.with([&](Inner& in) {
        if (in.stored.seen_event(event.id)) return Start{.skip = true};
        in.stored.cursor = event.id;
        if (const auto* e = in.entry_on_record(event.id))
            return Start{.skip = true, .on_record = *e};
        return Start{.execute = in.stored.execute,
                     .server = server_now(in, env.clock),
                     .before_link = in.stored.before_link(event.id, event.received_at)};
    });
    // Its cursor is saved with its result, before any later event is
    // handled, so that no later start comes back to it once its record is
    // gone.
    if (s.on_record) return list_on_record(env, event, *s.on_record, config);
    if (s.skip) return;

    // Saved once the alert is about to be acted on, and with its result.
    CursorSave cursor{env};

    message::AlertClock clock{event.received_at, s.server.has_value(), s.server.value_or(0),
                              event.app_offline, s.before_link};
    auto decision = message::decide(event.body, event.test, s.execute, clock, stale_ms);

    AlertResult result;
    result.event_id = event.id;
    result.received_at = event.received_at;
    result.handled_at = wall_ms(env.clock);
    result.test = event.test;
    if (auto* r = std::get_if<message::Refused>(&decision)) {
        fill_seen(result, r->symbol, r->action, kind_of(r->spot));
        result.outcome = r->code;
    } else {
        run(env, std::get<message::Alert>(decision), event, event.body, result, cursor);
    }
    if (result.outcome == "tvTestOnly") result.test = true;
    if (!result.bot_name) attribute(result, config);

    env.tv.with([&](Inner& in) { in.stored.record(result); });
    save_or_note(env);
    emit_result(env, event.id);
    if (s.execute && !result.test) notify(env, result);
}

// ---- pending entries

void resolve_pending_all(LinkEnv& env) {
    const auto pending = env.tv.with([](Inner& in) { return in.stored.pending; });
    for (const auto& pe : pending) {
        const uint64_t now = wall_ms(env.clock);
        const uint64_t age = pe.sent_at > now ? 0 : now - pe.sent_at;
        const LateFill fill =
            env.bots.resolve_pending(BotKind::TradingView, pe.planned, {pe.tp, pe.sl}, age);
        std::string code;
        switch (fill.kind) {
            case LateFill::Kind::Unknown:
                if (age < kPendingGiveUpMs) continue;
                code = "liveOrderUnconfirmed";
                break;
            case LateFill::Kind::Failed:
                code = "liveOrderFailed";
                break;
            case LateFill::Kind::Opened:
                code = "opened";
                break;
        }
        auto copy = env.tv.with([&](Inner& in) -> std::optional<AlertResult> {
            if (fill.kind == LateFill::Kind::Opened) {
                in.stored.update(pe.event_id,
                                 FillUpdate{fill.fill_price, fill.filled_qty, pe.planned.direction,
                                            pe.received_at, server_now(in, env.clock)});
            }
            auto& list = in.stored.pending;
            list.erase(
                std::remove_if(list.begin(), list.end(),
                               [&](const PendingEntry& e) { return e.event_id == pe.event_id; }),
                list.end());
            AlertResult* r = in.stored.result_for(pe.event_id);
            if (!r) return std::nullopt;
            if (code != "opened") r->outcome = code;
            return *r;
        });
        (void)save_env(env);
        emit_result(env, pe.event_id);
        if (copy) notify(env, *copy);
    }
}

void ensure_offline_notice(LinkEnv& env) {
    const auto config = env.bots.config_for(BotKind::TradingView);
    if (!config || config->mode != bot::model::TradeMode::Live) return;
    if (env.tv.with([](Inner& in) { return in.stored.notify_touched; })) return;
    auto settings = env.tv.api.settings(env.session);
    if (!settings || settings->telegram != "linked" || settings->notify_offline) return;
    (void)env.tv.api.set_settings(env.session, true, std::nullopt);
}

Runtime::Thread spawn_pending_loop(Runtime& runtime, LinkEnv& env, PendingTimings t) {
    return runtime.thread("tv-pending", [&env, t](std::stop_token st) {
        std::optional<int64_t> last_check;
        if (!sleep_for(st, t.pass)) return;
        while (!st.stop_requested()) {
            resolve_pending_all(env);
            const int64_t mono = env.clock.mono_ms();
            if (!last_check || (mono - *last_check) / 1000 >= int64_t(t.notice_every_s)) {
                last_check = mono;
                ensure_offline_notice(env);
            }
            if (!sleep_for(st, t.pass)) return;
        }
    });
}

}  // namespace vorlo::tvlink::tasks
