// The venue adapter's operations. Each that starts from a credential takes
// the pooled connection, holds its lock with the credential borrowed for the
// length of the call, resolves the symbol and makes its client calls one
// after another.
#include "exchange/venue/unified.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::exchange {
namespace {

using E = BinanceKeyCheckError;

E venue_refusal(std::string text) {
    return E::rejected(0, std::move(text));
}

ClientVenue& as_client(VenueConnection& conn) {
    return static_cast<ClientVenue&>(conn);
}

bool tolerated_fallback(const ClientError& e) {
    return e.is("NotSupported") || e.is("ArgumentsRequired") || e.is("BadRequest");
}

// The venue no longer knows the order, so a cancel of it is done. Deribit
// answers "not_open_order" and WOO X code -1006, neither of which the client
// takes for an unknown order.
bool order_gone(VenueKind kind, const ClientError& e) {
    if (e.is("OrderNotFound")) return true;
    if (kind == VenueKind::Deribit) return e.message.find("not_open_order") != std::string::npos;
    if (kind == VenueKind::Woo) return e.message.find("\"code\":-1006") != std::string::npos;
    return false;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool has(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

std::optional<double> num(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (s.empty()) return std::nullopt;
        char* end = nullptr;
        double d = c_strtod(s.c_str(), &end);
        if (end == s.c_str() || *end != '\0') return std::nullopt;
        if (!std::isfinite(d)) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

double num0(const Json& v) {
    return num(v).value_or(0);
}

std::optional<std::string> text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    return std::nullopt;
}

std::string shortest(double v) {
    return unified::number_text(v);
}

bool same_price(double a, double b, double step) {
    const double tol = step > 0 ? step / 2 : std::fabs(b) * 0.000000001;
    return std::fabs(a - b) <= tol;
}

bool same_amount(double a, double target, double step) {
    const double tol = step > 0 ? step / 2 : target * 0.000000001;
    return std::fabs(a - target) <= tol;
}

// The settle currency of a unified symbol ("BTC/USDT:USDT" → "USDT").
std::string_view settle_of(std::string_view symbol) {
    const size_t colon = symbol.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view s = symbol.substr(colon + 1);
    const size_t dash = s.find('-');
    return dash == std::string_view::npos ? s : s.substr(0, dash);
}

// How far before an entry's own time its search of the history begins: the
// venue's clock may run behind ours.
constexpr int64_t kEntryClockSlackMs = 300'000;
// A search read whole is followed by ones from a minute before the newest
// order it read (on the venue's clock: a market order is open no longer).
constexpr int64_t kSearchedOverlapMs = 60'000;
// How long a search read whole is remembered.
constexpr int64_t kSearchedKeepMs = 3'600'000;
// The most requests one search of a symbol's history makes.
constexpr int kHistoryPages = 200;

bool filled_order(const UnifiedOrder& o) {
    std::optional<double> price = o.average ? o.average : o.price;
    return price && *price > 0 && o.filled && *o.filled > 0;
}

}  // namespace

// --- Connections ---

namespace {

// What the answer itself says of a refusal the client named otherwise: a
// 429 is a rate limit whatever its body, and a 5xx (or Bybit's "service not
// available", which it sends with a 200) leaves the outcome open, since
// the request was read.
void name_by_answer(VenueKind kind, ClientError& e) {
    if (e.is("DDoSProtection")) return;
    if (e.status == 429) {
        e.name = "RateLimitExceeded";
        return;
    }
    if (e.is("NetworkError")) return;
    const bool busy = kind == VenueKind::Bybit && has(e.message, "\"retCode\":10016");
    if ((e.status >= 500 && e.status <= 599) || busy) e.name = "ExchangeNotAvailable";
}

}  // namespace

ClientResult<Json> ClientVenue::call(std::string_view name, Json args) {
    const vault::ExchangeCredential* c = borrowed();
    if (!c) return fault_error("no credential held for the call");
    CallKeys keys{c->api_key.view(), c->api_secret.view(), std::nullopt};
    if (c->passphrase) keys.password = c->passphrase->view();
    ClientResult<Json> r = fault_error("");
    try {
        r = client_->call(name, args, keys);
    } catch (const std::exception& e) {
        return fault_error(e.what());
    } catch (...) {
        return fault_error("");
    }
    if (r.ok()) return r;
    ClientError e = r.error();
    name_by_answer(kind(), e);
    if (e.is("DDoSProtection") && e.wait_ms && *e.wait_ms > 0) {
        const int64_t until = clock_.now_ms() + *e.wait_ms;
        int64_t cur = hold_until_ms_.load();
        while (cur < until && !hold_until_ms_.compare_exchange_weak(cur, until)) {
        }
    }
    return e;
}

int64_t ClientVenue::wait_left_ms() const {
    const int64_t left = hold_until_ms_.load() - clock_.now_ms();
    return left > 0 ? left : 0;
}

void ClientVenue::know(const std::string& order_id, ProtectiveName name) {
    if (caps_.client_id_style != caps::ClientIdStyle::Numeric) return;
    constexpr size_t kKept = 256;
    forget(order_id);
    if (known_.size() == kKept) known_.erase(known_.begin());
    known_.emplace_back(order_id, std::move(name));
}

std::optional<ProtectiveName> ClientVenue::known(const std::string& order_id) const {
    for (const auto& [id, name] : known_)
        if (id == order_id) return name;
    return std::nullopt;
}

void ClientVenue::forget(const std::string& order_id) {
    std::erase_if(known_, [&](const auto& e) { return e.first == order_id; });
}

void ClientVenue::name_kept(std::vector<UnifiedOrder>& orders, const OwnTickets& made) {
    const bool hashed = caps_.client_id_style == caps::ClientIdStyle::Numeric;
    for (auto& o : orders) {
        if (!o.id) continue;
        o.kept = known(*o.id);
        if (!hashed) continue;
        const bool named = o.client_id && hashed_number(*o.client_id);
        if (!o.kept && named) {
            o.kept = made.own_hashed(*o.client_id);
            if (o.kept) know(*o.id, *o.kept);
        }
        if (o.kept && !named)
            o.client_id = generic::protective_client_id(caps_, o.kept->ticket, o.kept->copy,
                                                        o.kept->owner, o.kept->part);
    }
}

std::optional<std::string> ClientVenue::root_client_id(const std::string& order_id) const {
    for (const auto& [id, cid] : roots_)
        if (id == order_id) return cid;
    return std::nullopt;
}

void ClientVenue::keep_root(const std::string& order_id, std::string client_id) {
    constexpr size_t kKept = 256;
    std::erase_if(roots_, [&](const auto& e) { return e.first == order_id; });
    if (roots_.size() == kKept) roots_.erase(roots_.begin());
    roots_.emplace_back(order_id, std::move(client_id));
}

ClientResult<Json> ClientVenue::fetch_open_orders(const std::string& unified_symbol,
                                                  const Json& params) {
    return call("fetchOpenOrders", Json::array({unified_symbol, nullptr, nullptr, params}));
}

ClientResult<Json> ClientVenue::raw_request(std::string_view endpoint, const Json& params) {
    return call(endpoint, Json::array({params}));
}

Unified::Unified(UnifiedOptions options) : opts_(std::move(options)) {
    if (!opts_.clock) opts_.clock = &system_clock();
    if (!opts_.sleeper) opts_.sleeper = &system_sleeper();
    if (!opts_.random) opts_.random = &system_random();
    if (!opts_.make_client) {
        opts_.make_client = [this](std::string_view id, bool sandbox) {
            EngineClientOptions o;
            o.transport = opts_.transport;
            o.host_bases = opts_.host_bases;
            return make_engine_client(id, sandbox, std::move(o));
        };
    }
}

ExResult<std::shared_ptr<VenueConnection>> Unified::venue(const Credential& c) {
    return pooled(c, false);
}

ExResult<std::shared_ptr<VenueConnection>> Unified::pooled(const Credential& c, bool reader) {
    auto kind = venue_kind(c.exchange_id);
    const caps::VenueCaps* row = kind ? caps::caps(c.exchange_id) : nullptr;
    if (!kind || !row) return venue_refusal("unsupported exchange");
    std::string key = std::string(reader ? "read:" : "") + std::string(venue_id(*kind)) + ":" +
                      std::string(c.api_key.view());
    std::lock_guard lk(pool_mu_);
    if (auto it = pool_.find(key); it != pool_.end()) {
        wipe_std_string(key);
        return std::shared_ptr<VenueConnection>(it->second);
    }
    if (c.api_secret.view().find("PRIVATE KEY") != std::string_view::npos) {
        wipe_std_string(key);
        return venue_refusal("venue setup failed");
    }
    const bool sandbox = sandbox_from_env();
    if (sandbox && !row->test_environment) {
        wipe_std_string(key);
        return venue_refusal("venue setup failed");
    }
    auto client = opts_.make_client(venue_id(*kind), sandbox);
    if (!client.ok()) {
        wipe_std_string(key);
        return venue_refusal("venue setup failed");
    }
    auto conn = std::make_shared<ClientVenue>(*kind, *row, std::move(client).value(), *opts_.clock);
    pool_.emplace(std::move(key), conn);
    return std::shared_ptr<VenueConnection>(conn);
}

int64_t Unified::wait_left_ms(const Credential& c) {
    auto conn = venue(c);
    if (!conn.ok()) return 0;
    return as_client(**conn).wait_left_ms();
}

// --- Markets ---

ExStatus Unified::loaded(VenueConnection& conn) {
    auto& v = as_client(conn);
    if (v.markets_loaded) return {};
    auto r = v.call("loadMarkets", Json::array());
    if (!r.ok()) return map_err(r.error());
    v.markets_loaded = true;
    return {};
}

ExStatus Unified::load_markets(const Credential& c) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    return loaded(*conn);
}

ExResult<MarketInfo> Unified::info(VenueConnection& conn, std::string_view symbol) {
    VORLO_TRY(loaded(conn));
    auto& v = as_client(conn);
    if (symbol.size() < 5 || symbol.substr(symbol.size() - 4) != "USDT")
        return E::rejected(-1121, std::string(symbol) + ": not a USDT signal symbol");
    const std::string base(symbol.substr(0, symbol.size() - 4));
    const std::string settle(v.caps().margin);
    const std::string unified_symbol = base + "/" + settle + ":" + settle;
    auto r = v.call("market", Json::array({unified_symbol}));
    if (!r.ok() || !r->is_object())
        return E::rejected(-1121, std::string(symbol) + ": unknown on " + std::string(v.caps().id));
    return market_info(*r);
}

ExResult<SymbolRules> Unified::symbol_rules(const Credential& c, std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    return market.rules;
}

// --- Position mode, margin and leverage ---

ExResult<bool> Unified::hedge_mode(const Credential& c) {
    return hedge_mode_of(c, "BTCUSDT");
}

ExResult<bool> Unified::hedge_mode_of(const Credential& c, std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto mode, entry_mode(c, symbol));
    return mode.hedged;
}

