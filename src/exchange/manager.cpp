#include "exchange/manager.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <set>

#include "exchange/providers/binance_auth.h"
#include "exchange/providers/binance_income.h"
#include "exchange/providers/binance_num.h"
#include "exchange/providers/binance_requests.h"
#include "exchange/providers/binance_symbols.h"
#include "exchange/venue/caps.h"
#include "exchange/venue/client.h"
#include "exchange/venue/unified.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace vorlo::exchange {

namespace {

using binance::BinanceSigner;
using Params = std::vector<std::pair<std::string, std::string>>;

BinanceSigner signer_of(const Credential& c) {
    return c.key_type == vault::KeyType::Ed25519 ? BinanceSigner::ed25519(c.api_secret.view())
                                                 : BinanceSigner::hmac(c.api_secret.view());
}

// Symbols reach a request or an error text only when they are plain
// exchange symbols.
ExStatus check_symbol(std::string_view symbol) {
    if (!binance::valid_symbol(symbol)) return refusal("binanceSymbolInvalid");
    return {};
}

// A quantity or price the exchange will read as it was meant: finite and
// still above 0 in the 8-place form the requests carry.
bool sendable(double x) {
    return std::isfinite(x) && x > 0 && binance::format_decimal(x) != "0";
}

BinanceKeyCheckError builder_error(const std::string& code) {
    return refusal(code);
}

BinanceKeyCheckError no_venues() {
    return refusal("unified-client venues unavailable");
}

int64_t whole_seconds(int64_t from_ms, int64_t to_ms) {
    return to_ms > from_ms ? (to_ms - from_ms) / 1000 : 0;
}

uint32_t elapsed_ms(int64_t from_ms, int64_t to_ms) {
    int64_t d = to_ms > from_ms ? to_ms - from_ms : 0;
    return d > static_cast<int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(d);
}

OrderFill combine(const std::vector<OrderFill>& fills) {
    double qty = 0, notional = 0;
    for (const auto& f : fills) {
        qty += f.executedQty;
        notional += f.avgPrice * f.executedQty;
    }
    if (!(qty > 0)) return fills.front();
    return OrderFill{fills.back().orderId, notional / qty, qty};
}

}  // namespace

ExchangeManager::ExchangeManager(ExchangeOptions options)
    : clock_(options.clock ? *options.clock : system_clock()),
      sleeper_(options.sleeper ? *options.sleeper : system_sleeper()),
      runtime_(options.runtime),
      venues_(options.venues),
      venue_host_bases_(std::move(options.venue_host_bases)),
      bulk_prices_(options.bulk_prices) {
    if (options.transport) {
        client_ = options.transport;
    } else {
        own_client_ = std::make_unique<http::Client>(
            http::ClientOptions{.total_timeout = std::chrono::seconds(8)});
        client_ = own_client_.get();
    }
    binance::BinanceBases bases = binance::BinanceBases::for_futures(options.futures_base);
    bases.spot = options.spot_base;
    binance_ = std::make_unique<binance::BinanceHttp>(
        *client_, std::move(bases), clock_,
        options.binance_state ? *options.binance_state : binance::BinanceState::process(),
        options.rules ? *options.rules : binance::rules_cache());
}

ExchangeManager::~ExchangeManager() = default;

http::Transport& ExchangeManager::client() const {
    return *client_;
}

uint64_t ExchangeManager::now_ms() const {
    return binance_->now_ms();
}

void ExchangeManager::wait_ms(int64_t ms) const {
    sleeper_.sleep_ms(ms);
}

UnifiedVenues* ExchangeManager::unified() const {
    return venues_;
}

ExResult<std::string> ExchangeManager::bn_signed(const Credential& c, std::string_view method,
                                                 std::string_view path, std::string query) const {
    return binance_->signed_request(signer_of(c), method, path, query, c.api_key.view());
}

// --- Public status and symbol lists ---

std::optional<ExchangeStatus> ExchangeManager::cached(const std::string& key) const {
    std::lock_guard lk(status_mu_);
    auto it = status_cache_.find(key);
    if (it == status_cache_.end()) return std::nullopt;
    if (whole_seconds(it->second.second, clock_.mono_ms()) > kStatusFreshSeconds)
        return std::nullopt;
    return it->second.first;
}

// A venue host a loopback fake answers gives its price there; every other
// price follows the futures base in force.
std::string ExchangeManager::price_base(const binance::MarketSpec& market) const {
    return loopback_base(market.url, venue_host_bases_).value_or(binance_->bases().futures);
}

const binance::MarketSpec* ExchangeManager::status_futures(const binance::ExchangeSpec& row) const {
    const binance::MarketSpec* futures = row.futures ? &*row.futures : nullptr;
    // In sandbox mode a unified-client venue's orders go to its test
    // environment, so sizing and the price guard read that price too.
    if (futures && row.test_futures && is_unified_venue(row.id) && sandbox_from_env())
        futures = &*row.test_futures;
    return futures;
}

const binance::MarketSpec* ExchangeManager::status_spot(const binance::ExchangeSpec& row) const {
    const binance::MarketSpec* spot = row.spot ? &*row.spot : nullptr;
    // In sandbox mode every price of a unified-client venue is its test
    // environment's, the spot price too.
    if (spot && row.test_spot && is_unified_venue(row.id) && sandbox_from_env())
        spot = &*row.test_spot;
    return spot;
}

namespace {

// Health and latency: the spot market's where the row has one, else the
// futures market's.
void settle_health(const binance::ExchangeSpec& row, ExchangeStatus& s, uint32_t spot_ms,
                   uint32_t total_ms) {
    if (row.spot) {
        s.latencyMs = spot_ms;
        s.healthy = s.spotPrice.has_value();
    } else {
        s.latencyMs = total_ms;
        s.healthy = row.futures && s.futuresPrice.has_value();
    }
}

}  // namespace

ExchangeStatus ExchangeManager::compute_status(std::string_view exchange_id,
                                               std::string_view symbol) const {
    const auto* row = binance::find(exchange_id);
    if (!row) return ExchangeStatus{};
    ExchangeStatus s;
    // Each market's price is asked on its own, both side by side; a
    // latency is that of its own request.
    uint32_t spot_ms = 0, futures_ms = 0;
    std::vector<std::function<void()>> jobs;
    // Binance's spot price comes from the spot base in force (a local fake
    // in tests), never from a production host the options replaced.
    if (const auto* spot = status_spot(*row))
        jobs.emplace_back([&, spot] {
            const int64_t start = clock_.mono_ms();
            s.spotPrice = binance::fetch_price(*client_, symbol, *spot, price_base(*spot),
                                               binance_->bases().spot);
            spot_ms = elapsed_ms(start, clock_.mono_ms());
        });
    if (const auto* futures = status_futures(*row))
        jobs.emplace_back([&, futures] {
            const int64_t start = clock_.mono_ms();
            s.futuresPrice = binance::fetch_price(*client_, symbol, *futures, price_base(*futures));
            futures_ms = elapsed_ms(start, clock_.mono_ms());
        });
    side_by_side(jobs);
    settle_health(*row, s, spot_ms, futures_ms);
    return s;
}

void ExchangeManager::prefetch_status(std::string_view exchange_id,
                                      const std::vector<std::string>& symbols) {
    if (!bulk_prices_) return;
    const auto* row = binance::find(exchange_id);
    if (!row) return;
    const binance::MarketSpec* spot_market = status_spot(*row);
    const binance::MarketSpec* futures = status_futures(*row);
    // Every market the status reads must answer all its prices at once.
    if ((spot_market && !spot_market->all) || (futures && !futures->all) ||
        (!spot_market && !futures))
        return;
    std::vector<std::string> stale;
    std::set<std::string_view> seen;
    for (const auto& symbol : symbols) {
        if (!seen.insert(symbol).second) continue;
        if (!cached(std::string(exchange_id) + ":" + symbol)) stale.push_back(symbol);
    }
    if (stale.size() < 2) return;

    const int64_t wall = clock_.now_ms();
    const int64_t start = clock_.mono_ms();
    std::optional<binance::PriceList> spot, perp;
    if (spot_market) {
        spot = binance::fetch_all_prices(*client_, stale, *spot_market, price_base(*spot_market),
                                         binance_->bases().spot, wall);
        if (!spot) return;
    }
    const uint32_t t1 = elapsed_ms(start, clock_.mono_ms());
    if (futures) {
        perp = binance::fetch_all_prices(*client_, stale, *futures, price_base(*futures),
                                         binance_->bases().spot, wall);
        if (!perp) return;
    }
    const uint32_t total = elapsed_ms(start, clock_.mono_ms());
    const int64_t at = clock_.mono_ms();
    std::lock_guard lk(status_mu_);
    for (const auto& symbol : stale) {
        ExchangeStatus s;
        if (spot) s.spotPrice = spot->at(symbol);
        if (perp) s.futuresPrice = perp->at(symbol);
        settle_health(*row, s, t1, total);
        status_cache_[std::string(exchange_id) + ":" + symbol] = {s, at};
    }
}

