#include "tvlink/state.h"

#include <cmath>

#include "bot/engine/user_commands.h"
#include "platform/text.h"
#include "store/trades.h"

namespace vorlo::tvlink {

namespace {

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

struct OpensPair {
    uint64_t day = 0;
    uint32_t count = 0;
};

Status read_json(const json::Ctx& c, const json::Value& v, OpensPair& out) {
    if (!v.is_array()) return c.invalid_type(v, "a tuple of size 2");
    if (v.items.size() != 2) return c.invalid_length(v.items.size(), "a tuple of size 2", v);
    VORLO_TRY(json::read_value(c, v.items[0], out.day));
    VORLO_TRY(json::read_value(c, v.items[1], out.count));
    return {};
}

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

void to_json(Json& j, const Prefs& v) {
    j = Json::object();
    j["receive"] = v.receive;
    j["execute"] = v.execute;
}

Status read_json(const json::Ctx& c, const json::Value& v, Prefs& out) {
    Prefs p;
    json::ObjectReader rd(c, v, "Prefs");
    rd.req("receive", p.receive).req("execute", p.execute).array_form(2);
    VORLO_TRY(rd.finish());
    out = p;
    return {};
}

void to_json(Json& j, const SeenAlert& v) {
    j = Json::object();
    j["hash"] = v.hash;
    j["tag"] = opt(v.tag);
    j["atMs"] = v.at_ms;
}

Status read_json(const json::Ctx& c, const json::Value& v, SeenAlert& out) {
    SeenAlert s;
    json::ObjectReader rd(c, v, "SeenAlert");
    rd.def("hash", s.hash).opt("tag", s.tag).def("atMs", s.at_ms);
    VORLO_TRY(rd.finish());
    out = std::move(s);
    return {};
}

void to_json(Json& j, const AlertResult& v) {
    j = Json::object();
    j["eventId"] = v.event_id;
    j["receivedAt"] = opt(v.received_at);
    j["handledAt"] = v.handled_at;
    j["action"] = opt(v.action);
    j["symbol"] = opt(v.symbol);
    j["bot"] = opt(v.bot);
    j["outcome"] = v.outcome;
    j["positionId"] = opt(v.position_id);
    j["test"] = v.test;
    j["botName"] = opt(v.bot_name);
    j["mode"] = opt(v.mode);
    j["requestedQty"] = opt(v.requested_qty);
    j["filledQty"] = opt(v.filled_qty);
    j["avgFill"] = opt(v.avg_fill);
    j["alertPrice"] = opt(v.alert_price);
    j["slippagePct"] = opt(v.slippage_pct);
    j["latencyMs"] = opt(v.latency_ms);
    j["strategy"] = opt(v.strategy);
}

Status read_json(const json::Ctx& c, const json::Value& v, AlertResult& out) {
    AlertResult r;
    json::ObjectReader rd(c, v, "AlertResult");
    rd.def("eventId", r.event_id)
        .opt("receivedAt", r.received_at)
        .def("handledAt", r.handled_at)
        .opt("action", r.action)
        .opt("symbol", r.symbol)
        .opt("bot", r.bot)
        .def("outcome", r.outcome)
        .opt("positionId", r.position_id)
        .def("test", r.test)
        .opt("botName", r.bot_name)
        .opt("mode", r.mode)
        .opt("requestedQty", r.requested_qty)
        .opt("filledQty", r.filled_qty)
        .opt("avgFill", r.avg_fill)
        .opt("alertPrice", r.alert_price)
        .opt("slippagePct", r.slippage_pct)
        .opt("latencyMs", r.latency_ms)
        .opt("strategy", r.strategy);
    VORLO_TRY(rd.finish());
    out = std::move(r);
    return {};
}

void to_json(Json& j, const PendingEntry& v) {
    j = Json::object();
    j["eventId"] = v.event_id;
    j["planned"] = v.planned;
    j["tp"] = v.tp;
    j["sl"] = v.sl;
    j["sentAt"] = v.sent_at;
    j["receivedAt"] = opt(v.received_at);
}

Status read_json(const json::Ctx& c, const json::Value& v, PendingEntry& out) {
    PendingEntry p;
    json::ObjectReader rd(c, v, "PendingEntry");
    rd.req("eventId", p.event_id)
        .req("planned", p.planned)
        .req("tp", p.tp)
        .req("sl", p.sl)
        .req("sentAt", p.sent_at)
        .opt("receivedAt", p.received_at);
    VORLO_TRY(rd.finish());
    out = std::move(p);
    return {};
}

void to_json(Json& j, const LinkPoint& v) {
    j = Json::object();
    j["cursor"] = opt(v.cursor);
    if (v.linked_at) j["linkedAt"] = *v.linked_at;
    if (v.linked_after) j["linkedAfter"] = *v.linked_after;
}

Status read_json(const json::Ctx& c, const json::Value& v, LinkPoint& out) {
    LinkPoint p;
    json::ObjectReader rd(c, v, "LinkPoint");
    rd.opt("cursor", p.cursor).opt("linkedAt", p.linked_at).opt("linkedAfter", p.linked_after);
    VORLO_TRY(rd.finish());
    out = std::move(p);
    return {};
}

void to_json(Json& j, const Stored& v) {
    j = Json::object();
    j["receive"] = v.receive;
    j["execute"] = v.execute;
    j["cursor"] = opt(v.cursor);
    Json results = Json::array();
    for (const auto& r : v.results) {
        Json one = r;
        if (r.account) one["account"] = *r.account;
        results.push_back(std::move(one));
    }
    j["results"] = std::move(results);
    if (!v.seen.empty()) {
        Json seen = Json::array();
        for (const auto& s : v.seen) seen.push_back(s);
        j["seen"] = std::move(seen);
    }
    if (v.opens) j["opens"] = Json::array({v.opens->day, v.opens->count});
    if (!v.pending.empty()) {
        Json pending = Json::array();
        for (const auto& p : v.pending) pending.push_back(p);
        j["pending"] = std::move(pending);
    }
    if (v.notify_touched) j["notifyTouched"] = true;
    if (v.linked_at) j["linkedAt"] = *v.linked_at;
    if (v.linked_after) j["linkedAfter"] = *v.linked_after;
    if (v.account) j["account"] = *v.account;
    if (!v.other_links.empty()) {
        Json links = Json::object();
        for (const auto& [id, p] : v.other_links) links[id] = p;
        j["links"] = std::move(links);
    }
}

namespace {

// The results with the account each came from.
Status read_results(const json::Ctx& c, const json::Value& v, std::vector<AlertResult>& out) {
    std::vector<AlertResult> results;
    VORLO_TRY(json::read_value(c, v, results));
    for (size_t i = 0; i < results.size(); ++i) {
        const json::Value* account = v.items[i].find("account");
        if (account && account->is_string()) results[i].account = account->s;
    }
    out = std::move(results);
    return {};
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, Stored& out) {
    Stored s;
    std::optional<OpensPair> opens;
    json::ObjectReader rd(c, v, "Stored");
    rd.def("receive", s.receive)
        .def("execute", s.execute)
        .opt("cursor", s.cursor)
        .custom("results", false,
                [&s](const json::Ctx& c, const json::Value& v) {
                    return read_results(c, v, s.results);
                })
        .def("seen", s.seen)
        .opt("opens", opens)
        .def("pending", s.pending)
        .def("notifyTouched", s.notify_touched)
        .opt("linkedAt", s.linked_at)
        .opt("linkedAfter", s.linked_after)
        .opt("account", s.account)
        .def("links", s.other_links);
    VORLO_TRY(rd.finish());
    if (opens) s.opens = Opens{opens->day, opens->count};
    out = std::move(s);
    return {};
}

bool Stored::seen_event(std::string_view event_id) const {
    if (cursor) {
        auto c = parse_u64(*cursor);
        auto e = parse_u64(event_id);
        if (c && e && *e <= *c) return true;
    }
    for (const auto& r : results)
        if (r.event_id == event_id && r.account == account) return true;
    return false;
}

void LinkPoint::begin(const api::FeedHead& head) {
    linked_at = head.now.value_or(0);
    linked_after = head.newest.value_or("");
    // The feed is read from its head on: what it held is never read again.
    if (head.newest) cursor = head.newest;
}

bool LinkPoint::before_link(std::string_view event_id, std::optional<uint64_t> received_at) const {
    if (linked_after) {
        auto start = parse_u64(*linked_after);
        auto e = parse_u64(event_id);
        return start && e && *e <= *start;
    }
    // An earlier version kept only when the link began, by the service's
    // clock. An alert without a receipt time is refused for that anyway.
    return linked_at && received_at && *received_at <= *linked_at;
}

std::optional<std::string> LinkPoint::read_after() const {
    if (cursor) return cursor;
    // A link begun before the cursor began with it still starts at its head.
    if (linked_after && !linked_after->empty()) return linked_after;
    return std::nullopt;
}

void Stored::set_point(LinkPoint p) {
    cursor = std::move(p.cursor);
    linked_at = p.linked_at;
    linked_after = std::move(p.linked_after);
}

void Stored::begin_link(const api::FeedHead& head) {
    LinkPoint p = point();
    p.begin(head);
    set_point(std::move(p));
}

bool Stored::use_account(const std::string& id) {
    if (account == id) return false;
    if (!account) {
        // What an earlier version kept was the account's then signed in:
        // taken to be this one, the alerts it handled with it.
        account = id;
        for (auto& r : results)
            if (!r.account) r.account = id;
        return true;
    }
    LinkPoint mine = point();
    if (mine.first_read())
        other_links.erase(*account);
    else
        other_links[*account] = std::move(mine);
    LinkPoint theirs;
    if (auto it = other_links.find(id); it != other_links.end()) {
        theirs = std::move(it->second);
        other_links.erase(it);
    }
    set_point(std::move(theirs));
    account = id;
    return true;
}

bool Stored::first_read_for(const std::optional<std::string>& id) const {
    if (!id || !account || *account == *id) return first_read();
    auto it = other_links.find(*id);
    return it == other_links.end() || it->second.first_read();
}

void Stored::begin_link_for(const std::optional<std::string>& id, const api::FeedHead& head) {
    if (!first_read_for(id)) return;
    if (id && !account) use_account(*id);
    if (!id || *account == *id) return begin_link(head);
    other_links[*id].begin(head);
}

const EntryOnRecord* Inner::entry_on_record(std::string_view event_id) const {
    if (on_record.entries.empty()) return nullptr;
    auto it = on_record.entries.find(
        bot::engine::entry_signal_id(bot::model::BotKind::TradingView, event_id));
    return it == on_record.entries.end() ? nullptr : &it->second;
}

uint64_t stale_limit_ms(const std::optional<bot::model::BotConfig>& config) {
    return config && config->tv ? uint64_t(config->tv->stale_s) * 1000 : uint64_t(120'000);
}

RecordWindow entries_on_record(store::StoreManager& store, const DataDir& dir,
                               const std::vector<bot::engine::InflightEntry>& inflight,
                               uint64_t start_ms, uint64_t from_ms) {
    constexpr bot::model::BotKind kind = bot::model::BotKind::TradingView;
    RecordWindow out;
    out.from_ms = from_ms;
    out.start_ms = start_ms;
    // Entries timed after the start stay too: the clock may have been set
    // back since they opened.
    const auto in_window = [&](uint64_t opened_at) { return opened_at >= from_ms; };
    for (const auto& r : inflight) {
        if (r.planned.bot_kind != kind) continue;
        out.journal.push_back(r);
        if (!in_window(r.planned.opened_at)) continue;
        out.entries[r.planned.signal_id] = EntryOnRecord{
            .opened_at = r.planned.opened_at, .symbol = r.planned.symbol, .inflight = r};
    }
    const auto& path = dir.path();
    if (!path) return out;
    if (auto rows = store.load_positions(*path); rows.ok())
        for (const auto& row : *rows) {
            if (row.bot_kind != kind.text()) continue;
            // A row that does not read keeps the alert held back all the same.
            auto p = json::read_text<bot::model::OpenPosition>(row.body);
            EntryOnRecord e{.opened_at = p ? p->opened_at : start_ms};
            if (!in_window(e.opened_at)) continue;
            if (p) {
                e.symbol = p->symbol;
                e.entry = p->entry;
                e.qty = p->qty;
            }
            out.entries[row.signal_id] = std::move(e);
        }
    // A closed trade names its alert too: the position may have closed
    // before the cursor past the alert was ever saved.
    auto traded = store.with_connection(*path, [&](store::Db& db) {
        return store::trades::opened_since(db, kind.text(), static_cast<int64_t>(from_ms));
    });
    if (traded.ok())
        for (auto& t : *traded) {
            if (!in_window(t.opened_at) || out.entries.contains(t.signal_id)) continue;
            out.entries[t.signal_id] = EntryOnRecord{
                .opened_at = t.opened_at, .symbol = std::move(t.symbol), .entry = t.entry};
        }
    return out;
}

void Stored::record(AlertResult result) {
    if (!result.account) result.account = account;
    results.insert(results.begin(), std::move(result));
    if (results.size() > kMaxResults) results.resize(kMaxResults);
}

AlertResult* Stored::result_for(std::string_view event_id) {
    for (auto& r : results)
        if (r.event_id == event_id) return &r;
    return nullptr;
}

void Stored::update(std::string_view event_id, const FillUpdate& fill) {
    AlertResult* r = result_for(event_id);
    if (!r) return;
    r->outcome = "opened";
    r->filled_qty = fill.filled_qty;
    r->avg_fill = fill.avg_fill;
    r->slippage_pct = slippage_pct(r->alert_price, fill.avg_fill, fill.direction);
    if (fill.received_at && fill.server_now) {
        r->latency_ms =
            *fill.server_now > *fill.received_at ? *fill.server_now - *fill.received_at : 0;
    } else {
        r->latency_ms.reset();
    }
}

uint32_t Stored::opens_today(uint64_t now_ms) const {
    if (opens && opens->day == day_start(now_ms)) return opens->count;
    return 0;
}

void Stored::count_open(uint64_t now_ms) {
    const uint64_t today = day_start(now_ms);
    if (opens && opens->day == today) {
        if (opens->count < UINT32_MAX) ++opens->count;
    } else {
        opens = Opens{today, 1};
    }
}

std::optional<double> slippage_pct(std::optional<double> alert_price, double fill,
                                   signal::Direction direction) {
    if (!alert_price || !positive_finite(*alert_price) || !positive_finite(fill))
        return std::nullopt;
    double s = (fill - *alert_price) / *alert_price * 100;
    return direction == signal::Direction::Short ? -s : s;
}

Stored load_stored(store::StoreManager& store, const DataDir& dir, const Clock& clock,
                   std::optional<std::string>* set_aside) {
    const auto& path = dir.path();
    if (!path) return {};
    auto text = store.get_meta(*path, std::string(kStateKey));
    if (!text || !*text) return {};
    auto stored = json::read_text<Stored>(**text);
    if (stored) return std::move(*stored);
    // Kept aside, so what the text held can still be found; a failed copy
    // does not stop the start-up.
    std::string aside = std::string(kStateKey) + ".unreadable." + std::to_string(clock.now_ms());
    const bool kept = store.set_meta(*path, aside, **text).ok();
    if (set_aside) *set_aside = kept ? std::move(aside) : std::string();
    return {};
}

Status save_stored(store::StoreManager& store, const DataDir& dir, const Stored& stored) {
    const auto& path = dir.path();
    if (!path) return Err{"appDataDirUnavailable"};
    std::string text;
    try {
        text = Json(stored).dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return Err{"storeWriteFailed"};
    }
    return store.set_meta(*path, std::string(kStateKey), text);
}

}  // namespace vorlo::tvlink