ExResult<UnifiedVenues::EntryMode> Unified::entry_mode(const Credential& c,
                                                       std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto& v = as_client(*conn);
    if (!v.caps().hedge_mode) return EntryMode{};
    Tri answer = Tri::Unknown;
    std::optional<SymbolSetting> shown;
    switch (v.kind()) {
        case VenueKind::Bybit: {
            Json p = {{"category", "linear"}, {"symbol", market.id}};
            auto r = v.raw_request(kBybitPositionList, p);
            if (!r.ok()) return map_err(r.error());
            answer = unified::bybit_hedged(*r);
            shown = unified::shown_setting("bybit", *r, market.id, symbol);
            break;
        }
        case VenueKind::Okx:
        case VenueKind::Bingx: {
            auto r = v.call("fetchPositionMode", Json::array({market.symbol, nullptr}));
            if (!r.ok()) return map_err(r.error());
            return EntryMode{get(*r, "hedged") == Json(true), std::nullopt};
        }
        case VenueKind::Bitget: {
            Json p = {
                {"symbol", market.id}, {"productType", "USDT-FUTURES"}, {"marginCoin", "USDT"}};
            auto r = v.raw_request("privateMixGetV2MixAccountAccount", p);
            if (!r.ok()) return map_err(r.error());
            answer = unified::raw_hedged("bitget", *r);
            shown = unified::shown_setting("bitget", *r, market.id, symbol);
            break;
        }
        case VenueKind::Gate: {
            auto r = v.raw_request("privateFuturesGetSettleAccounts", Json{{"settle", "usdt"}});
            if (!r.ok()) return map_err(r.error());
            answer = unified::raw_hedged("gate", *r);
            break;
        }
        case VenueKind::Woo: {
            auto r = v.raw_request("v3PrivateGetAccountInfo", Json::object());
            if (!r.ok()) return map_err(r.error());
            answer = unified::raw_hedged("woo", *r);
            break;
        }
        case VenueKind::Deribit:
            return EntryMode{};
    }
    if (answer == Tri::Unknown) return E::unknown();
    return EntryMode{answer == Tri::Yes, std::move(shown)};
}

ExStatus Unified::set_isolated(const Credential& c, std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto& v = as_client(*conn);
    switch (v.caps().isolated) {
        case caps::IsolatedMode::PerOrder:
        case caps::IsolatedMode::ViaLeverage:
            return {};
        case caps::IsolatedMode::NotOffered:
            return venue_refusal(std::string(v.caps().id) + ": no per-position isolated margin");
        case caps::IsolatedMode::SetMode:
            break;
    }
    auto r = v.call("setMarginMode", Json::array({"isolated", market.symbol, nullptr}));
    if (r.ok()) return {};
    const std::string& m = r.error().message;
    const std::string l = lower(m);
    // 110026 is Bybit's "already isolated"; its 100028 says the API is closed
    // to unified accounts, which is no success.
    if (has(l, "not modified") || has(l, "same") || has(m, "110026")) return {};
    return map_err(r.error());
}

ExStatus Unified::set_leverage(const Credential& c, std::string_view symbol, uint8_t leverage) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto& v = as_client(*conn);
    if (v.kind() == VenueKind::Deribit) return {};
    Json params = nullptr;
    if (v.caps().isolated == caps::IsolatedMode::PerOrder) params = {{"marginMode", "isolated"}};
    // BingX names the position side of the leverage, "BOTH" in one-way mode;
    // without it the client refuses the call.
    if (v.kind() == VenueKind::Bingx) params = {{"side", "BOTH"}};
    // OKX documents the leverage ("lever") as text; the client would send a number.
    Json lev = static_cast<int>(leverage);
    if (v.kind() == VenueKind::Okx) lev = std::to_string(leverage);
    auto r = v.call("setLeverage", Json::array({lev, market.symbol, params}));
    if (r.ok()) return {};
    const std::string& m = r.error().message;
    if (has(m, "110043") || has(lower(m), "not modified")) return {};
    return map_err(r.error());
}

// --- Account ---