ExchangeStatus ExchangeManager::status(std::string_view exchange_id, std::string_view symbol) {
    std::string key = std::string(exchange_id) + ":" + std::string(symbol);
    if (auto hit = cached(key)) return *hit;
    ExchangeStatus s = compute_status(exchange_id, symbol);
    std::lock_guard lk(status_mu_);
    status_cache_[key] = {s, clock_.mono_ms()};
    return s;
}

void ExchangeManager::side_by_side(const std::vector<std::function<void()>>& jobs) const {
    // Each job runs once: on the pool when a worker takes it first, else
    // here, so the caller never waits on a job nobody runs.
    struct Job {
        std::atomic<bool> taken{false};
        std::promise<void> done;
    };
    std::vector<std::shared_ptr<Job>> state;
    for (size_t i = 0; i < jobs.size(); ++i) state.push_back(std::make_shared<Job>());
    if (runtime_ && jobs.size() > 1) {
        // The first is the caller's own; the others are offered to the pool.
        for (size_t i = 1; i < jobs.size(); ++i)
            runtime_->post([job = state[i], &run = jobs[i]] {
                if (job->taken.exchange(true)) return;
                run();
                job->done.set_value();
            });
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!state[i]->taken.exchange(true)) {
            jobs[i]();
            state[i]->done.set_value();
        }
    }
    for (auto& job : state) job->done.get_future().wait();
}

std::vector<std::pair<ExchangeInfo, ExchangeStatus>> ExchangeManager::all_status(
    std::string_view symbol) {
    const auto& table = binance::exchange_table();
    std::vector<std::pair<ExchangeInfo, ExchangeStatus>> out(table.size());
    std::string sym(symbol);
    std::vector<std::function<void()>> jobs;
    for (size_t i = 0; i < table.size(); ++i)
        jobs.emplace_back([this, &out, &table, &sym, i] {
            out[i] = {info(table[i]), status(table[i].id, sym)};
        });
    side_by_side(jobs);
    return out;
}

namespace {
constexpr const char* kFuturesListKey = "binance:futures";
}  // namespace

std::optional<std::vector<std::string>> ExchangeManager::cached_symbols(
    const std::string& key) const {
    std::lock_guard lk(symbols_mu_);
    auto it = symbol_cache_.find(key);
    if (it == symbol_cache_.end() ||
        whole_seconds(it->second.second, clock_.mono_ms()) > kSymbolsFreshSeconds)
        return std::nullopt;
    return it->second.first;
}

std::vector<std::string> ExchangeManager::symbols(std::string_view exchange_id, bool futures) {
    if (exchange_id != "binance") return {};
    std::string key = std::string("binance:") + (futures ? "futures" : "spot");
    if (auto hit = cached_symbols(key)) return std::move(*hit);
    if (futures) {
        read_futures_info();
        return cached_symbols(key).value_or(std::vector<std::string>{});
    }
    auto list = binance::fetch_binance_usdt_symbols(*binance_, futures);
    if (!list || list->empty()) return {};
    std::lock_guard lk(symbols_mu_);
    symbol_cache_[key] = {*list, clock_.mono_ms()};
    return std::move(*list);
}

std::shared_future<void> ExchangeManager::futures_info_running() const {
    std::lock_guard lk(info_mu_);
    return info_read_;
}

void ExchangeManager::read_futures_info() {
    std::promise<void> mine;
    std::shared_future<void> running;
    {
        std::lock_guard lk(info_mu_);
        if (info_read_.valid())
            running = info_read_;
        else
            info_read_ = mine.get_future().share();
    }
    if (running.valid()) return running.wait();
    // Whatever the read comes to, those waiting for it are let go.
    struct LetGo {
        ExchangeManager& m;
        std::promise<void>& done;
        ~LetGo() {
            {
                std::lock_guard lk(m.info_mu_);
                m.info_read_ = {};
            }
            done.set_value();
        }
    } let_go{*this, mine};
    auto body = binance::fetch_exchange_info(*binance_, true);
    if (!body) return;
    if (auto list = binance::parse_usdt_symbols(*body, true); list && !list->empty()) {
        std::lock_guard lk(symbols_mu_);
        symbol_cache_[kFuturesListKey] = {std::move(*list), clock_.mono_ms()};
    }
    // The same answer a rules read would bring; one without any usable
    // entry tells nothing of a symbol, so the rules read still may.
    if (auto rules = binance::parse_all_rules(*body); rules && !rules->empty())
        binance_->rules().store(binance_->bases().futures, std::move(*rules));
}

std::vector<std::string> ExchangeManager::symbols_reading_ahead(std::string_view exchange_id,
                                                                std::string_view symbol) {
    std::vector<std::string> list;
    std::vector<std::function<void()>> jobs;
    jobs.emplace_back([&] { list = symbols(exchange_id, true); });
    // Only plain exchange symbols reach a request.
    if (binance::valid_symbol(symbol)) {
        if (exchange_id == "binance" && cached_symbols(kFuturesListKey) &&
            binance_->rules().cached(binance_->bases().futures, symbol).state ==
                binance::RulesLookup::State::Miss)
            jobs.emplace_back([this, symbol] { (void)bn_symbol_rules(symbol); });
        if (!cached(std::string(exchange_id) + ":" + std::string(symbol)))
            jobs.emplace_back([this, exchange_id, symbol] { (void)status(exchange_id, symbol); });
    }
    side_by_side(jobs);
    return list;
}

void ExchangeManager::load_markets(const std::vector<Credential>& keys) {
    std::vector<std::function<void()>> jobs;
    if (!binance_->state().clock_synced.load())
        jobs.emplace_back([this] { binance_->sync_clock(); });
    if (!cached_symbols(kFuturesListKey) || !binance_->rules().fresh(binance_->bases().futures))
        jobs.emplace_back([this] { read_futures_info(); });
    if (unified())
        for (const auto& c : keys)
            if (is_unified_venue(c.exchange_id))
                jobs.emplace_back([this, &c] { (void)unified()->load_markets(c); });
    side_by_side(jobs);
}

ExchangeInfo ExchangeManager::info(const binance::ExchangeSpec& spec) {
    ExchangeInfo i;
    i.id = spec.id;
    i.name = spec.name;
    i.supportsFutures = spec.futures.has_value();
    i.supportsSpot = spec.spot.has_value();
    if (auto v = caps::view_of(spec.id, {"binance"})) i.venue = caps::to_json(*v);
    return i;
}

std::vector<ExchangeInfo> ExchangeManager::list() const {
    std::vector<ExchangeInfo> out;
    for (const auto& row : binance::exchange_table()) out.push_back(info(row));
    return out;
}

// --- Account side ---

ExResult<SymbolRules> ExchangeManager::symbol_rules(const Credential& c, std::string_view symbol) {
    if (c.exchange_id == "binance") return bn_symbol_rules(symbol);
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->symbol_rules(c, symbol);
}

ExResult<SymbolRules> ExchangeManager::public_symbol_rules(std::string_view exchange_id,
                                                           std::string_view symbol) {
    if (exchange_id != "binance") return unsupported();
    return bn_symbol_rules(symbol);
}

ExResult<SymbolRules> ExchangeManager::bn_symbol_rules(std::string_view symbol) {
    VORLO_TRY(check_symbol(symbol));
    const std::string& base = binance_->bases().futures;
    auto none = [&] { return refusal("no trading rules for " + std::string(symbol)); };
    auto hit = binance_->rules().cached(base, symbol);
    // A full read running now brings every symbol's rules: they are waited
    // for, not read a second time.
    if (hit.state == binance::RulesLookup::State::Miss) {
        if (auto running = futures_info_running(); running.valid()) {
            running.wait();
            hit = binance_->rules().cached(base, symbol);
        }
    }
    if (hit.state == binance::RulesLookup::State::Found) return hit.rules;
    if (hit.state == binance::RulesLookup::State::KnownAbsent) return none();
    VORLO_ASSIGN_OR_RETURN(
        auto body, binance_->public_get("/fapi/v1/exchangeInfo?symbol=" + std::string(symbol)));
    auto map = binance::parse_all_rules(body);
    if (!map) return none();
    auto it = map->find(std::string(symbol));
    std::optional<SymbolRules> found;
    if (it != map->end()) found = it->second;
    binance_->rules().store(base, std::move(*map));
    if (!found) return none();
    return *found;
}

ExResult<bool> ExchangeManager::hedge_mode(const Credential& c) {
    if (c.exchange_id == "binance") {
        VORLO_ASSIGN_OR_RETURN(auto body, bn_signed(c, "GET", "/fapi/v1/positionSide/dual",
                                                    "timestamp=" + std::to_string(now_ms())));
        auto dual = binance::parse_dual_side(body);
        if (!dual) return BinanceKeyCheckError::network_unavailable();
        return *dual;
    }
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->hedge_mode(c);
}

