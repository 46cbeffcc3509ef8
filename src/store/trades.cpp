#include "store/trades.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <tuple>

#include "platform/text.h"
#include "store/positions.h"

namespace vorlo::store {

namespace {

Json num(double v) {
    return std::isfinite(v) ? Json(v) : Json(nullptr);
}
Json num(const std::optional<double>& v) {
    return v ? num(*v) : Json(nullptr);
}
// Stored texts keep their bytes; a row holding bytes that are not UTF-8 is
// still listed, with those bytes shown as U+FFFD, instead of failing every
// later listing when the reply is written.
Json text(const std::string& v) {
    return utf8_valid(v) ? Json(v) : Json(utf8_lossy(v));
}
Json text_or_null(const std::optional<std::string>& v) {
    return v ? text(*v) : Json(nullptr);
}

}  // namespace

void to_json(Json& j, const TradeRecalc& r) {
    j = Json::object();
    j["exit"] = num(r.exit);
    j["exitReason"] = text(r.exit_reason);
    j["closedAt"] = r.closed_at;
    j["pnlPct"] = num(r.pnl_pct);
    j["pnlQuote"] = num(r.pnl_quote);
    j["unleveredNetPct"] = num(r.unlevered_net_pct);
}

void to_json(Json& j, const TradeRecord& t) {
    j = Json::object();
    j["id"] = t.id;
    j["signalId"] = text(t.signal_id);
    j["botKind"] = text(t.bot_kind);
    j["exchangeId"] = text(t.exchange_id);
    j["symbol"] = text(t.symbol);
    j["direction"] = signal::text(t.direction);
    j["entry"] = num(t.entry);
    j["exit"] = num(t.exit);
    j["leverage"] = t.leverage;
    j["capital"] = num(t.capital);
    j["pnlPct"] = num(t.pnl_pct);
    j["pnlQuote"] = num(t.pnl_quote);
    j["exitReason"] = text(t.exit_reason);
    j["frAtOpen"] = num(t.fr_at_open);
    j["ldAtOpen"] = num(t.ld_at_open);
    j["openedAt"] = t.opened_at;
    j["closedAt"] = t.closed_at;
    j["unleveredNetPct"] = num(t.unlevered_net_pct);
    j["live"] = t.live;
    j["fillEntry"] = num(t.fill_entry);
    j["fillExit"] = num(t.fill_exit);
    j["commissionUsdt"] = num(t.commission_usdt);
    j["sizingMode"] = text(t.sizing_mode);
    j["riskPct"] = num(t.risk_pct);
    j["notionalUsdt"] = num(t.notional_usdt);
    j["effectiveLeverage"] = num(t.effective_leverage);
    j["riskCapped"] = t.risk_capped;
    j["pnlUsdt"] = num(t.pnl_usdt);
    j["pnlPctOfCapital"] = num(t.pnl_pct_of_capital);
    j["vetoReasonCode"] = text_or_null(t.veto_reason_code);
    j["vetoReasonText"] = text_or_null(t.veto_reason_text);
    j["tpTarget"] = text_or_null(t.tp_target);
    j["tpFallbackFrom"] = text_or_null(t.tp_fallback_from);
    if (t.manual) j["manual"] = true;
    if (t.recalc) j["recalc"] = *t.recalc;
    if (t.funding_pct) j["fundingPct"] = num(t.funding_pct);
    if (t.funding_missing) j["fundingMissing"] = true;
}

void to_json(Json& j, const PnlStats& s) {
    j = Json::object();
    j["totalTrades"] = s.total_trades;
    j["wins"] = s.wins;
    j["losses"] = s.losses;
    j["winRate"] = num(s.win_rate);
    j["netPnlQuote"] = num(s.net_pnl_quote);
    j["avgPnlPct"] = num(s.avg_pnl_pct);
    j["profitFactor"] = num(s.profit_factor);
    j["maxDrawdownQuote"] = num(s.max_drawdown_quote);
    j["todayPnlQuote"] = num(s.today_pnl_quote);
}

void to_json(Json& j, const BotStats& s) {
    j = Json::object();
    j["botKind"] = text(s.bot_kind);
    j["stats"] = s.stats;
}

namespace trades {

namespace {

constexpr std::string_view kTradeColumns =
    "SELECT id, signal_id, bot_kind, exchange_id, symbol, direction, entry, exit, leverage, "
    "capital, pnl_pct, pnl_quote, exit_reason, fr_at_open, ld_at_open, opened_at, closed_at, "
    "unlevered_net_pct, live, fill_entry, fill_exit, commission_usdt, sizing_mode, risk_pct, "
    "notional_usdt, effective_leverage, risk_capped, veto_reason_code, veto_reason_text, "
    "tp_target, tp_fallback_from, funding_pct, funding_missing FROM trades ";
// The close-time index gives this order without a sort: newest close first,
// one close time in row order.
constexpr std::string_view kListingOrder = "ORDER BY closed_at DESC, id ASC LIMIT ?1";
const std::string kListSql = std::string(kTradeColumns) + std::string(kListingOrder);
// The page after the row (?2 its close time, ?3 its id) in the listing's order.
const std::string kListAfterSql = std::string(kTradeColumns) +
                                  "WHERE closed_at <= ?2 AND (closed_at < ?2 OR id > ?3) " +
                                  std::string(kListingOrder);

Status read_direction(const Stmt& st, int col, signal::Direction& out) {
    std::string text;
    VORLO_TRY(st.read(col, text));
    auto d = signal::parse_direction(text);
    if (!d) return Err{"direction \"" + text + "\""};
    out = *d;
    return {};
}

Status read_trade(const Stmt& st, TradeRecord& t) {
    VORLO_TRY(st.read(0, t.id));
    VORLO_TRY(st.read(1, t.signal_id));
    VORLO_TRY(st.read(2, t.bot_kind));
    VORLO_TRY(st.read(3, t.exchange_id));
    VORLO_TRY(st.read(4, t.symbol));
    VORLO_TRY(read_direction(st, 5, t.direction));
    VORLO_TRY(st.read(6, t.entry));
    VORLO_TRY(st.read(7, t.exit));
    VORLO_TRY(st.read(8, t.leverage));
    VORLO_TRY(st.read(9, t.capital));
    VORLO_TRY(st.read(10, t.pnl_pct));
    VORLO_TRY(st.read(11, t.pnl_quote));
    VORLO_TRY(st.read(12, t.exit_reason));
    VORLO_TRY(st.read(13, t.fr_at_open));
    VORLO_TRY(st.read(14, t.ld_at_open));
    VORLO_TRY(st.read(15, t.opened_at));
    VORLO_TRY(st.read(16, t.closed_at));
    VORLO_TRY(st.read(17, t.unlevered_net_pct));
    VORLO_TRY(st.read(18, t.live));
    VORLO_TRY(st.read(19, t.fill_entry));
    VORLO_TRY(st.read(20, t.fill_exit));
    VORLO_TRY(st.read(21, t.commission_usdt));
    VORLO_TRY(st.read(22, t.sizing_mode));
    VORLO_TRY(st.read(23, t.risk_pct));
    VORLO_TRY(st.read(24, t.notional_usdt));
    VORLO_TRY(st.read(25, t.effective_leverage));
    VORLO_TRY(st.read(26, t.risk_capped));
    VORLO_TRY(st.read(27, t.veto_reason_code));
    VORLO_TRY(st.read(28, t.veto_reason_text));
    VORLO_TRY(st.read(29, t.tp_target));
    VORLO_TRY(st.read(30, t.tp_fallback_from));
    VORLO_TRY(st.read(11, t.pnl_usdt));
    VORLO_TRY(st.read(10, t.pnl_pct_of_capital));
    VORLO_TRY(st.read(31, t.funding_pct));
    VORLO_TRY(st.read(32, t.funding_missing));
    t.manual = false;
    t.recalc.reset();
    return {};
}

}  // namespace

Status each(Db& db, uint32_t limit, const std::function<void(TradeRecord&)>& visit) {
    auto st = db.prepare(kListSql);
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, int64_t{limit});
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeRowMalformed"};
        if (!*row) break;
        TradeRecord t;
        if (!read_trade(*st, t)) return Err{"storeRowMalformed"};
        visit(t);
    }
    return {};
}