ExResult<FuturesAccount> Unified::futures_account(const Credential& c) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_TRY(loaded(*conn));
    auto& v = as_client(*conn);
    auto bal = v.call("fetchBalance", Json::array({Json{{"type", "swap"}}}));
    if (!bal.ok()) return map_err(bal.error());
    const std::string margin(v.caps().margin);
    FuturesAccount out;
    out.totalWalletBalance = num0(get(get(*bal, margin), "total"));
    out.availableBalance = num0(get(get(*bal, margin), "free"));
    auto pos = v.call("fetchPositions", Json::array({nullptr, nullptr}));
    if (!pos.ok()) return map_err(pos.error());
    if (!pos->is_array()) return out;
    for (const auto& e : *pos) {
        const double contracts = num0(get(e, "contracts"));
        if (contracts == 0) continue;
        const std::string sym = text(get(e, "symbol")).value_or("");
        // A contract settled in another currency (inverse, or USDC beside
        // USDT) is not the signal symbol's position.
        if (sym.find(':') != std::string::npos && settle_of(sym) != margin) continue;
        std::optional<double> cs = num(get(e, "contractSize"));
        const double size = cs && *cs > 0 ? *cs : 1;
        const bool is_short = text(get(e, "side")) == std::optional<std::string>("short");
        const double sign = is_short ? -1 : (contracts < 0 ? -1 : 1);
        FuturesPosition p;
        p.symbol = exchange_symbol(sym);
        p.positionAmt = base_amount(std::fabs(contracts), size) * sign;
        p.entryPrice = num0(get(e, "entryPrice"));
        p.unrealizedPnl = num0(get(e, "unrealizedPnl"));
        out.totalUnrealizedPnl += p.unrealizedPnl;
        out.positions.push_back(std::move(p));
    }
    return out;
}

namespace {

// How a venue lists the account's fills, as its documents give it and the
// client asks: the most fills one request answers (OKX's default, as the
// client sends no limit with a start; BingX's client sends none either, and
// its pages are at least this long), the finest time a span is asked by
// (Gate: whole seconds), the longest span one request may cover (Bybit's 7
// days, Gate's and BingX's 30; elsewhere taken as 90), the client's
// parameter for a span's end, and the venue's for reading on past a page of
// one span (Gate's "offset").
constexpr int64_t kDayMs = 86'400'000;
struct FillPages {
    size_t page = 100;
    int64_t tick_ms = 1;
    int64_t span_ms = 90 * kDayMs;
    const char* until = "until";
    const char* offset = nullptr;
};

FillPages fill_pages(VenueKind kind) {
    switch (kind) {
        case VenueKind::Bybit:
            return {100, 1, 7 * kDayMs};
        case VenueKind::Gate:
            return {1000, 1000, 30 * kDayMs, "until", "offset"};
        case VenueKind::Bingx:
            return {100, 1, 30 * kDayMs};
        case VenueKind::Woo:
            return {500, 1};
        case VenueKind::Deribit:
            return {100, 1, 90 * kDayMs, "end_timestamp"};
        default:
            return {};
    }
}

// No venue keeps fills longer (Bybit's and WOO X's two years).
constexpr int64_t kFillHistoryMs = 730 * kDayMs;
// Past this many requests the fills of one read are not all known.
constexpr size_t kFillRequests = 1000;

}  // namespace

ExResult<std::vector<UserTrade>> Unified::user_trades(const Credential& c, std::string_view symbol,
                                                      int64_t since_ms) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto& v = as_client(*conn);
    std::vector<UserTrade> rows;
    std::vector<size_t> sideless;  // rows whose fill named no side
    std::map<std::string, size_t> seen;
    const FillPages pages = fill_pages(v.kind());
    const int64_t tick = pages.tick_ms;
    // Now as the venue's clock may have it, ahead of this one (and of the
    // start asked for, which may come from the venue's own times).
    const int64_t now =
        std::max(static_cast<int64_t>(now_ms(*opts_.clock)), since_ms) + kEntryClockSlackMs;
    // Spans of whole ticks from the one `since_ms` falls in (none before any
    // venue keeps fills) to now, each as long as the venue answers. A span
    // whose page comes back full
    // may hold more than the page: it is read again in halves, each fill
    // once by its id, whichever end of a span the venue lists first. A
    // single tick that fills a page is read on past it where the venue
    // offers that; elsewhere it cannot be split, and a read that would take
    // more requests than the bound stops: then the fills are not all known,
    // and the read fails rather than answer part of them.
    struct Span {
        int64_t lo, hi;
        size_t offset = 0;
    };
    std::vector<Span> spans;
    const int64_t end = (now / tick + 1) * tick - 1;
    const int64_t first = std::max<int64_t>(since_ms, std::max<int64_t>(now - kFillHistoryMs, 0));
    for (int64_t s = first / tick * tick; s <= end; s += pages.span_ms)
        spans.push_back({s, std::min(s + pages.span_ms - 1, end)});
    std::reverse(spans.begin(), spans.end());
    size_t requests = 0;
    while (!spans.empty()) {
        const Span span = spans.back();
        spans.pop_back();
        if (++requests > kFillRequests) return E::unknown();
        Json params = Json::object();
        params[pages.until] = span.hi + 1;
        if (span.offset > 0) params[pages.offset] = span.offset;
        auto r =
            v.call("fetchMyTrades",
                   Json::array({market.symbol, span.lo, static_cast<int64_t>(pages.page), params}));
        if (!r.ok()) return map_err(r.error());
        if (!r->is_array()) return E::unknown();
        if (r->size() >= pages.page) {
            const int64_t ticks = (span.hi + 1 - span.lo) / tick;
            if (ticks > 1) {
                // Its halves give its fills.
                const int64_t mid = span.lo + ticks / 2 * tick;
                spans.push_back({mid, span.hi});
                spans.push_back({span.lo, mid - 1});
                continue;
            }
            if (!pages.offset) return E::unknown();
            spans.push_back({span.lo, span.hi, span.offset + r->size()});
        }
        // Each fill once, however many pages list it: by its id, or where the
        // venue gives none (BingX) by all it tells of it, as many times as
        // one page lists the like (a page lists a fill once, and every fill
        // of one millisecond together).
        std::map<std::string, size_t> here;
        for (const auto& t : *r) {
            const int64_t ts = get(t, "timestamp").is_number()
                                   ? static_cast<int64_t>(get(t, "timestamp").get<double>())
                                   : 0;
            const std::string id = text(get(t, "id")).value_or("");
            std::string key = id;
            if (key.empty())
                key = text(get(t, "order")).value_or("") + "|" + std::to_string(ts) + "|" +
                      get(t, "amount").dump() + "|" + get(t, "price").dump();
            const size_t n = ++here[key];
            if (ts < since_ms || n <= seen[key]) continue;
            seen[key] = n;
            UserTrade u;
            u.id = id_hash(id);
            u.orderId = id_hash(text(get(t, "order")).value_or(""));
            const auto side = text(get(t, "side"));
            if (!side) sideless.push_back(rows.size());
            u.side = side == std::optional<std::string>("buy") ? TradeSide::Buy : TradeSide::Sell;
            u.price = num0(get(t, "price"));
            u.qty = base_amount(num0(get(t, "amount")), market.contract_size);
            u.commission = num0(get(get(t, "fee"), "cost"));
            u.commissionAsset = text(get(get(t, "fee"), "currency")).value_or("");
            u.time = ts > 0 ? static_cast<uint64_t>(ts) : 0;
            rows.push_back(std::move(u));
        }
    }
    // BingX's linear fills carry no side: each takes its own order's, read
    // once from the recent orders; a fill whose order is not among them stays
    // a sell.
    if (!sideless.empty()) {
        auto orders =
            v.call("fetchClosedOrders", Json::array({market.symbol, nullptr, 50, nullptr}));
        if (orders.ok() && orders->is_array()) {
            std::vector<std::pair<int64_t, bool>> buys;
            for (const auto& o : order_records(*orders))
                if (o.id && o.side) buys.emplace_back(id_hash(*o.id), *o.side == "buy");
            for (size_t i : sideless)
                for (const auto& [id, buy] : buys)
                    if (rows[i].orderId == id)
                        rows[i].side = buy ? TradeSide::Buy : TradeSide::Sell;
        }
    }
    // In time order, as the spans were read out of it.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const UserTrade& a, const UserTrade& b) { return a.time < b.time; });
    return rows;
}