ExStatus ExchangeManager::set_isolated(const Credential& c, std::string_view symbol) {
    if (c.exchange_id == "binance") {
        VORLO_TRY(check_symbol(symbol));
        auto r = bn_signed(c, "POST", "/fapi/v1/marginType",
                           http::query_string(Params{{"symbol", std::string(symbol)},
                                                     {"marginType", "ISOLATED"},
                                                     {"timestamp", std::to_string(now_ms())}}));
        if (r.ok() || is_rejected(r.error(), -4046)) return {};
        return r.error();
    }
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->set_isolated(c, symbol);
}

ExStatus ExchangeManager::post_leverage(const Credential& c, std::string_view symbol,
                                        uint8_t leverage) {
    if (c.exchange_id != "binance") return unsupported();
    VORLO_TRY(check_symbol(symbol));
    auto r = bn_signed(c, "POST", "/fapi/v1/leverage",
                       http::query_string(Params{{"symbol", std::string(symbol)},
                                                 {"leverage", std::to_string(leverage)},
                                                 {"timestamp", std::to_string(now_ms())}}));
    if (!r) return r.error();
    return {};
}

ExStatus ExchangeManager::set_leverage(const Credential& c, std::string_view symbol,
                                       uint8_t leverage) {
    if (c.exchange_id == "binance") {
        auto first = post_leverage(c, symbol, leverage);
        if (first.ok() || !is_rejected(first.error(), -1000)) return first;
        wait_ms(400);
        return post_leverage(c, symbol, leverage);
    }
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->set_leverage(c, symbol, leverage);
}

ExchangeManager::EntryReads ExchangeManager::entry_reads(const Credential& c,
                                                         std::string_view symbol,
                                                         std::string_view client_id) {
    std::optional<ExResult<bool>> hedge;
    std::optional<ExResult<FuturesAccount>> account;
    std::optional<ExResult<uint64_t>> plain, conditional;
    std::optional<ExResult<SymbolRules>> rules;
    // A unified-client venue's read of the position mode is the symbol's,
    // and may show its margin mode and leverage too.
    std::optional<ExResult<UnifiedVenues::EntryMode>> mode;
    std::vector<std::function<void()>> jobs;
    if (is_unified_venue(c.exchange_id) && unified())
        jobs.emplace_back([&] { mode = unified()->entry_mode(c, symbol); });
    else
        jobs.emplace_back([&] { hedge = hedge_mode(c); });
    jobs.emplace_back([&] { account = futures_account(c); });
    const bool binance_path = c.exchange_id == "binance";
    if (binance_path) {
        jobs.emplace_back([&] { plain = bn_open_count_at(c, symbol, "/fapi/v1/openOrders"); });
        jobs.emplace_back(
            [&] { conditional = bn_open_count_at(c, symbol, "/fapi/v1/openAlgoOrders"); });
    } else {
        jobs.emplace_back([&] { plain = open_order_count(c, symbol); });
    }
    jobs.emplace_back([&] { rules = symbol_rules(c, symbol); });
    std::optional<ExResult<OrderState>> sent_before;
    if (!client_id.empty())
        jobs.emplace_back([&] { sent_before = order_by_client_id(c, symbol, client_id); });
    side_by_side(jobs);
    if (mode) {
        if (!mode->ok()) {
            hedge = mode->error();
        } else {
            hedge = (*mode)->hedged;
            if ((*mode)->setting && account->ok())
                (*account)->settings.push_back(*(*mode)->setting);
        }
    }
    // Binance's count is the two lists' sum; the plain list's failure first,
    // as one read after the other would give it.
    ExResult<uint64_t> orders = std::move(*plain);
    if (orders.ok() && conditional) {
        if (conditional->ok())
            orders = *orders + **conditional;
        else
            orders = std::move(*conditional);
    }
    return EntryReads{std::move(*hedge), std::move(*account), std::move(orders), std::move(*rules),
                      std::move(sent_before)};
}

ExResult<FuturesAccount> ExchangeManager::futures_account(const Credential& c) {
    if (c.exchange_id == "binance")
        return binance::fetch_binance_futures_account(*binance_, c.api_key.view(), signer_of(c));
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->futures_account(c);
}

// --- Market entries and reduce-only closes ---

void ExchangeManager::own_order(std::string_view symbol, std::string_view response_body) {
    auto id = binance::parse_order_ack(response_body);
    if (!id || *id <= 0) return;
    // With the client id it went out under: a second install's order under
    // that id is not this one.
    own_orders_.record(OwnKind::Order, symbol, *id, now_ms(),
                       binance::parse_client_order_id(response_body));
}

ExResult<OrderFill> ExchangeManager::fill_or_read_back(const Credential& c, std::string_view symbol,
                                                       std::string_view body) {
    if (auto fill = binance::parse_order_fill(body)) return *fill;
    auto id = binance::parse_order_ack(body);
    if (!id) return BinanceKeyCheckError::unknown();
    if (!check_symbol(symbol)) return BinanceKeyCheckError::unknown();
    for (int n = 1; n <= 3; ++n) {
        if (n > 1) wait_ms((n - 1) * 250);
        auto r = bn_signed(c, "GET", "/fapi/v1/order",
                           http::query_string(Params{{"symbol", std::string(symbol)},
                                                     {"orderId", std::to_string(*id)},
                                                     {"timestamp", std::to_string(now_ms())}}));
        if (!r) continue;
        auto st = binance::parse_order_state(*r);
        if (st && st->executedQty > 0 && st->avgPrice > 0)
            return OrderFill{st->orderId, st->avgPrice, st->executedQty};
    }
    return BinanceKeyCheckError::unknown();
}

ExResult<OrderFill> ExchangeManager::open_market(const Credential& c, std::string_view symbol,
                                                 bool is_long, double qty,
                                                 std::string_view client_id) {
    const bool binance = c.exchange_id == "binance";
    if (!binance && !is_unified_venue(c.exchange_id)) return unsupported();
    if (!binance && !unified()) return no_venues();
    if (binance && !sendable(qty)) return refusal("invalid order quantity");
    // An entry is known as this install's before it can fill anywhere (the
    // mirrors' orders are kept with their fills); one that surely never went
    // out is not.
    const bool entry = client_id.starts_with(kEntryClientPrefix);
    const std::string held = venue_order_client_id(c.exchange_id, client_id);
    if (entry) tickets().record_entry(held, clock_.now_ms());
    auto sent =
        binance ? bn_open_market(c, symbol, is_long, qty, client_id)
                : unified()->market_order(c, symbol, is_long, std::string(client_id), qty, false);
    if (!sent && !client_id.empty() && is_duplicate_client_id(sent.error()))
        sent = sent_under(c, symbol, client_id, qty, sent.error());
    if (entry && !sent && !sent.error().is(ErrKind::Unknown)) tickets().forget_entry(held);
    return sent;
}

namespace {
// Between this install's clock and a venue's stamp of an order it made.
constexpr int64_t kSentClockSlackMs = 300'000;
}  // namespace

std::optional<bool> ExchangeManager::entry_sent_here(const Credential& c, std::string_view symbol,
                                                     std::string_view client_id, double qty,
                                                     const OrderState& found) {
    const auto sent = tickets().entry_sent_at(venue_order_client_id(c.exchange_id, client_id));
    if (!sent || !found.origQty || found.time <= 0) return std::nullopt;
    // Binance stamps by its clock, which this one knows.
    const int64_t offset =
        c.exchange_id == "binance" ? static_cast<int64_t>(now_ms()) - clock_.now_ms() : 0;
    if (found.time < *sent + offset - kSentClockSlackMs) return false;
    // What went out: on a unified-client venue the quantity down to a whole
    // number of its steps.
    double room = std::max(qty, 1.0) * 1e-9;
    if (c.exchange_id != "binance")
        if (auto rules = unified()->symbol_rules(c, symbol); rules && rules->step_size > 0)
            room = std::max(room, rules->step_size * (1 + 1e-6));
    return *found.origQty <= qty + std::max(qty, 1.0) * 1e-9 && *found.origQty >= qty - room;
}

ExResult<OrderFill> ExchangeManager::sent_under(const Credential& c, std::string_view symbol,
                                                std::string_view client_id, double qty,
                                                BinanceKeyCheckError duplicate) {
    // The venue holds an order under the id: a copy of this request that got
    // there first, whose answer never came, is this one's outcome. An entry's
    // id may name someone else's order too (an earlier version wrote the same
    // id for every install; an older order of another client's): it is this
    // entry only when it is what this install sent, of the quantity sent and
    // made after its first send. Another's means this one never went in.
    auto found = order_by_client_id(c, symbol, client_id);
    if (!found) return BinanceKeyCheckError::unknown();
    if (client_id.starts_with(kEntryClientPrefix)) {
        const auto here = entry_sent_here(c, symbol, client_id, qty, *found);
        if (!here) return BinanceKeyCheckError::unknown();
        if (!*here) return duplicate;
    }
    if (found->filled) {
        if (c.exchange_id == "binance" && found->orderId > 0)
            own_orders_.record(OwnKind::Order, symbol, found->orderId, now_ms());
        return OrderFill{found->orderId, found->avgPrice, found->executedQty};
    }
    // Ended without a fill: nothing under the id will fill, and the refusal stands.
    if (found->status == "CANCELED" || found->status == "EXPIRED" || found->status == "REJECTED")
        return duplicate;
    return BinanceKeyCheckError::unknown();
}