Status read_pages_as_is(const std::function<Result<Stmt>()>& page,
                        const std::function<Status(const Stmt&)>& row, const Between& between) {
    for (;;) {
        auto st = page();
        if (!st) return Err{st.error()};
        uint32_t n = 0;
        for (;; ++n) {
            auto more = st->step();
            if (!more) return Err{more.error()};
            if (!*more) break;
            VORLO_TRY(row(*st));
        }
        if (n < kPageRows) return {};
        st->reset();  // the page's read of the file ends here
        if (between) between();
    }
}

Status read_pages(const std::function<Result<Stmt>()>& page,
                  const std::function<Status(const Stmt&)>& row, const Between& between) {
    bool prepared = true;
    auto st = read_pages_as_is(
        [&]() -> Result<Stmt> {
            auto next = page();
            prepared = next.ok();
            return next;
        },
        row, between);
    if (st) return {};
    return Err{prepared ? "storeRowMalformed" : "storeQueryFailed"};
}

Status each_paged(Db& db, uint32_t limit, const std::function<void(TradeRecord&)>& visit,
                  const Between& between) {
    std::optional<std::pair<uint64_t, int64_t>> last;  // close time and id
    uint32_t left = limit;
    return read_pages(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(last ? kListAfterSql : kListSql));
            st.bind(1, int64_t{std::min(left, kPageRows)});
            if (last) st.bind(2, static_cast<int64_t>(last->first)).bind(3, last->second);
            return st;
        },
        [&](const Stmt& st) -> Status {
            TradeRecord t;
            VORLO_TRY(read_trade(st, t));
            last.emplace(t.closed_at, t.id);
            --left;
            visit(t);
            return {};
        },
        between);
}