// --- Open and recent orders ---

ExResult<std::vector<UnifiedOrder>> Unified::g_open_orders(VenueConnection& conn,
                                                           const MarketInfo& market) {
    auto& v = as_client(conn);
    auto plain = v.fetch_open_orders(market.symbol, Json::object());
    if (!plain.ok()) return map_err(plain.error());
    if (!plain->is_array()) return E::unknown();
    auto out = order_records(*plain);
    auto trig = v.fetch_open_orders(market.symbol, trigger_params(v.kind()));
    if (!trig.ok()) {
        if (!tolerated_fallback(trig.error())) return map_err(trig.error());
    } else {
        for (auto& o : order_records(*trig)) out.push_back(std::move(o));
    }
    VORLO_TRY(name_own(v, out));
    return out;
}

ExStatus Unified::name_own(ClientVenue& v, std::vector<UnifiedOrder>& orders) {
    if (v.kind() == VenueKind::Woo) {
        for (auto& o : orders) {
            if (!o.listed_by_child || !o.id || v.known(*o.id)) continue;
            if (o.client_id && hashed_number(*o.client_id)) continue;
            auto cid = v.root_client_id(*o.id);
            if (!cid) {
                const auto number = parse_u64(*o.id);
                if (!number) continue;
                auto r =
                    v.raw_request("v3PrivateGetTradeAlgoOrder", Json{{"algoOrderId", *number}});
                if (!r.ok()) {
                    if (order_gone(v.kind(), r.error())) continue;
                    return map_err(r.error());
                }
                cid = text(get(get(*r, "data"), "clientAlgoOrderId")).value_or("");
                v.keep_root(*o.id, *cid);
            }
            if (hashed_number(*cid)) o.client_id = *cid;
        }
    }
    v.name_kept(orders, tickets());
    return {};
}

ExResult<std::vector<std::string>> Unified::own_resting_symbols(const Credential& c) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    auto& v = as_client(*conn);
    std::vector<std::string> out;
    // Bybit's levels go with the position.
    if (v.kind() == VenueKind::Bybit) return out;
    // Hashed ids (WOO X) name no one by themselves: ours there are those
    // whose numbers the tickets made here give, or whose order ids were kept.
    const bool hashed = v.caps().client_id_style == caps::ClientIdStyle::Numeric;
    if (hashed && v.known_count() == 0 && !tickets().has_tickets()) return out;
    VORLO_TRY(loaded(*conn));
    // A venue's market id or unified symbol as the system names it: the
    // base before the first separator, then "USDT".
    auto add = [&](std::string_view market, std::string_view seps) {
        const size_t cut = market.find_first_of(seps);
        if (cut == 0 || cut == std::string_view::npos) return;
        std::string symbol = std::string(market.substr(0, cut)) + "USDT";
        if (std::find(out.begin(), out.end(), symbol) == out.end()) out.push_back(symbol);
    };
    auto ours = [&](const std::optional<std::string>& client_id) {
        const auto own = generic::proven_own(v.caps(), client_id, tickets());
        return own && own->owner == kSignalOwner;
    };
    auto kept_ours = [&](const UnifiedOrder& o) { return o.kept && o.kept->owner == kSignalOwner; };
    switch (v.kind()) {
        case VenueKind::Okx: {
            Json p = {{"instType", "SWAP"}, {"ordType", kOkxConditionalOco}};
            auto r = v.raw_request("privateGetTradeOrdersAlgoPending", p);
            if (!r.ok()) return map_err(r.error());
            const Json& data = get(*r, "data");
            if (!data.is_array()) return E::unknown();
            for (const auto& e : data)
                if (auto inst = text(get(e, "instId")); inst && ours(text(get(e, "algoClOrdId"))))
                    add(*inst, "-");
            return out;
        }
        case VenueKind::Deribit: {
            Json p = {{"currency", std::string(v.caps().margin)}};
            auto r = v.raw_request("privateGetGetOpenOrdersByCurrency", p);
            if (!r.ok()) return map_err(r.error());
            const Json& list = get(*r, "result");
            if (!list.is_array()) return E::unknown();
            for (const auto& e : list)
                if (auto inst = text(get(e, "instrument_name"));
                    inst && ours(text(get(e, "label"))))
                    add(*inst, "_-");
            return out;
        }
        default:
            break;
    }
    // Every symbol's open orders, plain and trigger ones, as the venue lists
    // its swaps without a symbol; WOO X's listing takes an order type under
    // "type", and tells its perpetuals by their symbols.
    Json plain = hashed ? Json::object() : Json{{"type", "swap"}};
    if (v.kind() == VenueKind::Bitget) plain["productType"] = "USDT-FUTURES";
    Json trigger = trigger_params(v.kind());
    for (const auto& [k, value] : plain.items()) trigger[k] = value;
    std::vector<UnifiedOrder> orders;
    for (const Json* params : {&plain, &trigger}) {
        auto r = v.call("fetchOpenOrders", Json::array({nullptr, nullptr, nullptr, *params}));
        if (!r.ok()) {
            if (params == &trigger && tolerated_fallback(r.error())) continue;
            return map_err(r.error());
        }
        if (!r->is_array()) return E::unknown();
        for (auto& o : order_records(*r)) orders.push_back(std::move(o));
    }
    VORLO_TRY(name_own(v, orders));
    for (const auto& o : orders) {
        if (o.status && *o.status != "open") continue;
        if (o.symbol && (hashed ? kept_ours(o) : ours(o.client_id))) add(*o.symbol, "/");
    }
    return out;
}

ExResult<Json> Unified::okx_algos_pending(VenueConnection& conn, std::string_view market_id,
                                          std::string_view ord_type) {
    Json p = {{"instType", "SWAP"}, {"instId", market_id}, {"ordType", ord_type}};
    auto r = as_client(conn).raw_request("privateGetTradeOrdersAlgoPending", p);
    if (!r.ok()) return map_err(r.error());
    return *r;
}

ExResult<std::vector<RecentOrder>> Unified::recent_orders(const Credential& c,
                                                          std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto r = as_client(*conn).call("fetchClosedOrders",
                                   Json::array({market.symbol, nullptr, 50, nullptr}));
    if (!r.ok()) return map_err(r.error());
    if (!r->is_array()) return E::unknown();
    std::vector<RecentOrder> out;
    for (const auto& o : order_records(*r)) {
        RecentOrder row;
        row.clientOrderId = o.client_id.value_or("");
        row.status = binance_status(o);
        row.orderId = id_hash(o.id.value_or(""));
        row.avgPrice = o.average ? *o.average : o.price.value_or(0);
        row.executedQty = base_amount(o.filled.value_or(0), market.contract_size);
        std::optional<int64_t> t = o.last_update ? o.last_update : o.timestamp;
        row.updateTime = t && *t > 0 ? *t : 0;
        row.isBuy = o.side == std::optional<std::string>("buy");
        row.reduceOnly = o.reduce_only == std::optional<bool>(true);
        out.push_back(std::move(row));
    }
    return out;
}

// --- Held position and resting orders ---

ExResult<HeldPosition> Unified::g_held(VenueConnection& conn, const MarketInfo& market) {
    auto r =
        as_client(conn).call("fetchPositions", Json::array({one_symbol(market.symbol), nullptr}));
    if (!r.ok()) return map_err(r.error());
    return unified::held_in(*r, market.symbol).value_or(HeldPosition{});
}