ExResult<OrderFill> ExchangeManager::bn_open_market(const Credential& c, std::string_view symbol,
                                                    bool is_long, double qty,
                                                    std::string_view client_id) {
    auto q = binance::market_open_query(symbol, is_long, client_id, qty, now_ms());
    if (!q) return builder_error(q.error());
    VORLO_ASSIGN_OR_RETURN(auto body, bn_signed(c, "POST", "/fapi/v1/order", *q));
    own_order(symbol, body);
    return fill_or_read_back(c, symbol, body);
}

ExResult<OrderFill> ExchangeManager::bn_reduce_market(const Credential& c, std::string_view symbol,
                                                      bool is_long, double qty) {
    if (!sendable(qty)) return refusal("invalid order quantity");
    auto q = binance::reduce_market_query(symbol, is_long, qty, now_ms());
    if (!q) return builder_error(q.error());
    VORLO_ASSIGN_OR_RETURN(auto body, bn_signed(c, "POST", "/fapi/v1/order", *q));
    own_order(symbol, body);
    return fill_or_read_back(c, symbol, body);
}

ExResult<OrderFill> ExchangeManager::reduce_market(const Credential& c, std::string_view symbol,
                                                   bool is_long, double qty) {
    if (c.exchange_id == "binance") return bn_reduce_market(c, symbol, is_long, qty);
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->reduce_market(c, symbol, is_long, qty);
}

ExResult<OrderFill> ExchangeManager::reduce_market_all(const Credential& c, std::string_view symbol,
                                                       bool is_long, double qty) {
    bool binance_path = c.exchange_id == "binance";
    if (!binance_path && !is_unified_venue(c.exchange_id)) return unsupported();
    if (!binance_path && !unified()) return no_venues();
    auto rules = binance_path ? bn_symbol_rules(symbol) : unified()->symbol_rules(c, symbol);
    std::vector<double> parts =
        rules ? binance::close_parts(qty, rules->market_max_qty, rules->step_size, rules->min_qty)
              : std::vector<double>{qty};
    double total = 0, notional = 0;
    int64_t last_id = 0;
    for (double part : parts) {
        auto fill = binance_path ? bn_reduce_market(c, symbol, is_long, part)
                                 : unified()->reduce_market(c, symbol, is_long, part);
        // Parts already filled make the outcome one to reconcile, not the
        // failure of the whole close.
        if (!fill) return total > 0 ? BinanceKeyCheckError::unknown() : fill.error();
        total += fill->executedQty;
        notional += fill->avgPrice * fill->executedQty;
        last_id = fill->orderId;
    }
    if (!(total > 0)) return BinanceKeyCheckError::unknown();
    return OrderFill{last_id, notional / total, total};
}

// --- Protective and conditional orders ---

int64_t ExchangeManager::new_ticket(bool take_profit) const {
    // A millisecond of its own for every placement of this process, so no
    // two orders share a client id.
    int64_t ms = clock_.now_ms();
    int64_t last = last_ticket_ms_.load();
    while (true) {
        const int64_t next = std::max(ms, last + 1);
        if (last_ticket_ms_.compare_exchange_weak(last, next)) {
            ms = next;
            break;
        }
    }
    return protective_ticket(ms, take_profit);
}

ExResult<ProtectivePlacement> ExchangeManager::bn_place_protective(const Credential& c,
                                                                   std::string_view symbol,
                                                                   double trigger, bool is_long,
                                                                   bool take_profit, int64_t ticket,
                                                                   std::string_view owner) {
    const std::string client_id = protective_client_id(ticket, owner, tickets().part());
    auto q = binance::protective_query(symbol, is_long, take_profit, trigger, now_ms(), client_id);
    if (!q) return builder_error(q.error());
    VORLO_ASSIGN_OR_RETURN(auto body, bn_signed(c, "POST", "/fapi/v1/algoOrder", *q));
    auto raw = binance::read_raw_algo(body);
    // Without a positive id nothing confirmed rests on the exchange.
    if (!raw || raw->algoId <= 0) return BinanceKeyCheckError::unknown();
    own_orders_.record(OwnKind::Algo, symbol, raw->algoId, now_ms());
    return ProtectivePlacement{raw->algoId, binance::parse_algo_trigger(body)};
}

ExResult<ProtectivePlacement> ExchangeManager::place_protective(
    const Credential& c, std::string_view symbol, double trigger, bool is_long, bool take_profit,
    std::optional<int64_t> ticket, std::string_view owner) {
    const bool binance = c.exchange_id == "binance";
    if (!binance && !is_unified_venue(c.exchange_id)) return unsupported();
    if (!binance && !unified()) return no_venues();
    if (!sendable(trigger)) return refusal("invalid trigger price");
    const int64_t t = ticket ? *ticket : new_ticket(take_profit);
    // Known as this install's before it can rest anywhere.
    tickets().record(owner, t);
    auto send = [&](int64_t under) {
        return binance ? bn_place_protective(c, symbol, trigger, is_long, take_profit, under, owner)
                       : unified()->place_protective(c, symbol, trigger, is_long, take_profit,
                                                     under, owner);
    };
    auto placed = send(t);
    if (placed || !is_duplicate_client_id(placed.error())) return placed;
    bool none_rests = false;
    auto under = placed_under(c, symbol, t, owner, &none_rests);
    if (under || !none_rests) return under;
    // The answer named an order that is not there: nothing went in under the
    // ticket, and it goes again at once under a fresh one.
    const int64_t again = new_ticket(take_profit);
    tickets().record(owner, again);
    placed = send(again);
    if (placed || !is_duplicate_client_id(placed.error())) return placed;
    return placed_under(c, symbol, again, owner);
}

ExResult<ProtectivePlacement> ExchangeManager::placed_under(const Credential& c,
                                                            std::string_view symbol, int64_t ticket,
                                                            std::string_view owner,
                                                            bool* none_rests) {
    // An order rests (or rested) under the ticket already: a copy of this
    // placement whose answer never came.
    auto found = protective_by_ticket(c, symbol, ticket, owner);
    if (found && found->status == "NEW") return ProtectivePlacement{found->id, found->trigger};
    // Never there, or ended without being carried out: the answer was wrong.
    if (none_rests)
        *none_rests = found ? (found->status == "CANCELED" || found->status == "CANCELLED" ||
                               found->status == "EXPIRED" || found->status == "REJECTED")
                            : is_rejected(found.error(), -2013);
    return BinanceKeyCheckError::unknown();
}

ExResult<ProtectivePlacement> ExchangeManager::place_quantity_stop(const Credential& c,
                                                                   std::string_view symbol,
                                                                   bool is_long, double qty,
                                                                   double trigger, int64_t ticket) {
    if (c.exchange_id != "binance") return unsupported();
    auto q =
        binance::reduce_stop_query(symbol, is_long, qty, trigger, now_ms(),
                                   protective_client_id(ticket, kSignalOwner, tickets().part()));
    if (!q) return builder_error(q.error());
    tickets().record(kSignalOwner, ticket);
    auto sent = bn_signed(c, "POST", "/fapi/v1/algoOrder", *q);
    if (!sent && is_duplicate_client_id(sent.error()))
        return placed_under(c, symbol, ticket, kSignalOwner);
    VORLO_ASSIGN_OR_RETURN(auto body, std::move(sent));
    auto raw = binance::read_raw_algo(body);
    if (!raw) return refusal("unreadable stop answer");
    if (raw->algoId >= 1) own_orders_.record(OwnKind::Algo, symbol, raw->algoId, now_ms());
    return ProtectivePlacement{raw->algoId, binance::parse_algo_trigger(body)};
}