Result<std::vector<TradeRecord>> list(Db& db, uint32_t limit) {
    std::vector<TradeRecord> out;
    VORLO_TRY(each(db, limit, [&](TradeRecord& t) { out.push_back(std::move(t)); }));
    return out;
}

Result<std::vector<OpenedRow>> opened_since(Db& db, std::string_view bot_kind, int64_t since) {
    auto st = db.prepare(kOpenedSinceSql);
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, bot_kind).bind(2, since);
    std::vector<OpenedRow> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeQueryFailed"};
        if (!*row) break;
        OpenedRow r;
        if (!st->read(0, r.signal_id) || !st->read(1, r.opened_at) || !st->read(2, r.symbol) ||
            !st->read(3, r.entry))
            return Err{"storeRowMalformed"};
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::vector<std::pair<std::string, std::string>>> recent_keys(Db& db, int64_t since) {
    auto st = db.prepare("SELECT DISTINCT signal_id, bot_kind FROM trades WHERE opened_at >= ?1");
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, since);
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeQueryFailed"};
        if (!*row) break;
        std::pair<std::string, std::string> key;
        if (!st->read(0, key.first) || !st->read(1, key.second)) return Err{"storeQueryFailed"};
        out.push_back(std::move(key));
    }
    return out;
}

void StatsFold::add(const StatsRow& r) {
    // The larger of two values, ignoring a NaN in favour of the other.
    auto max_of = [](double a, double b) {
        return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? b : a);
    };
    if (r.closed_at >= tail_from_) tail_.emplace_back(r.closed_at, r.pnl_quote);
    if (r.exit_reason == "tp") {
        ++wins_;
    } else if (r.exit_reason == "sl") {
        ++losses_;
    }
    if (r.pnl_quote >= 0) {
        gross_profit_ += r.pnl_quote;
    } else {
        gross_loss_ -= r.pnl_quote;
    }
    cum_ += r.pnl_quote;
    sum_quote_ += r.pnl_quote;
    sum_pct_ += r.pnl_pct;
    peak_ = max_of(peak_, cum_);
    max_dd_ = max_of(max_dd_, peak_ - cum_);
    ++count_;
}