ExResult<std::vector<RestingTrigger>> Unified::g_resting(VenueConnection& conn,
                                                         const MarketInfo& market,
                                                         const HeldPosition& held,
                                                         std::optional<int64_t> match_id,
                                                         std::string_view owner) {
    VORLO_ASSIGN_OR_RETURN(auto orders, g_open_orders(conn, market));
    auto out = generic::resting(as_client(conn).caps(), orders, &held, match_id, owner, &tickets());
    for (auto& r : out) r.symbol = market.symbol;
    return out;
}

// --- Cancels ---

ExStatus Unified::g_cancel_id(ClientVenue& v, const MarketInfo& market, const std::string& id) {
    // Bitget answers a trigger cancel it did not make with success, naming
    // the order only in its failure list: then the answer holds no order id.
    auto unsure = [&](const ClientResult<Json>& r) {
        return r.ok() && v.kind() == VenueKind::Bitget && !text(get(*r, "id"));
    };
    auto done = [&]() -> ExStatus {
        v.forget(id);
        return {};
    };
    auto first = v.call("cancelOrder", Json::array({id, market.symbol, trigger_params(v.kind())}));
    if (first.ok() && !unsure(first)) return done();
    if (!first.ok() && !order_gone(v.kind(), first.error()) && !tolerated_fallback(first.error()))
        return map_err(first.error());
    auto second = v.call("cancelOrder", Json::array({id, market.symbol, nullptr}));
    if (second.ok() && !unsure(second)) return done();
    if (!second.ok() && !order_gone(v.kind(), second.error())) return map_err(second.error());
    if (!unsure(first) && !unsure(second)) return done();
    // Done only once the venue no longer lists the order.
    VORLO_ASSIGN_OR_RETURN(auto open, g_open_orders(v, market));
    for (const auto& o : open)
        if (o.id == id) return venue_refusal("the venue kept the order");
    return done();
}

ExStatus Unified::g_cancel(VenueConnection& conn, const RestingTrigger& order) {
    MarketInfo m;
    m.symbol = order.symbol;
    return g_cancel_id(as_client(conn), m, order.id);
}

ExStatus Unified::cancel_symbol_orders(const Credential& c, std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto& v = as_client(*conn);
    std::optional<E> first;
    auto note = [&](const ClientResult<Json>& r) {
        if (!r.ok() && !r.error().is("OrderNotFound") && !first) first = map_err(r.error());
    };
    switch (v.kind()) {
        case VenueKind::Bybit:
            note(v.call("cancelAllOrders", Json::array({market.symbol, Json::object()})));
            note(v.call("cancelAllOrders", Json::array({market.symbol, Json{{"trigger", true}}})));
            break;
        case VenueKind::Okx: {
            auto open = v.fetch_open_orders(market.symbol, Json::object());
            if (!open.ok()) return map_err(open.error());
            for (const auto& o : order_records(*open))
                if (o.id) note(v.call("cancelOrder", Json::array({*o.id, market.symbol, nullptr})));
            std::vector<std::string> ids;
            for (auto type : {kOkxConditionalOco, kOkxTrigger}) {
                VORLO_ASSIGN_OR_RETURN(auto raw, okx_algos_pending(v, market.id, type));
                for (auto& id : okx_algo_ids(raw)) ids.push_back(std::move(id));
            }
            for (size_t i = 0; i < ids.size(); i += 10) {
                std::vector<std::string> batch(
                    ids.begin() + static_cast<long>(i),
                    ids.begin() + static_cast<long>(std::min(ids.size(), i + 10)));
                note(v.raw_request(kOkxCancelAlgos, okx_cancel_entries(batch, market.id)));
            }
            break;
        }
        default: {
            VORLO_ASSIGN_OR_RETURN(auto orders, g_open_orders(v, market));
            std::vector<std::string> done;
            for (const auto& o : orders) {
                if (!o.id || o.id->empty()) continue;
                if (std::find(done.begin(), done.end(), *o.id) != done.end()) continue;
                done.push_back(*o.id);
                auto st = g_cancel_id(v, market, *o.id);
                if (!st.ok() && !(st.error().is(E::Kind::Rejected) && st.error().code == -2013) &&
                    !first)
                    first = st.error();
            }
        }
    }
    if (first) return *first;
    return {};
}

// --- Protective orders ---

ExStatus Unified::g_place(VenueConnection& conn, const MarketInfo& market, const HeldPosition& held,
                          double trigger, int64_t new_id, uint32_t retry, bool take_profit,
                          std::string_view owner) {
    auto& v = as_client(conn);
    const double amount =
        contracts_for(std::fabs(held.size), market.contract_size, market.amount_step);
    if (!(amount > 0)) return venue_refusal("position below one contract");
    const std::string client_id =
        generic::protective_client_id(v.caps(), new_id, retry, owner, tickets().part());
    tickets().record(owner, new_id);
    if (v.kind() == VenueKind::Woo && take_profit) {
        // WOO X's plain trigger order ("STOP") sells once the price is at or
        // through its trigger, so one above the market would sell at once:
        // its take-profit is an algo order of its own kind.
        VORLO_TRY(woo_take_profit(v, market, held, trigger, client_id, amount,
                                  ProtectiveName{std::string(owner), new_id, retry}));
        return confirm_resting(v, market, held, trigger, new_id, retry, take_profit, owner);
    }
    Json params = generic::protective_params(v.caps(), take_profit, client_id, trigger);
    if (v.kind() == VenueKind::Woo) {
        // The client makes WOO X's stop order from a trigger price only; a
        // stop-loss or take-profit price would go out as a market close.
        params.erase(take_profit ? "takeProfitPrice" : "stopLossPrice");
        params["triggerPrice"] = trigger;
    }
    if (v.caps().isolated == caps::IsolatedMode::PerOrder) params["marginMode"] = "isolated";
    const std::string side = held.is_long && held.size > 0 ? "sell" : "buy";
    std::string type = "market";
    if (v.kind() == VenueKind::Deribit) {
        // A market order with a bare trigger field goes out as a plain market
        // order: the venue's own stop types carry the trigger, and the read
        // back below tells whether it rests.
        type = take_profit ? "take_market" : "stop_market";
        params = Json::object();
        params[take_profit ? "takeProfitPrice" : "stopLossPrice"] = trigger;
        params["trigger"] = "mark_price";
        params["clientOrderId"] = client_id;
        params["reduceOnly"] = true;
    }
    auto r =
        v.call("createOrder", Json::array({market.symbol, type, side, amount, nullptr, params}));
    if (!r.ok()) return map_err(r.error());
    if (auto placed = order_record(*r).id; placed && !placed->empty())
        v.know(*placed, ProtectiveName{std::string(owner), new_id, retry});
    return confirm_resting(v, market, held, trigger, new_id, retry, take_profit, owner);
}

ExStatus Unified::woo_take_profit(ClientVenue& v, const MarketInfo& market,
                                  const HeldPosition& held, double trigger,
                                  const std::string& client_id, double amount,
                                  const ProtectiveName& name) {
    const std::string qty = fixed_text(amount, static_cast<int>(step_decimals(market.amount_step)));
    Json child = Json::object();
    child["symbol"] = market.id;
    child["algoType"] = "TAKE_PROFIT";
    child["side"] = held.is_long ? "SELL" : "BUY";
    child["type"] = "MARKET";
    child["triggerPrice"] = price_text(market, trigger);
    child["reduceOnly"] = true;
    Json body = Json::object();
    body["symbol"] = market.id;
    body["algoType"] = "TP_SL";
    body["quantity"] = std::string(qty);
    body["clientAlgoOrderId"] = std::stoll(client_id);
    body["marginMode"] = "ISOLATED";
    body["childOrders"] = Json::array({std::move(child)});
    auto r = v.raw_request("v3PrivatePostTradeAlgoOrder", body);
    if (!r.ok()) return map_err(r.error());
    // The answer names the root and its child: either may be how the venue
    // lists it, with or without our client id.
    const Json& rows = get(get(*r, "data"), "rows");
    if (rows.is_array())
        for (const auto& row : rows)
            if (auto id = text(get(row, "algoOrderId")); id && !id->empty() && *id != "0")
                v.know(*id, name);
    return {};
}