ExResult<FoundProtective> ExchangeManager::protective_by_ticket(const Credential& c,
                                                                std::string_view symbol,
                                                                int64_t ticket,
                                                                std::string_view owner) {
    const bool take_profit = ticket % 10 == 1;
    if (c.exchange_id == "binance") {
        // Under the id written now, else under one an earlier version (or an
        // earlier part of this install's) wrote; the decimal form never
        // went to Binance for a ticket of today.
        std::vector<std::string> ids;
        for (IdPart p : tickets().parts()) ids.push_back(protective_client_id(ticket, owner, p));
        ids.push_back(protective_client_id(ticket, owner, kNoPart));
        // As for a status read, -2013 is asked again after 300 ms and 600 ms:
        // a conditional order just placed may not be found at once.
        ExResult<std::string> got = BinanceKeyCheckError::unknown();
        std::string found_as;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (attempt > 0) wait_ms(attempt * 300);
            for (const std::string& id : ids) {
                found_as = id;
                got =
                    bn_signed(c, "GET", "/fapi/v1/algoOrder",
                              http::query_string(Params{{"clientAlgoId", id},
                                                        {"timestamp", std::to_string(now_ms())}}));
                if (got || !is_rejected(got.error(), -2013)) break;
            }
            if (got || !is_rejected(got.error(), -2013)) break;
        }
        if (!got) return got.error();
        const std::string& body = *got;
        auto raw = binance::read_raw_algo(body);
        if (!raw || raw->algoId <= 0 || !raw->algoStatus) return BinanceKeyCheckError::unknown();
        // Found again, it is the system's own like any it placed: its fill
        // must not look foreign.
        own_orders_.record(OwnKind::Algo, symbol, raw->algoId, now_ms());
        FoundProtective out{raw->algoId, take_profit, *raw->algoStatus,
                            binance::parse_algo_trigger(body)};
        out.client_id = found_as;
        return out;
    }
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    VORLO_ASSIGN_OR_RETURN(auto st, unified()->algo_status(c, symbol, ticket, owner));
    FoundProtective out{ticket, take_profit, st.status, st.trigger};
    out.client_id =
        venue_order_client_id(c.exchange_id, protective_client_id(ticket, owner, tickets().part()));
    return out;
}

namespace {

bool same_trigger(std::optional<double> resting, double wanted, double tick) {
    if (!resting) return false;
    const double tol = tick > 0 ? tick / 2 : std::fabs(wanted) * 0.000000001;
    return std::fabs(*resting - wanted) <= tol;
}

std::optional<double> positive(std::optional<double> v) {
    if (v && std::isfinite(*v) && *v > 0) return v;
    return std::nullopt;
}

std::optional<double> number_of(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        char* end = nullptr;
        const double d = c_strtod(s.c_str(), &end);
        if (!s.empty() && end && *end == '\0' && std::isfinite(d)) return d;
    }
    return std::nullopt;
}

// A stop (false) or take-profit (true) by its order type; none for any
// other conditional order.
std::optional<bool> protective_kind(const OpenOrder& o) {
    if (o.orderType.find("TAKE_PROFIT") != std::string::npos) return true;
    if (o.orderType.find("STOP") != std::string::npos) return false;
    return std::nullopt;
}

}  // namespace

bool ExchangeManager::bn_row_own(const OpenOrder& o, std::string_view owner,
                                 const std::vector<int64_t>& known,
                                 std::span<const int64_t> saved) {
    // Saved ids are Binance's own order ids here, never tickets.
    const auto made = o.clientId ? tickets().own(*o.clientId, false) : std::nullopt;
    const bool named = made && made->owner == owner;
    // The own-order book holds every owner's: another's name keeps an order
    // out.
    const auto other = o.clientId ? owner_of(*o.clientId, false, tickets().parts()) : std::nullopt;
    const bool in_book =
        owner == kSignalOwner && std::find(known.begin(), known.end(), o.id) != known.end();
    const bool was_saved = std::find(saved.begin(), saved.end(), o.id) != saved.end();
    const bool booked = (in_book || was_saved) && !(other && *other != owner);
    if (!booked && !named) return false;
    // Placed before its id was kept: its fill must not look foreign.
    if (std::find(known.begin(), known.end(), o.id) == known.end())
        own_orders_.record(OwnKind::Algo, o.symbol, o.id, now_ms());
    return true;
}

ExResult<std::optional<RestingClose>> ExchangeManager::resting_close(const Credential& c,
                                                                     std::string_view symbol,
                                                                     bool is_long, bool take_profit,
                                                                     std::string_view owner) {
    if (c.exchange_id != "binance") return unsupported();
    VORLO_TRY(check_symbol(symbol));
    VORLO_ASSIGN_OR_RETURN(
        auto body, bn_signed(c, "GET", "/fapi/v1/openAlgoOrders",
                             http::query_string(Params{{"symbol", std::string(symbol)},
                                                       {"timestamp", std::to_string(now_ms())}})));
    auto rows = binance::parse_open_algo_orders(body);
    if (!rows) return BinanceKeyCheckError::unknown();
    const auto known = own_orders_.snapshot().open_algos(symbol);
    const std::string_view side = is_long ? "SELL" : "BUY";
    for (const auto& o : *rows) {
        if (o.symbol != symbol || o.side != side || !o.closePosition) continue;
        if (protective_kind(o) != std::optional<bool>(take_profit)) continue;
        RestingClose out;
        out.own = bn_row_own(o, owner, known, {});
        out.order = FoundProtective{
            o.id, take_profit, "NEW", o.trigger, {}, o.clientId.value_or(""), is_long};
        return std::optional<RestingClose>(std::move(out));
    }
    return std::optional<RestingClose>();
}

ExResult<std::vector<FoundProtective>> ExchangeManager::own_protectives(const Credential& c,
                                                                        std::string_view symbol,
                                                                        std::optional<bool> is_long,
                                                                        std::string_view owner) {
    return own_listed(c, symbol, is_long, owner, {});
}

ExResult<std::vector<FoundProtective>> ExchangeManager::own_listed(const Credential& c,
                                                                   std::string_view symbol,
                                                                   std::optional<bool> is_long,
                                                                   std::string_view owner,
                                                                   std::span<const int64_t> saved) {
    std::vector<FoundProtective> out;
    // Named by our ids under a ticket this install made (or the caller saved).
    auto named_own = [&](const std::optional<std::string>& client_id,
                         bool prefixed) -> std::optional<ProtectiveName> {
        if (!client_id) return std::nullopt;
        auto own = tickets().own(*client_id, prefixed, saved);
        if (!own || own->owner != owner) return std::nullopt;
        return own;
    };
    const bool signal_side = owner == kSignalOwner;
    auto side_ok = [&](bool sells) { return !is_long || *is_long == sells; };
    if (c.exchange_id == "binance") {
        VORLO_TRY(check_symbol(symbol));
        VORLO_ASSIGN_OR_RETURN(
            auto body,
            bn_signed(c, "GET", "/fapi/v1/openAlgoOrders",
                      http::query_string(Params{{"symbol", std::string(symbol)},
                                                {"timestamp", std::to_string(now_ms())}})));
        auto rows = binance::parse_open_algo_orders(body);
        if (!rows) return BinanceKeyCheckError::unknown();
        const auto known = own_orders_.snapshot().open_algos(symbol);
        for (const auto& o : *rows) {
            if (o.symbol != symbol || (o.side != "SELL" && o.side != "BUY")) continue;
            const bool sells = o.side == "SELL";
            if (!side_ok(sells)) continue;
            const auto take_profit = protective_kind(o);
            if (!take_profit) continue;
            if (!bn_row_own(o, owner, known, saved)) continue;
            out.push_back(FoundProtective{
                o.id, *take_profit, "NEW", o.trigger, {}, o.clientId.value_or(""), sells});
        }
        return out;
    }
    auto kind = venue_kind(c.exchange_id);
    if (!kind) return unsupported();
    if (!unified()) return no_venues();
    VORLO_ASSIGN_OR_RETURN(auto conn, unified()->venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, unified()->info(*conn, symbol));
    switch (conn->kind()) {
        case VenueKind::Bybit: {
            // One stop and one take-profit per position, set on the position:
            // they carry no client id, so no mirror tells them its own (and
            // its next placement replaces them).
            if (!signal_side) return out;
            Json p = {{"category", "linear"}, {"symbol", market.id}};
            auto r = conn->raw_request(kBybitPositionList, p);
            if (!r) return map_err(r.error());
            const Json& list = get(get(*r, "result"), "list");
            if (!list.is_array()) return out;
            for (const auto& e : list) {
                auto size = number_of(get(e, "size"));
                if (!size || !(*size > 0)) continue;
                const Json& side = get(e, "side");
                const bool sells = !side.is_string() || side.get<std::string>() != "Sell";
                for (bool tp : {false, true})
                    if (auto px = positive(number_of(get(e, tp ? "takeProfit" : "stopLoss"))))
                        out.push_back(FoundProtective{
                            new_ticket(tp), tp, "NEW", px, {}, {}, is_long.value_or(sells)});
                break;
            }
            return out;
        }
        case VenueKind::Okx: {
            VORLO_ASSIGN_OR_RETURN(
                auto raw, unified()->okx_algos_pending(*conn, market.id, kOkxConditionalOco));
            const Json& data = get(raw, "data");
            if (!data.is_array()) return out;
            for (const auto& e : data) {
                const Json& cid = get(e, "algoClOrdId");
                if (!cid.is_string()) continue;
                const std::string& text = cid.get_ref<const std::string&>();
                auto own = named_own(text, false);
                if (!own) continue;
                const Json& side = get(e, "side");
                if (!side.is_string()) continue;
                const bool sells = side.get<std::string>() == "sell";
                if (!side_ok(sells)) continue;
                for (bool tp : {false, true})
                    if (auto px = positive(number_of(get(e, tp ? "tpTriggerPx" : "slTriggerPx"))))
                        out.push_back(FoundProtective{own->ticket, tp, "NEW", px, {}, text, sells});
            }
            return out;
        }
        default:
            break;
    }
    const auto* row = caps::caps(c.exchange_id);
    // Only a client id names an order ours (WOO X holds ours as numbers,
    // known by making them again from the tickets made).
    if (!row) return out;
    VORLO_ASSIGN_OR_RETURN(auto held, unified()->g_held(*conn, market));
    VORLO_ASSIGN_OR_RETURN(auto resting, unified()->g_resting(*conn, market, held));
    for (const auto& r : resting) {
        const auto own = generic::proven_own(*row, r.client_id, tickets(), saved);
        if (!own || own->owner != owner) continue;
        const bool sells = r.sells.value_or(is_long.value_or(held.is_long));
        if (!signal_side && !side_ok(sells)) continue;
        out.push_back(FoundProtective{own->ticket, r.take_profit, "NEW", r.trigger, r.id,
                                      r.client_id.value_or(""), sells});
    }
    return out;
}