PnlStats StatsFold::figures(int64_t day_start) const {
    auto day = static_cast<uint64_t>(day_start);
    double today = 0;
    for (const auto& [closed_at, pnl] : tail_)
        if (closed_at >= day) today += pnl;
    PnlStats s;
    s.total_trades = count_;
    s.wins = wins_;
    s.losses = losses_;
    if (wins_ + losses_ != 0)
        s.win_rate = static_cast<double>(wins_) / static_cast<double>(wins_ + losses_);
    s.net_pnl_quote = sum_quote_;
    s.avg_pnl_pct = count_ == 0 ? 0 : sum_pct_ / static_cast<double>(count_);
    if (gross_profit_ > 0 && gross_loss_ > 0) s.profit_factor = gross_profit_ / gross_loss_;
    s.max_drawdown_quote = max_dd_;
    s.today_pnl_quote = today;
    return s;
}

void StatsFold::move_day(int64_t day_start) {
    auto day = static_cast<uint64_t>(day_start);
    if (day <= tail_from_) return;
    std::erase_if(tail_, [day](const auto& row) { return row.first < day; });
    tail_from_ = day;
}

PnlStats aggregate(const std::vector<StatsRow>& rows, int64_t day_start) {
    StatsFold fold(day_start);
    for (const auto& r : rows) fold.add(r);
    return fold.figures(day_start);
}

Result<std::vector<StatsRow>> stats_scoped(Db& db, bool live, const Between& between) {
    // The order the close-time index gives read backwards, as one read of
    // the book has always summed it: oldest close first, one close time
    // newest row first.
    constexpr const char* kFirst =
        "SELECT pnl_quote, pnl_pct, exit_reason, closed_at, id FROM trades WHERE live = ?1 "
        "ORDER BY closed_at ASC, id DESC LIMIT ?2";
    constexpr const char* kAfter =
        "SELECT pnl_quote, pnl_pct, exit_reason, closed_at, id FROM trades WHERE live = ?1 "
        "AND closed_at >= ?3 AND (closed_at > ?3 OR id < ?4) ORDER BY closed_at ASC, id DESC "
        "LIMIT ?2";
    std::vector<StatsRow> out;
    std::optional<int64_t> last_id;
    VORLO_TRY(read_pages(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto st, db.prepare(last_id ? kAfter : kFirst));
            st.bind(1, live).bind(2, int64_t{kPageRows});
            if (last_id) st.bind(3, static_cast<int64_t>(out.back().closed_at)).bind(4, *last_id);
            return st;
        },
        [&](const Stmt& st) -> Status {
            StatsRow r;
            int64_t id = 0;
            VORLO_TRY(st.read(0, r.pnl_quote));
            VORLO_TRY(st.read(1, r.pnl_pct));
            VORLO_TRY(st.read(2, r.exit_reason));
            VORLO_TRY(st.read(3, r.closed_at));
            VORLO_TRY(st.read(4, id));
            out.push_back(std::move(r));
            last_id = id;
            return {};
        },
        between));
    return out;
}

Result<double> pnl_closed_since(Db& db, bool live, int64_t since) {
    auto st = db.prepare(kClosedSinceSql);
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, live).bind(2, since);
    double sum = 0;
    for (;;) {
        auto row = st->step();
        if (!row) return Err{"storeRowMalformed"};
        if (!*row) break;
        double q = 0;
        if (!st->read(0, q)) return Err{"storeRowMalformed"};
        sum += q;
    }
    return sum;
}

std::string csv_field(std::string_view text) {
    if (text.empty()) return {};
    std::string s;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
        case '\t':
        case '\r':
            s = "'";
            break;
        default:
            break;
    }
    s += text;
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    q += '"';
    return q;
}