ExResult<std::optional<ProtectiveStatus>> Unified::woo_open_by_client_id(ClientVenue& v, int64_t n,
                                                                         std::string_view owner) {
    // Under each of the install's parts, then as earlier versions wrote it.
    std::vector<std::string> ids;
    auto add = [&ids](std::string id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    };
    for (IdPart p : tickets().parts()) add(generic::protective_client_id(v.caps(), n, 0, owner, p));
    add(generic::protective_client_id(v.caps(), n, 0, owner, kNoPart));
    add(caps::client_id_for(v.caps().client_id_style,
                            decimal_client_id(n, 0, generic::owner_on(v.caps(), owner))));
    for (const auto& cid : ids) {
        const auto number = parse_u64(cid);
        if (!number) continue;
        auto r = v.raw_request("v3PrivateGetTradeAlgoOrder", Json{{"clientAlgoOrderId", *number}});
        if (!r.ok()) {
            if (order_gone(v.kind(), r.error())) continue;
            return map_err(r.error());
        }
        const Json& o = get(*r, "data");
        auto id = text(get(o, "algoOrderId"));
        auto status = text(get(o, "algoStatus"));
        if (!id || id->empty() || *id == "0" || status != std::optional<std::string>("NEW"))
            continue;
        std::optional<double> trigger = num(get(o, "triggerPrice"));
        const Json& kids = get(o, "childOrders");
        if (!(trigger && *trigger > 0) && kids.is_array() && !kids.empty())
            trigger = num(get(kids[0], "triggerPrice"));
        if (trigger && !(*trigger > 0)) trigger.reset();
        v.know(*id, ProtectiveName{std::string(owner), n, 0});
        return std::optional<ProtectiveStatus>(ProtectiveStatus{"NEW", trigger});
    }
    return std::optional<ProtectiveStatus>();
}

ExStatus Unified::confirm_resting(ClientVenue& v, const MarketInfo& market,
                                  const HeldPosition& held, double trigger, int64_t new_id,
                                  uint32_t retry, bool take_profit, std::string_view owner) {
    VORLO_ASSIGN_OR_RETURN(auto rest, g_resting(v, market, held, new_id, owner));
    for (const auto& o : rest) {
        if (o.take_profit != take_profit || !o.trigger) continue;
        if (!same_price(*o.trigger, trigger, market.price_step)) continue;
        if (o.retry == std::optional<uint32_t>(retry)) {
            v.know(o.id, ProtectiveName{std::string(owner), new_id, retry});
            return {};
        }
    }
    return venue_refusal("protective not live after placement (" + std::to_string(rest.size()) +
                         " resting)");
}

ExResult<ProtectivePlacement> Unified::place_protective(const Credential& c,
                                                        std::string_view symbol, double trigger,
                                                        bool is_long, bool take_profit,
                                                        std::optional<int64_t> n,
                                                        std::string_view owner) {
    const int64_t id =
        n ? *n : static_cast<int64_t>(now_ms(*opts_.clock)) * 10 + (take_profit ? 1 : 0);
    tickets().record(owner, id);
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    {
        auto hold = conn->hold(c);
        VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
        auto& v = as_client(*conn);
        const std::string px = shortest(trigger);
        switch (v.kind()) {
            case VenueKind::Bybit: {
                Json p = Json::object();
                p["category"] = "linear";
                p["symbol"] = market.id;
                p["tpslMode"] = "Full";
                p["positionIdx"] = 0;
                p[take_profit ? "takeProfit" : "stopLoss"] = px;
                p[take_profit ? "tpTriggerBy" : "slTriggerBy"] = "MarkPrice";
                auto r = v.raw_request(kBybitTradingStop, p);
                // A level set again where an earlier setting put it is
                // refused as not modified: it is set, as the read below shows.
                if (!r.ok() && !bybit_not_modified(r.error().name + ": " + r.error().message))
                    return map_err(r.error());
                break;
            }
            case VenueKind::Okx: {
                const std::string k = take_profit ? "tp" : "sl";
                Json p = Json::object();
                p["instId"] = market.id;
                p["tdMode"] = "isolated";
                p["side"] = is_long ? "sell" : "buy";
                p["ordType"] = "conditional";
                p["closeFraction"] = "1";
                p["reduceOnly"] = true;
                p["algoClOrdId"] = protective_client_id(id, owner, tickets().part());
                p[k + "TriggerPx"] = px;
                p[k + "OrdPx"] = "-1";
                p[k + "TriggerPxType"] = "mark";
                auto r = v.raw_request("privatePostTradeOrderAlgo", p);
                if (!r.ok()) return map_err(r.error());
                break;
            }
            default: {
                if (take_profit && !v.caps().take_profit)
                    return venue_refusal("no take-profit order on this venue");
                VORLO_ASSIGN_OR_RETURN(auto held, g_held(v, market));
                if (held.size == 0 || held.is_long != is_long)
                    return venue_refusal("no open position on that side to protect");
                VORLO_TRY(g_place(v, market, held, trigger, id, 0, take_profit, owner));
                return ProtectivePlacement{id, trigger};
            }
        }
    }
    VORLO_ASSIGN_OR_RETURN(auto st, algo_status(c, symbol, id, owner));
    if (st.status != "NEW")
        return venue_refusal("protective not live after placement (" + st.status + ")");
    return ProtectivePlacement{id, trigger};
}

ExResult<ProtectiveStatus> Unified::algo_status(const Credential& c, std::string_view symbol,
                                                int64_t n, std::string_view owner) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    return status_locked(as_client(*conn), market, n, owner);
}