ExResult<KeptProtective> ExchangeManager::keep_own_protective(const Credential& c,
                                                              std::string_view symbol, bool is_long,
                                                              bool take_profit, double trigger,
                                                              double tick) {
    VORLO_ASSIGN_OR_RETURN(auto own, own_protectives(c, symbol, is_long));
    std::erase_if(own, [&](const FoundProtective& f) { return f.take_profit != take_profit; });
    std::optional<size_t> keep;
    for (size_t i = 0; i < own.size(); ++i)
        if (!keep && same_trigger(own[i].trigger, trigger, tick)) keep = i;
    KeptProtective out;
    if (keep) out.id = own[*keep].id;
    out.cancelled = cancel_own_protectives(c, symbol, own, out.id);
    return out;
}

bool ExchangeManager::placing_replaces(std::string_view exchange_id) {
    return venue_kind(exchange_id) == VenueKind::Bybit;
}

size_t ExchangeManager::cancel_own_protectives(const Credential& c, std::string_view symbol,
                                               const std::vector<FoundProtective>& orders,
                                               std::optional<int64_t> except) {
    // A level of the position itself is replaced by the next placement.
    if (placing_replaces(c.exchange_id)) return 0;
    size_t cancelled = 0;
    for (const auto& o : orders) {
        if (except && o.id == *except) continue;
        if (cancel_resting(c, symbol, o).ok()) ++cancelled;
    }
    return cancelled;
}

ExStatus ExchangeManager::cancel_own_orders(const Credential& c, std::string_view symbol,
                                            const std::vector<int64_t>& saved, bool saved_only,
                                            std::string_view owner) {
    // Bybit's levels go with the position.
    if (placing_replaces(c.exchange_id)) return {};
    const auto* row = caps::caps(c.exchange_id);
    const bool prefixed = row && row->client_id_style == caps::ClientIdStyle::TPrefixed;
    const std::vector<IdPart> parts = tickets().parts();
    auto saved_names = [&](std::string_view client_id) {
        if (client_id.empty() || !row) return false;
        for (int64_t t : saved)
            if (generic::named_copy(*row, client_id, t, owner, parts)) return true;
        return false;
    };
    std::optional<BinanceKeyCheckError> first;
    auto note = [&](const ExStatus& st) {
        if (!st.ok() && !is_rejected(st.error(), -2011) && !is_rejected(st.error(), -2013) &&
            !first)
            first = st.error();
    };
    const auto kind = venue_kind(c.exchange_id);
    if (c.exchange_id == "binance" || kind == VenueKind::Okx) {
        VORLO_ASSIGN_OR_RETURN(auto own, own_listed(c, symbol, std::nullopt, owner, saved));
        for (const auto& o : own) {
            const bool named_saved = std::find(saved.begin(), saved.end(), o.id) != saved.end() ||
                                     saved_names(o.client_id);
            if (saved_only && !named_saved) continue;
            note(cancel_resting(c, symbol, o));
        }
    } else {
        // Read as the venue lists them, not as stops of a held position: on a
        // flat symbol nothing tells a stop from a take-profit, and both go.
        if (!kind) return unsupported();
        if (!unified()) return no_venues();
        VORLO_ASSIGN_OR_RETURN(auto conn, unified()->venue(c));
        auto hold = conn->hold(c);
        VORLO_ASSIGN_OR_RETURN(auto market, unified()->info(*conn, symbol));
        VORLO_ASSIGN_OR_RETURN(auto open, unified()->g_open_orders(*conn, market));
        const bool hashed = row && row->client_id_style == caps::ClientIdStyle::Numeric;
        bool found_saved = false;
        bool unread = false;  // an order rests whose id may be one of ours, unread
        for (const auto& o : open) {
            if (!o.id || o.id->empty()) continue;
            if (o.status && *o.status != "open") continue;
            // Where ids are hashed, an order whose id the venue connection
            // kept from its placing is told by that.
            const bool kept = o.kept && o.kept->owner == owner;
            if (!o.client_id && !kept) continue;
            const std::string cid = o.client_id.value_or("");
            const auto made = cid.empty() ? std::nullopt : tickets().own(cid, prefixed);
            const bool own = !saved_only && (kept || (made && made->owner == owner));
            const bool named =
                saved_names(cid) ||
                (kept && std::find(saved.begin(), saved.end(), o.kept->ticket) != saved.end());
            found_saved = found_saved || named;
            if (!own && !named) {
                unread = unread || (hashed && !o.kept && !cid.empty() && cid != "0" &&
                                    !read_protective_id(cid, prefixed, parts));
                continue;
            }
            RestingTrigger t;
            t.id = *o.id;
            t.symbol = market.symbol;
            auto st = unified()->g_cancel(*conn, t);
            if (!st && !is_rejected(st.error(), -2013)) note(st.error());
        }
        // Where ids cannot be read back, a saved id that named none of the
        // orders resting is no proof that its order is gone: one of those
        // may be it.
        if (!saved.empty() && !found_saved && unread && !first)
            first = refusal("no resting order matched the saved ids");
    }
    if (first) return *first;
    return {};
}

ExResult<std::vector<std::string>> ExchangeManager::own_resting_symbols(const Credential& c) {
    std::vector<std::string> out;
    if (c.exchange_id != "binance") {
        if (!is_unified_venue(c.exchange_id)) return unsupported();
        if (!unified()) return no_venues();
        return unified()->own_resting_symbols(c);
    }
    VORLO_ASSIGN_OR_RETURN(auto body, bn_signed(c, "GET", "/fapi/v1/openAlgoOrders",
                                                "timestamp=" + std::to_string(now_ms())));
    auto rows = binance::parse_open_algo_orders(body);
    if (!rows) return BinanceKeyCheckError::unknown();
    const auto book = own_orders_.snapshot();
    for (const auto& o : *rows) {
        if (std::find(out.begin(), out.end(), o.symbol) != out.end()) continue;
        const auto made = o.clientId ? tickets().own(*o.clientId, false) : std::nullopt;
        const bool named = made && made->owner == kSignalOwner;
        const auto known = book.open_algos(o.symbol);
        const auto other =
            o.clientId ? owner_of(*o.clientId, false, tickets().parts()) : std::nullopt;
        const bool booked = std::find(known.begin(), known.end(), o.id) != known.end() &&
                            !(other && *other != kSignalOwner);
        if (named || booked) out.push_back(o.symbol);
    }
    return out;
}

namespace {
// OKX cancels an algo order by the client id it rests under: each of `ids`
// in turn, until one names a resting order.
ExStatus okx_cancel_algos(VenueConnection& conn, const MarketInfo& market,
                          const std::vector<std::string>& ids) {
    for (size_t i = 0; i < ids.size(); ++i) {
        Json entry = Json::object();
        entry["instId"] = market.id;
        entry["algoClOrdId"] = ids[i];
        auto r = conn.raw_request(kOkxCancelAlgos, Json::array({entry}));
        if (r.ok() || (r.error().is("OrderNotFound") && i + 1 == ids.size())) return {};
        if (!r.error().is("OrderNotFound")) return map_err(r.error());
    }
    return {};
}
}  // namespace

ExStatus ExchangeManager::cancel_resting(const Credential& c, std::string_view symbol,
                                         const FoundProtective& order) {
    // On OKX by the client id read, whatever part it was written under.
    if (order.order_id.empty() && !order.client_id.empty() &&
        venue_kind(c.exchange_id) == VenueKind::Okx && unified()) {
        VORLO_ASSIGN_OR_RETURN(auto conn, unified()->venue(c));
        auto hold = conn->hold(c);
        VORLO_ASSIGN_OR_RETURN(auto market, unified()->info(*conn, symbol));
        return okx_cancel_algos(*conn, market, {order.client_id});
    }
    if (order.order_id.empty())
        return cancel_algo(c, symbol, order.id,
                           owner_of(order.client_id, false, tickets().parts())
                               .value_or(std::string(kSignalOwner)));
    if (!unified()) return no_venues();
    VORLO_ASSIGN_OR_RETURN(auto conn, unified()->venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, unified()->info(*conn, symbol));
    RestingTrigger t;
    t.id = order.order_id;
    t.symbol = market.symbol;
    auto st = unified()->g_cancel(*conn, t);
    if (!st && !is_rejected(st.error(), -2013)) return st.error();
    return {};
}