std::string csv_header() {
    return "id,signal_id,bot_kind,exchange_id,symbol,direction,entry,exit,leverage,capital,pnl_"
           "pct,pnl_quote,exit_reason,fr_at_open,ld_at_open,opened_at,closed_at,unlevered_net_"
           "pct,live,fill_entry,fill_exit,commission_usdt,sizing_mode,risk_pct,notional_usdt,"
           "effective_leverage,risk_capped,veto_reason_code,veto_reason_text,tp_target,tp_"
           "fallback_from,funding_pct,funding_missing\n";
}

std::string csv_text(const std::vector<TradeRecord>& rows) {
    std::string out = csv_header();
    for (const auto& t : rows) append_csv_line(out, t);
    return out;
}

void append_csv_line(std::string& out, const TradeRecord& t) {
    auto opt_num = [](const std::optional<double>& v) { return v ? num_text(*v) : std::string(); };
    auto opt_text = [](const std::optional<std::string>& v) {
        return v ? csv_field(*v) : std::string();
    };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    const std::string cells[] = {
        std::to_string(t.id),
        csv_field(t.signal_id),
        csv_field(t.bot_kind),
        csv_field(t.exchange_id),
        csv_field(t.symbol),
        std::string(signal::text(t.direction)),
        num_text(t.entry),
        num_text(t.exit),
        std::to_string(t.leverage),
        num_text(t.capital),
        num_text(t.pnl_pct),
        num_text(t.pnl_quote),
        csv_field(t.exit_reason),
        opt_num(t.fr_at_open),
        opt_num(t.ld_at_open),
        std::to_string(t.opened_at),
        std::to_string(t.closed_at),
        opt_num(t.unlevered_net_pct),
        flag(t.live),
        opt_num(t.fill_entry),
        opt_num(t.fill_exit),
        opt_num(t.commission_usdt),
        csv_field(t.sizing_mode),
        opt_num(t.risk_pct),
        opt_num(t.notional_usdt),
        opt_num(t.effective_leverage),
        flag(t.risk_capped),
        opt_text(t.veto_reason_code),
        opt_text(t.veto_reason_text),
        opt_text(t.tp_target),
        opt_text(t.tp_fallback_from),
        opt_num(t.funding_pct),
        flag(t.funding_missing),
    };
    bool first = true;
    for (const auto& c : cells) {
        if (!first) out += ',';
        out += c;
        first = false;
    }
    out += '\n';
}

}  // namespace trades

namespace manual {

Status migrate(Db& db) {
    if (!db.exec("CREATE TABLE IF NOT EXISTS manual_trades ("
                 " signal_id TEXT NOT NULL,"
                 " bot_kind TEXT NOT NULL,"
                 " opened_at INTEGER NOT NULL,"
                 " PRIMARY KEY (signal_id, bot_kind, opened_at));"))
        return Err{"storeMigrationFailed"};
    return {};
}

Result<std::vector<TradeRecord>> mark(Db& db, std::vector<TradeRecord> rows,
                                      const trades::Between& between) {
    std::set<std::tuple<std::string, std::string, int64_t>> marks;
    int64_t after = 0;  // rowid: a mark is only ever added
    VORLO_TRY(trades::read_pages(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(auto st, db.prepare("SELECT rowid, signal_id, bot_kind, "
                                                       "opened_at FROM manual_trades WHERE rowid "
                                                       "> ?1 ORDER BY rowid LIMIT ?2"));
            st.bind(1, after).bind(2, int64_t{trades::kPageRows});
            return st;
        },
        [&](const Stmt& st) -> Status {
            std::tuple<std::string, std::string, int64_t> key;
            VORLO_TRY(st.read(0, after));
            VORLO_TRY(st.read(1, std::get<0>(key)));
            VORLO_TRY(st.read(2, std::get<1>(key)));
            VORLO_TRY(st.read(3, std::get<2>(key)));
            marks.insert(std::move(key));
            return {};
        },
        between));
    for (auto& t : rows)
        t.manual = marks.count({t.signal_id, t.bot_kind, static_cast<int64_t>(t.opened_at)}) != 0;
    return rows;
}

}  // namespace manual