ExResult<ProtectiveStatus> Unified::status_locked(ClientVenue& v, const MarketInfo& market,
                                                  int64_t n, std::string_view owner) {
    const int64_t placed = n / 10 > 0 ? n / 10 : 0;
    const bool take_profit = n % 10 == 1;
    switch (v.kind()) {
        case VenueKind::Okx: {
            // Under the id written now, else under the one an earlier version wrote.
            std::optional<std::string> state;
            for (const std::string& cid : protective_client_ids(n, owner, tickets().parts())) {
                auto r = v.raw_request(kOkxOrderAlgo, Json{{"algoClOrdId", cid}});
                if (!r.ok() && !r.error().is("OrderNotFound")) return map_err(r.error());
                const Json& data = r.ok() ? get(*r, "data") : Json();
                if (data.is_array() && !data.empty()) state = text(get(data[0], "state"));
                if (state && !state->empty()) break;
            }
            if (!state || state->empty()) return E::rejected(-2013, "algo order not found");
            std::string word = "CANCELED";
            if (*state == "live" || *state == "pause" || *state == "partially_effective")
                word = "NEW";
            else if (*state == "effective")
                word = "FINISHED";
            return ProtectiveStatus{word, std::nullopt};
        }
        case VenueKind::Bybit: {
            auto r = v.raw_request(kBybitPositionList,
                                   Json{{"category", "linear"}, {"symbol", market.id}});
            if (!r.ok()) return map_err(r.error());
            const Json& list = get(get(*r, "result"), "list");
            if (list.is_array()) {
                for (const auto& e : list) {
                    auto size = num(get(e, "size"));
                    auto px = num(get(e, take_profit ? "takeProfit" : "stopLoss"));
                    if (size && *size > 0 && px && *px > 0) return ProtectiveStatus{"NEW", px};
                }
            }
            // Gone from the position: it fired only if the order the venue
            // made of this level filled since it was placed. That order is
            // told by its stop order type (or how it was created); a filled
            // order of any other kind, the entry or the user's own, is not it.
            // The last 7 days are read (the default): a level moved later
            // is still the order made when it was first set.
            Json p = Json::object();
            p["category"] = "linear";
            p["symbol"] = market.id;
            p["orderStatus"] = "Filled";
            p["limit"] = 50;
            auto h = v.raw_request("privateGetV5OrderHistory", p);
            if (!h.ok()) return map_err(h.error());
            if (unified::bybit_level_fired(*h, take_profit, placed))
                return ProtectiveStatus{"FINISHED", std::nullopt};
            return ProtectiveStatus{"CANCELED", std::nullopt};
        }
        default:
            break;
    }
    VORLO_ASSIGN_OR_RETURN(auto held, g_held(v, market));
    if (held.size != 0) {
        VORLO_ASSIGN_OR_RETURN(auto rest, g_resting(v, market, held, n, owner));
        if (auto ours = find_ours(rest, take_profit)) {
            v.know(ours->id, ProtectiveName{std::string(owner), n, *ours->retry});
            return ProtectiveStatus{"NEW", ours->trigger};
        }
        if (v.kind() == VenueKind::Woo) {
            VORLO_ASSIGN_OR_RETURN(auto placed, woo_open_by_client_id(v, n, owner));
            if (placed) return *placed;
        }
    }
    std::vector<UnifiedOrder> closed;
    for (const Json& params : {trigger_params(v.kind()), Json(nullptr)}) {
        // The client lists Gate's price orders only without a start time:
        // with one it reads the plain orders' time range whatever is asked.
        const bool gate_trigger = v.kind() == VenueKind::Gate && !params.is_null();
        Json since = gate_trigger ? Json(nullptr) : Json(placed);
        auto r = v.call("fetchClosedOrders", Json::array({market.symbol, since, 50, params}));
        if (!r.ok()) {
            if (tolerated_fallback(r.error())) continue;
            return map_err(r.error());
        }
        for (auto& o : order_records(*r)) closed.push_back(std::move(o));
    }
    const std::vector<IdPart> parts = tickets().parts();
    if (generic::fired_in(v.caps(), closed, n, take_profit, placed, owner, parts))
        return ProtectiveStatus{"FINISHED", std::nullopt};
    // An executed plan whose order is not among the listed ones: read that
    // order itself.
    if (auto executed = generic::executed_as(v.caps(), closed, n, placed, owner, parts)) {
        auto r = v.call("fetchOrder", Json::array({*executed, market.symbol, nullptr}));
        if (r.ok() && filled_order(order_record(*r)))
            return ProtectiveStatus{"FINISHED", std::nullopt};
        if (!r.ok() && !r.error().is("OrderNotFound") && !tolerated_fallback(r.error()))
            return map_err(r.error());
    }
    return ProtectiveStatus{"CANCELED", std::nullopt};
}

std::optional<int64_t> Unified::searched_since(const std::string& key) {
    std::lock_guard lk(searched_mu_);
    auto it = searched_.find(key);
    if (it == searched_.end()) return std::nullopt;
    return it->second.first;
}

void Unified::searched(const std::string& key, int64_t since_ms) {
    const int64_t now = opts_.clock->now_ms();
    std::lock_guard lk(searched_mu_);
    std::erase_if(searched_,
                  [&](const auto& e) { return now - e.second.second > kSearchedKeepMs; });
    auto& e = searched_[key];
    e.first = std::max(e.first, since_ms);
    e.second = now;
}

ExResult<std::optional<Unified::HistoryRead>> Unified::history_since(
    VenueConnection& conn, const Credential& c, const MarketInfo& market, const std::string& cid,
    int64_t since, int64_t search_ms) {
    auto& v = as_client(conn);
    HistoryRead out;
    std::set<std::string> ids;
    Json at = nullptr;
    const int64_t started = opts_.clock->now_ms();
    for (int page = 0; page < kHistoryPages; ++page) {
        if (page > 0 && search_ms >= 0 && opts_.clock->now_ms() - started >= search_ms) break;
        // One page a hold: searches of other entries take turns with it.
        ClientResult<Json> r = fault_error("");
        {
            auto hold = conn.hold(c);
            VORLO_TRY(loaded(conn));
            r = v.call("closedOrdersPage", Json::array({market.symbol, since, at}));
        }
        if (!r.ok()) {
            if (page == 0 && r.error().is("NotSupported")) return std::optional<HistoryRead>();
            return map_err(r.error());
        }
        bool found = false;
        for (auto& o : order_records(get(*r, "orders"))) {
            if (o.id && !ids.insert(*o.id).second) continue;
            if (o.timestamp && (!out.newest || *o.timestamp > *out.newest))
                out.newest = o.timestamp;
            found = found || o.client_id == std::optional<std::string>(cid);
            out.orders.push_back(std::move(o));
        }
        at = get(*r, "next");
        if (found || at.is_null()) {
            out.complete = true;
            break;
        }
    }
    return std::optional<HistoryRead>(std::move(out));
}

ExResult<OrderState> Unified::order_by_client_id(const Credential& c, std::string_view symbol,
                                                 std::string_view client_id, int64_t search_ms) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto& v = as_client(*conn);
    std::optional<MarketInfo> market;
    std::string cid;
    std::optional<UnifiedOrder> found;
    {
        auto hold = conn->hold(c);
        VORLO_ASSIGN_OR_RETURN(market, info(*conn, symbol));
        cid = caps::client_id_for(v.caps().client_id_style, client_id);
        auto r = v.call("fetchOrderByClientId", Json::array({cid, market->symbol}));
        if (r.ok()) {
            found = order_record(*r);
        } else {
            const bool generic_venue = v.kind() != VenueKind::Bybit && v.kind() != VenueKind::Okx;
            if (!generic_venue || !(r.error().is("OrderNotFound") || tolerated_fallback(r.error())))
                return map_err(r.error());
        }
    }
    if (!found) {
        // The open orders first: one still open now that closes during the
        // search below is then among the closed ones it reads.
        std::vector<UnifiedOrder> list;
        {
            auto hold = conn->hold(c);
            VORLO_ASSIGN_OR_RETURN(list, g_open_orders(v, *market));
        }
        // An entry this install sent is searched for back to the time it
        // went out (a little before, for the two clocks), however many
        // orders came after it, and once that was read whole only in what
        // came since; anyone else's among the latest.
        std::optional<HistoryRead> history;
        if (auto sent = tickets().entry_sent_at(cid)) {
            const std::string key = std::to_string(reinterpret_cast<uintptr_t>(conn.get())) + "|" +
                                    market->symbol + "|" + cid;
            const int64_t since =
                std::max<int64_t>({0, *sent - kEntryClockSlackMs, searched_since(key).value_or(0)});
            // On a connection of its own: a live order on this one never
            // waits behind a page of it.
            VORLO_ASSIGN_OR_RETURN(auto reader, pooled(c, true));
            VORLO_ASSIGN_OR_RETURN(history,
                                   history_since(*reader, c, *market, cid, since, search_ms));
            // Orders placed a minute before the newest one read, when ours
            // may still have been open, are read again.
            if (history && history->complete)
                searched(key, history->newest ? *history->newest - kSearchedOverlapMs : since);
        }
        if (history) {
            for (auto& o : history->orders) list.push_back(std::move(o));
        } else {
            auto hold = conn->hold(c);
            auto closed =
                v.call("fetchClosedOrders", Json::array({market->symbol, nullptr, 50, nullptr}));
            if (!closed.ok()) return map_err(closed.error());
            for (auto& o : order_records(*closed)) list.push_back(std::move(o));
        }
        for (auto& o : list)
            if (o.client_id == std::optional<std::string>(cid)) {
                found = o;
                break;
            }
        // Not in what was read before the time ran out proves nothing.
        if (!found && history && !history->complete) return E::unknown();
        if (!found) return E::rejected(-2013, "order not found by client id");
    }
    OrderState st;
    st.status = binance_status(*found);
    if (found->amount) st.origQty = base_amount(*found->amount, market->contract_size);
    st.time = found->timestamp.value_or(0);
    if (filled_order(*found)) {
        st.filled = true;
        st.orderId = id_hash(found->id.value_or(""));
        st.avgPrice = found->average ? *found->average : *found->price;
        st.executedQty = base_amount(*found->filled, market->contract_size);
    }
    return st;
}