ExResult<ProtectiveStatus> ExchangeManager::bn_algo_read(const Credential& c, int64_t algo_id) {
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) wait_ms(attempt * 300);
        auto r = bn_signed(
            c, "GET", "/fapi/v1/algoOrder",
            "algoId=" + std::to_string(algo_id) + "&timestamp=" + std::to_string(now_ms()));
        if (!r) {
            if (is_rejected(r.error(), -2013) && attempt < 2) continue;
            return r.error();
        }
        auto raw = binance::read_raw_algo(*r);
        if (!raw || !raw->algoStatus) return BinanceKeyCheckError::network_unavailable();
        return ProtectiveStatus{*raw->algoStatus, binance::parse_algo_trigger(*r)};
    }
}

ExResult<ProtectiveStatus> ExchangeManager::algo_status(const Credential& c,
                                                        std::string_view symbol, int64_t id,
                                                        std::string_view owner) {
    if (c.exchange_id == "binance") return bn_algo_read(c, id);
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->algo_status(c, symbol, id, owner);
}

ExStatus ExchangeManager::cancel_algo(const Credential& c, std::string_view symbol, int64_t id,
                                      std::string_view owner) {
    if (c.exchange_id == "binance") {
        auto r =
            bn_signed(c, "DELETE", "/fapi/v1/algoOrder",
                      "algoId=" + std::to_string(id) + "&timestamp=" + std::to_string(now_ms()));
        if (!r) return r.error();
        return {};
    }
    auto kind = venue_kind(c.exchange_id);
    if (!kind) return unsupported();
    if (!unified()) return no_venues();
    bool take_profit = id % 10 == 1;
    VORLO_ASSIGN_OR_RETURN(auto conn, unified()->venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, unified()->info(*conn, symbol));
    auto tolerated = [](ClientResult<Json> r) -> ExStatus {
        if (r.ok() || r.error().is("OrderNotFound")) return {};
        return map_err(r.error());
    };
    switch (conn->kind()) {
        case VenueKind::Bybit: {
            Json p = Json::object();
            p["category"] = "linear";
            p["symbol"] = market.id;
            p["tpslMode"] = "Full";
            p["positionIdx"] = 0;
            p[take_profit ? "takeProfit" : "stopLoss"] = "0";
            return tolerated(conn->raw_request(kBybitTradingStop, p));
        }
        case VenueKind::Okx: {
            // Under the id written now, else under the one an earlier version wrote.
            return okx_cancel_algos(*conn, market,
                                    protective_client_ids(id, owner, tickets().parts()));
        }
        default:
            break;
    }
    VORLO_ASSIGN_OR_RETURN(auto held, unified()->g_held(*conn, market));
    VORLO_ASSIGN_OR_RETURN(auto resting, unified()->g_resting(*conn, market, held, id, owner));
    auto pick = find_ours(resting, take_profit);
    if (!pick) return {};
    auto st = unified()->g_cancel(*conn, *pick);
    if (!st && !is_rejected(st.error(), -2013)) return st.error();
    return {};
}

// --- Order lookup and symbol-wide cancel ---

ExResult<OrderState> ExchangeManager::bn_order_by_client_id(const Credential& c,
                                                            std::string_view symbol,
                                                            std::string_view client_id) {
    VORLO_TRY(check_symbol(symbol));
    VORLO_ASSIGN_OR_RETURN(
        auto body,
        bn_signed(c, "GET", "/fapi/v1/order",
                  http::query_string(Params{{"symbol", std::string(symbol)},
                                            {"origClientOrderId", std::string(client_id)},
                                            {"timestamp", std::to_string(now_ms())}})));
    auto st = binance::parse_order_state(body);
    if (!st) return BinanceKeyCheckError::unknown();
    return *st;
}

ExResult<OrderState> ExchangeManager::order_by_client_id(const Credential& c,
                                                         std::string_view symbol,
                                                         std::string_view client_id,
                                                         int64_t search_ms) {
    if (c.exchange_id == "binance") return bn_order_by_client_id(c, symbol, client_id);
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->order_by_client_id(c, symbol, client_id, search_ms);
}

ExStatus ExchangeManager::bn_cancel_symbol_orders(const Credential& c, std::string_view symbol) {
    VORLO_TRY(check_symbol(symbol));
    auto query = [&] {
        return http::query_string(
            Params{{"symbol", std::string(symbol)}, {"timestamp", std::to_string(now_ms())}});
    };
    auto plain = bn_signed(c, "DELETE", "/fapi/v1/allOpenOrders", query());
    auto algo = bn_signed(c, "DELETE", "/fapi/v1/algoOpenOrders", query());
    if (!plain) return plain.error();
    if (!algo) return algo.error();
    return {};
}

ExStatus ExchangeManager::cancel_symbol_orders(const Credential& c, std::string_view symbol) {
    if (c.exchange_id == "binance") return bn_cancel_symbol_orders(c, symbol);
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->cancel_symbol_orders(c, symbol);
}

// --- Recent orders and trade history ---

ExResult<std::vector<RecentOrder>> ExchangeManager::recent_orders(const Credential& c,
                                                                  std::string_view symbol) {
    if (c.exchange_id == "binance") {
        VORLO_TRY(check_symbol(symbol));
        VORLO_ASSIGN_OR_RETURN(
            auto body,
            bn_signed(c, "GET", "/fapi/v1/allOrders",
                      http::query_string(Params{{"symbol", std::string(symbol)},
                                                {"limit", "50"},
                                                {"timestamp", std::to_string(now_ms())}})));
        auto rows = binance::parse_recent_orders(body);
        if (!rows) return BinanceKeyCheckError::unknown();
        return std::move(*rows);
    }
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    return unified()->recent_orders(c, symbol);
}

ExResult<std::vector<UserTrade>> ExchangeManager::user_trades(const Credential& c,
                                                              std::string_view symbol,
                                                              uint64_t start_ms) {
    if (c.exchange_id == "binance") {
        VORLO_TRY(check_symbol(symbol));
        std::vector<UserTrade> out;
        auto page = [&](Params p) -> ExResult<std::vector<UserTrade>> {
            p.emplace_back("limit", std::to_string(kUserTradesPage));
            p.emplace_back("timestamp", std::to_string(now_ms()));
            VORLO_ASSIGN_OR_RETURN(auto body, bn_signed(c, "GET", "/fapi/v1/userTrades",
                                                        http::query_string(std::move(p))));
            auto rows = binance::parse_user_trades(body);
            if (!rows) return BinanceKeyCheckError::unknown();
            return std::move(*rows);
        };
        for (auto [s, e] : trade_windows(start_ms, now_ms())) {
            VORLO_ASSIGN_OR_RETURN(auto rows, page(Params{{"symbol", std::string(symbol)},
                                                          {"startTime", std::to_string(s)},
                                                          {"endTime", std::to_string(e)}}));
            out.insert(out.end(), rows.begin(), rows.end());
            if (rows.size() < kUserTradesPage) continue;
            // A full window reads on by trade id, which the venue takes only
            // without a time: every trade from there to now, later windows
            // included. A page that does not move on leaves the rest unread.
            int64_t last = 0;
            for (const auto& t : out) last = std::max(last, t.id);
            while (true) {
                VORLO_ASSIGN_OR_RETURN(auto more,
                                       page(Params{{"symbol", std::string(symbol)},
                                                   {"fromId", std::to_string(last + 1)}}));
                int64_t next = last;
                for (const auto& t : more)
                    if (t.id > last) {
                        out.push_back(t);
                        next = std::max(next, t.id);
                    }
                if (more.size() < kUserTradesPage) return out;
                if (next == last) return BinanceKeyCheckError::unknown();
                last = next;
            }
        }
        return out;
    }
    if (!is_unified_venue(c.exchange_id)) return unsupported();
    if (!unified()) return no_venues();
    int64_t since =
        start_ms > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(start_ms);
    return unified()->user_trades(c, symbol, since);
}

// --- Flatten and close ---

int64_t ExchangeManager::refusal_wait_ms(const Credential& c, int refusals_before) const {
    int64_t asked = 0;
    if (c.exchange_id == "binance") {
        // A reduce-only close passes the general and order holds, but the
        // refusal that raised them asked every order to wait.
        const auto& st = binance_->state();
        const uint64_t until = std::max(
            {st.ban_until_ms.load(), st.hold_until_ms.load(), st.order_hold_until_ms.load()});
        const uint64_t now = binance::local_ms(clock_);
        if (until > now) asked = static_cast<int64_t>(std::min<uint64_t>(until - now, INT64_MAX));
    } else if (unified()) {
        asked = unified()->wait_left_ms(c);
    }
    if (asked > 0) return asked;
    int64_t backoff = 1'000;
    for (int i = 0; i < refusals_before && backoff < kCloseBackoffMaxMs; ++i) backoff *= 2;
    return std::min(backoff, kCloseBackoffMaxMs);
}