namespace trades {

namespace {

bool storable_time(uint64_t ms) {
    return ms <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

}  // namespace

Status settle_in(Db& db, const TradeRecord& t, const std::string& signal_id,
                 const std::string& bot_kind) {
    // SQLite stores a NaN as NULL, which a required column refuses, and a
    // time beyond 63 bits would come back negative; refuse both up front
    // so the caller keeps the position rather than losing the trade.
    for (double v : {t.entry, t.exit, t.capital, t.pnl_pct, t.pnl_quote})
        if (std::isnan(v)) return Err{"storeWriteFailed"};
    if (!storable_time(t.opened_at) || !storable_time(t.closed_at)) return Err{"storeWriteFailed"};

    auto ins = db.prepare(
        "INSERT INTO trades (signal_id, bot_kind, exchange_id, symbol, direction, entry, exit, "
        "leverage, "
        "capital, pnl_pct, pnl_quote, exit_reason, fr_at_open, ld_at_open, opened_at, "
        "closed_at, "
        "unlevered_net_pct, live, fill_entry, fill_exit, commission_usdt, sizing_mode, "
        "risk_pct, "
        "notional_usdt, effective_leverage, risk_capped, veto_reason_code, veto_reason_text, "
        "tp_target, "
        "tp_fallback_from, funding_pct, funding_missing) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, "
        "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, "
        "?28, ?29, "
        "?30, ?31, ?32)");
    if (!ins) return Err{"storeWriteFailed"};
    ins->bind(1, t.signal_id)
        .bind(2, t.bot_kind)
        .bind(3, t.exchange_id)
        .bind(4, t.symbol)
        .bind(5, signal::text(t.direction))
        .bind(6, t.entry)
        .bind(7, t.exit)
        .bind(8, int64_t{t.leverage})
        .bind(9, t.capital)
        .bind(10, t.pnl_pct)
        .bind(11, t.pnl_quote)
        .bind(12, t.exit_reason)
        .bind(13, t.fr_at_open)
        .bind(14, t.ld_at_open)
        .bind(15, static_cast<int64_t>(t.opened_at))
        .bind(16, static_cast<int64_t>(t.closed_at))
        .bind(17, t.unlevered_net_pct)
        .bind(18, t.live)
        .bind(19, t.fill_entry)
        .bind(20, t.fill_exit)
        .bind(21, t.commission_usdt)
        .bind(22, t.sizing_mode)
        .bind(23, t.risk_pct)
        .bind(24, t.notional_usdt)
        .bind(25, t.effective_leverage)
        .bind(26, t.risk_capped)
        .bind(27, t.veto_reason_code)
        .bind(28, t.veto_reason_text)
        .bind(29, t.tp_target)
        .bind(30, t.tp_fallback_from)
        .bind(31, t.funding_pct)
        .bind(32, t.funding_missing);
    if (!ins->run()) return Err{"storeWriteFailed"};

    if (t.manual) {
        auto mark = db.prepare(
            "INSERT OR IGNORE INTO manual_trades (signal_id, bot_kind, opened_at) VALUES (?1, "
            "?2, ?3)");
        if (!mark) return Err{"storeWriteFailed"};
        mark->bind(1, t.signal_id).bind(2, t.bot_kind).bind(3, static_cast<int64_t>(t.opened_at));
        if (!mark->run()) return Err{"storeWriteFailed"};
    }
    VORLO_TRY(positions::remove(db, signal_id, bot_kind));
    return {};
}

Result<bool> is_settled(Db& db, const std::string& signal_id, const std::string& bot_kind,
                        int64_t opened_at) {
    auto st = db.prepare(
        "SELECT EXISTS (SELECT 1 FROM trades WHERE signal_id = ?1 AND bot_kind = ?2 AND "
        "opened_at = ?3)");
    if (!st) return Err{"storeQueryFailed"};
    st->bind(1, signal_id).bind(2, bot_kind).bind(3, opened_at);
    auto row = st->step();
    if (!row || !*row) return Err{"storeQueryFailed"};
    bool found = false;
    if (!st->read(0, found)) return Err{"storeQueryFailed"};
    return found;
}

}  // namespace trades

}  // namespace vorlo::store