// --- Market orders ---

ExResult<OrderFill> Unified::market_order(const Credential& c, std::string_view symbol, bool buy,
                                          std::optional<std::string> client_id, double qty,
                                          bool reduce_only) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, info(*conn, symbol));
    auto& v = as_client(*conn);
    const double contracts = contracts_for(qty, market.contract_size, market.amount_step);
    if (!(contracts > 0))
        return venue_refusal(std::string(symbol) + ": " + shortest(qty) + " is below one contract");
    Json params = Json::object();
    // Bitget's orders name their margin mode, which the client would give as
    // cross on a symbol set to isolated.
    if (v.caps().isolated == caps::IsolatedMode::PerOrder || v.kind() == VenueKind::Bitget)
        params["marginMode"] = "isolated";
    params["reduceOnly"] = reduce_only;
    if (client_id)
        params["clientOrderId"] = caps::client_id_for(v.caps().client_id_style, *client_id);
    auto created = v.call("createOrder", Json::array({market.symbol, "market", buy ? "buy" : "sell",
                                                      contracts, nullptr, params}));
    if (!created.ok()) return map_err(created.error());
    UnifiedOrder o = order_record(*created);
    if (!filled_order(o)) {
        if (!o.id) return E::unknown();
        bool got = false;
        for (int n = 0; n < 4 && !got; ++n) {
            if (n > 0) opts_.sleeper->sleep_ms(n * 300);
            auto read = v.call("fetchOrder", Json::array({*o.id, market.symbol, nullptr}));
            if (!read.ok()) continue;
            UnifiedOrder back = order_record(*read);
            if (filled_order(back)) {
                if (!back.id) back.id = o.id;
                o = std::move(back);
                got = true;
            }
        }
        if (!got) return E::unknown();
    }
    OrderFill fill;
    fill.orderId = id_hash(o.id.value_or(""));
    fill.avgPrice = o.average ? *o.average : *o.price;
    fill.executedQty = base_amount(*o.filled, market.contract_size);
    if (v.caps().stop_style == caps::StopStyle::ReduceOnlyFullSize) g_resync(v, market);
    return fill;
}

void Unified::g_resync(ClientVenue& v, const MarketInfo& market) {
    auto held = g_held(v, market);
    if (!held.ok()) return;
    auto rest = g_resting(v, market, *held, std::nullopt);
    if (!rest.ok()) return;
    const double target =
        held->size != 0 ? contracts_for(held->size, market.contract_size, market.amount_step) : 0;
    for (const auto& o : *rest) {
        // Only what its client id names under a ticket this install made, or
        // where ids are hashed (WOO X) what was seen resting under its
        // ticket: anyone else's order is left as it is, another install's
        // too. Ours keeps its owner and its ticket, as the next copy, so
        // whoever holds the ticket still finds it.
        auto own = generic::proven_own(v.caps(), o.client_id, tickets());
        if (!own) own = v.known(o.id);
        if (!own || own->copy == UINT32_MAX || same_amount(o.amount, target, market.amount_step))
            continue;
        if (held->size != 0) {
            auto placed =
                g_place(v, market, *held, o.trigger.value_or(0), own->ticket,
                        generic::next_copy(v.caps(), own->copy), o.take_profit, own->owner);
            if (!placed.ok()) {
                std::fprintf(stderr, "venue %s: a protective order was not resized (%s)\n",
                             std::string(v.caps().id).c_str(), describe(placed.error()).c_str());
                return;
            }
        }
        if (!g_cancel(v, o).ok()) {
            std::fprintf(stderr, "venue %s: a replaced protective order was not cancelled\n",
                         std::string(v.caps().id).c_str());
            return;
        }
    }
}

// --- Key permissions ---

ExResult<KeyPermissions> Unified::permissions(const Credential& c) {
    VORLO_ASSIGN_OR_RETURN(auto conn, venue(c));
    auto hold = conn->hold(c);
    auto& v = as_client(*conn);
    std::optional<KeyPermissions> k;
    auto ask = [&](std::string_view endpoint, Json params) -> ExResult<Json> {
        auto r = v.raw_request(endpoint, params);
        if (!r.ok()) return map_err(r.error());
        return *r;
    };
    switch (v.kind()) {
        case VenueKind::Bybit: {
            VORLO_ASSIGN_OR_RETURN(auto a, ask("privateGetV5UserQueryApi", Json::object()));
            return unified::bybit_perms(a);
        }
        case VenueKind::Okx: {
            VORLO_ASSIGN_OR_RETURN(auto a, ask("privateGetAccountConfig", Json::object()));
            return unified::okx_perms(a);
        }
        case VenueKind::Bitget: {
            VORLO_ASSIGN_OR_RETURN(auto a, ask("privateSpotGetV2SpotAccountInfo", Json::object()));
            k = keycheck::bitget(a);
            break;
        }
        case VenueKind::Gate: {
            VORLO_ASSIGN_OR_RETURN(auto a, ask("privateAccountGetMainKeys", Json::object()));
            k = keycheck::gate(a, c.api_key.view());
            break;
        }
        case VenueKind::Bingx: {
            VORLO_ASSIGN_OR_RETURN(auto a,
                                   ask("accountV1PrivateGetAccountApiPermissions", Json::object()));
            k = keycheck::bingx(a);
            break;
        }
        case VenueKind::Woo: {
            VORLO_ASSIGN_OR_RETURN(auto a, ask("v3PrivateGetAccountCredentials", Json::object()));
            k = keycheck::woo(a, c.api_key.view());
            break;
        }
        case VenueKind::Deribit: {
            uint64_t n = 0;
            opts_.random->fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&n), sizeof n));
            auto pairs =
                keycheck::deribit_auth_params(c.api_key.view(), c.api_secret.view(),
                                              now_ms(*opts_.clock), keycheck::nonce_text(n));
            Json p = Json::object();
            for (auto& [name, value] : pairs) p[name] = value;
            VORLO_ASSIGN_OR_RETURN(auto a, ask("publicGetAuth", p));
            k = keycheck::deribit(a);
            break;
        }
    }
    if (!k) return venue_refusal("key permissions unreadable");
    return *k;
}

std::variant<KeyPermissions, VenueKeyError> Unified::key_permissions(const Credential& c) {
    auto r = permissions(c);
    if (r.ok()) return *r;
    const E& e = r.error();
    VenueKeyError out;
    out.invalid_credentials = e.is(E::Kind::InvalidCredentials);
    out.detail = e.code != 0 ? std::to_string(e.code) + ": " + e.msg : e.msg;
    return out;
}

}  // namespace vorlo::exchange