ExResult<OrderFill> ExchangeManager::flatten(const Credential& c, std::string_view symbol,
                                             bool is_long, double qty) {
    std::vector<OrderFill> fills;
    // A close whose answer was lost may have filled: the account tells.
    bool in_doubt = false;
    // What the account holds on the position's side (0: flat); none when it
    // cannot be read.
    auto held = [&]() -> std::optional<double> {
        auto account = futures_account(c);
        if (!account) return std::nullopt;
        for (const auto& p : account->positions)
            if (p.symbol == symbol) {
                const bool same_side = is_long ? p.positionAmt > 0 : p.positionAmt < 0;
                return same_side ? std::fabs(p.positionAmt) : 0.0;
            }
        return 0.0;
    };
    // The account read again 1 s apart while it cannot be read, and for as
    // long as `more` says it is worth another look.
    auto watch = [&](std::optional<double> now, auto more) {
        for (int look = 0; (!now || more(*now)) && look < kCloseLooks; ++look) {
            wait_ms(1'000);
            now = held();
        }
        return now;
    };
    const auto not_flat = [] { return refusal("the position is not flat after the close"); };
    const auto done = [&]() -> OrderFill {
        // Flat, though no answer told at what price: the fills settle it.
        if (fills.empty()) return OrderFill{0, 0, 0};
        return combine(fills);
    };
    double q = qty;
    int sent = 0;
    int refused = 0;
    int64_t waited = 0;
    while (true) {
        auto fill = reduce_market_all(c, symbol, is_long, q);
        if (!fill && fill.error().is(ErrKind::RateLimited)) {
            // Refused for a moment and never carried out: sent again once
            // the wait the venue asked for is over, not before (sending
            // into a limit turns it into a ban).
            const int64_t wait = refusal_wait_ms(c, refused++);
            if (wait > kCloseHoldMaxMs || waited + wait > kCloseHoldTotalMs) return fill.error();
            wait_ms(wait);
            waited += wait;
            continue;
        }
        if (!fill && !fill.error().is(ErrKind::Unknown)) {
            // Refused outright. With an earlier close in doubt, the refusal
            // may only say that one was carried out after all (a reduce-only
            // order against a position already flat): the account tells.
            if (in_doubt) {
                auto now = watch(held(), [](double) { return false; });
                if (now && *now == 0) return done();
            }
            return fill.error();
        }
        ++sent;
        if (fill) fills.push_back(*fill);
        in_doubt = in_doubt || !fill;
        double filled = 0;
        for (const auto& f : fills) filled += f.executedQty;
        // The answers tell the whole quantity closed.
        const bool all_filled = !in_doubt && filled >= 0.999999999 * qty;
        auto now = held();
        // No answer (lost, late, or a venue too busy to tell): the close may
        // still be carried out, so the account is watched a few seconds
        // before another goes out. Unless the answers tell it all, an
        // account that cannot be read is read again before the close is
        // judged.
        if (!all_filled)
            now = watch(now, [&](double h) { return !fill && h > 0 && h >= q * 0.999999999; });
        if (!now) {
            if (all_filled) break;
            return in_doubt ? BinanceKeyCheckError::unknown() : not_flat();
        }
        if (*now == 0) break;
        if (sent >= kCloseSends) return not_flat();
        q = *now;
    }
    return done();
}

ExResult<bool> ExchangeManager::close_one(const Credential& c, const FuturesPosition& position) {
    auto hedge = hedge_mode(c);
    if (hedge.ok() && *hedge)
        return refusal("the account is in Hedge Mode; close this position on the exchange");
    bool is_long = position.positionAmt > 0;
    VORLO_TRY(flatten(c, position.symbol, is_long, std::fabs(position.positionAmt)));
    return cancel_symbol_orders(c, position.symbol).ok();
}

ExResult<bool> ExchangeManager::close_position(const Credential& c, std::string_view symbol) {
    VORLO_ASSIGN_OR_RETURN(auto account, futures_account(c));
    for (const auto& p : account.positions)
        if (p.symbol == symbol) return close_one(c, p);
    return true;
}

ExResult<CloseAllReport> ExchangeManager::close_all(const Credential& c) {
    VORLO_ASSIGN_OR_RETURN(auto account, futures_account(c));
    CloseAllReport report;
    for (const auto& p : account.positions) {
        auto r = close_one(c, p);
        if (!r) {
            report.failed.emplace_back(p.symbol, r.error());
            continue;
        }
        report.closed.push_back(p.symbol);
        if (!*r) report.cleanup_failed.push_back(p.symbol);
    }
    return report;
}

Result<uint64_t> close_all_verdict(const CloseAllReport& report) {
    auto joined = [](const auto& items, auto name) {
        std::string out;
        for (const auto& x : items) {
            if (!out.empty()) out += ", ";
            out += name(x);
        }
        return out;
    };
    if (!report.failed.empty())
        return Err{err_code("closeAllPartial",
                            joined(report.failed, [](const auto& f) { return f.first; }))};
    if (!report.cleanup_failed.empty())
        return Err{err_code("closeCleanupFailed",
                            joined(report.cleanup_failed, [](const auto& s) { return s; }))};
    return static_cast<uint64_t>(report.closed.size());
}

// --- Open orders ---

ExResult<uint64_t> ExchangeManager::bn_open_count_at(const Credential& c, std::string_view symbol,
                                                     std::string_view path) {
    VORLO_TRY(check_symbol(symbol));
    VORLO_ASSIGN_OR_RETURN(
        auto body, bn_signed(c, "GET", path,
                             http::query_string(Params{{"symbol", std::string(symbol)},
                                                       {"timestamp", std::to_string(now_ms())}})));
    auto n = binance::parse_open_count(body);
    if (!n) return BinanceKeyCheckError::unknown();
    return *n;
}

ExResult<uint64_t> ExchangeManager::bn_open_order_count(const Credential& c,
                                                        std::string_view symbol) {
    uint64_t sum = 0;
    for (const char* path : {"/fapi/v1/openOrders", "/fapi/v1/openAlgoOrders"}) {
        VORLO_ASSIGN_OR_RETURN(auto n, bn_open_count_at(c, symbol, path));
        sum += n;
    }
    return sum;
}

ExResult<uint64_t> ExchangeManager::open_order_count(const Credential& c, std::string_view symbol) {
    if (c.exchange_id == "binance") return bn_open_order_count(c, symbol);
    auto kind = venue_kind(c.exchange_id);
    if (!kind) return unsupported();
    if (!unified()) return no_venues();
    VORLO_ASSIGN_OR_RETURN(auto conn, unified()->venue(c));
    auto hold = conn->hold(c);
    VORLO_ASSIGN_OR_RETURN(auto market, unified()->info(*conn, symbol));
    uint64_t count = 0;
    switch (conn->kind()) {
        case VenueKind::Bybit: {
            Json trigger = Json::object();
            trigger["trigger"] = true;
            for (const Json& params : {Json::object(), trigger}) {
                auto r = conn->fetch_open_orders(market.symbol, params);
                if (!r) return map_err(r.error());
                if (r->is_array()) count += r->size();
            }
            return count;
        }
        case VenueKind::Okx: {
            auto r = conn->fetch_open_orders(market.symbol, Json::object());
            if (!r) return map_err(r.error());
            if (!r->is_array()) return BinanceKeyCheckError::unknown();
            count += r->size();
            for (auto type : {kOkxConditionalOco, kOkxTrigger}) {
                VORLO_ASSIGN_OR_RETURN(auto raw,
                                       unified()->okx_algos_pending(*conn, market.id, type));
                count += okx_algo_ids(raw).size();
            }
            return count;
        }
        default: {
            VORLO_ASSIGN_OR_RETURN(auto orders, unified()->g_open_orders(*conn, market));
            std::vector<std::string> ids;
            for (const auto& o : orders)
                if (o.id) ids.push_back(*o.id);
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            return static_cast<uint64_t>(ids.size());
        }
    }
}

ExResult<std::vector<OpenOrder>> ExchangeManager::bn_open_orders(const Credential& c) {
    if (c.exchange_id != "binance") return unsupported();
    VORLO_ASSIGN_OR_RETURN(auto plain_body, bn_signed(c, "GET", "/fapi/v1/openOrders",
                                                      "timestamp=" + std::to_string(now_ms())));
    VORLO_ASSIGN_OR_RETURN(auto algo_body, bn_signed(c, "GET", "/fapi/v1/openAlgoOrders",
                                                     "timestamp=" + std::to_string(now_ms())));
    auto plain = binance::parse_open_orders(plain_body);
    auto algo = binance::parse_open_algo_orders(algo_body);
    if (!plain || !algo) return BinanceKeyCheckError::unknown();
    std::vector<OpenOrder> out = std::move(*plain);
    out.insert(out.end(), algo->begin(), algo->end());
    return out;
}

}  // namespace vorlo::exchange
