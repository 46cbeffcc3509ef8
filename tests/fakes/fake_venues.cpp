#include "fakes/fake_venues.h"

#include "platform/text.h"

namespace vorlo::fakes {

using namespace vorlo::exchange;

namespace {

std::string id_of(const FakeVenues::Credential& c) {
    return c.exchange_id;
}

}  // namespace

ClientResult<Json> FakeVenueConnection::fetch_open_orders(const std::string& unified_symbol,
                                                          const Json& params) {
    requests.emplace_back("fetch_open_orders " + unified_symbol, params);
    return on_open_orders(unified_symbol, params);
}

ClientResult<Json> FakeVenueConnection::raw_request(std::string_view endpoint, const Json& params) {
    requests.emplace_back(std::string(endpoint), params);
    return on_raw(endpoint, params);
}

void FakeVenues::note(std::string line) {
    std::lock_guard lk(mu_);
    calls_.push_back(std::move(line));
}

void FakeVenues::lose_next_reply(std::string op) {
    std::lock_guard lk(mu_);
    ++lose_[op];
}

bool FakeVenues::lost(std::string_view op) {
    std::lock_guard lk(mu_);
    auto it = lose_.find(op);
    if (it == lose_.end() || it->second == 0) return false;
    --it->second;
    return true;
}

std::vector<std::string> FakeVenues::calls() const {
    std::lock_guard lk(mu_);
    return calls_;
}

size_t FakeVenues::count(std::string_view op) const {
    std::lock_guard lk(mu_);
    size_t n = 0;
    for (const auto& c : calls_)
        if (c == op || c.starts_with(std::string(op) + " ")) ++n;
    return n;
}

std::shared_ptr<FakeVenueConnection> FakeVenues::connection(VenueKind kind) {
    std::lock_guard lk(mu_);
    auto& c = conns_[kind];
    if (!c) c = std::make_shared<FakeVenueConnection>(kind);
    return c;
}

std::variant<KeyPermissions, VenueKeyError> FakeVenues::key_permissions(const Credential& c) {
    note("key_permissions " + id_of(c));
    return next_permissions;
}

FakeVenues::R<std::shared_ptr<VenueConnection>> FakeVenues::venue(const Credential& c) {
    note("venue " + id_of(c));
    auto kind = venue_kind(c.exchange_id);
    if (!kind) return BinanceKeyCheckError::rejected(0, "not a unified-client venue");
    return std::shared_ptr<VenueConnection>(connection(*kind));
}

FakeVenues::R<MarketInfo> FakeVenues::info(VenueConnection&, std::string_view symbol) {
    note("info " + std::string(symbol));
    if (on_info) return on_info(symbol);
    std::string s(symbol);
    if (!s.ends_with("USDT") || s.size() <= 4)
        return BinanceKeyCheckError::rejected(0, "no market for " + s);
    std::string base = s.substr(0, s.size() - 4);
    MarketInfo m;
    m.symbol = base + "/USDT:USDT";
    m.id = base + "-USDT-SWAP";
    m.price_step = 0.1;
    return m;
}

FakeVenues::R<FuturesAccount> FakeVenues::futures_account(const Credential& c) {
    note("futures_account " + id_of(c));
    return on_futures_account(c);
}

FakeVenues::R<bool> FakeVenues::hedge_mode(const Credential& c) {
    note("hedge_mode " + id_of(c));
    return on_hedge_mode(c);
}

FakeVenues::S FakeVenues::set_isolated(const Credential& c, std::string_view symbol) {
    note("set_isolated " + id_of(c) + " " + std::string(symbol));
    return on_set_isolated(c, symbol);
}

FakeVenues::S FakeVenues::set_leverage(const Credential& c, std::string_view symbol,
                                       uint8_t leverage) {
    note("set_leverage " + id_of(c) + " " + std::string(symbol) + " " + std::to_string(leverage));
    return on_set_leverage(c, symbol, leverage);
}

FakeVenues::R<SymbolRules> FakeVenues::symbol_rules(const Credential& c, std::string_view symbol) {
    note("symbol_rules " + id_of(c) + " " + std::string(symbol));
    return on_symbol_rules(c, symbol);
}

FakeVenues::R<std::vector<UserTrade>> FakeVenues::user_trades(const Credential& c,
                                                              std::string_view symbol,
                                                              int64_t since_ms) {
    note("user_trades " + id_of(c) + " " + std::string(symbol) + " " + std::to_string(since_ms));
    return on_user_trades(c, symbol, since_ms);
}

FakeVenues::R<std::vector<RecentOrder>> FakeVenues::recent_orders(const Credential& c,
                                                                  std::string_view symbol) {
    note("recent_orders " + id_of(c) + " " + std::string(symbol));
    return on_recent_orders(c, symbol);
}

FakeVenues::R<OrderFill> FakeVenues::market_order(const Credential& c, std::string_view symbol,
                                                  bool buy, std::optional<std::string> client_id,
                                                  double qty, bool reduce_only) {
    note("market_order " + id_of(c) + " " + std::string(symbol) + (buy ? " buy " : " sell ") +
         num_text(qty) + (reduce_only ? " reduce" : "") + (client_id ? " " + *client_id : ""));
    if (on_market_order)
        return answer("market_order", on_market_order(c, symbol, buy, client_id, qty, reduce_only));
    R<OrderFill> fill = [&] {
        std::lock_guard lk(mu_);
        return OrderFill{next_order_++, 100, qty};
    }();
    return answer("market_order", std::move(fill));
}

FakeVenues::R<ProtectivePlacement> FakeVenues::place_protective(
    const Credential& c, std::string_view symbol, double trigger, bool is_long, bool take_profit,
    std::optional<int64_t> n, std::string_view owner) {
    note("place_protective " + id_of(c) + " " + std::string(symbol) + " " + num_text(trigger) +
         (is_long ? " long" : " short") + (take_profit ? " tp" : " stop"));
    {
        std::lock_guard lk(mu_);
        placement_ids.push_back(n);
        placement_owners.emplace_back(owner);
    }
    return answer("place_protective",
                  on_place_protective(c, symbol, trigger, is_long, take_profit));
}

FakeVenues::R<ProtectiveStatus> FakeVenues::algo_status(const Credential& c,
                                                        std::string_view symbol, int64_t n,
                                                        std::string_view) {
    note("algo_status " + id_of(c) + " " + std::string(symbol) + " " + std::to_string(n));
    return on_algo_status(c, symbol, n);
}

FakeVenues::R<OrderState> FakeVenues::order_by_client_id(const Credential& c,
                                                         std::string_view symbol,
                                                         std::string_view client_id, int64_t) {
    note("order_by_client_id " + id_of(c) + " " + std::string(symbol) + " " +
         std::string(client_id));
    return on_order_by_client_id(c, symbol, client_id);
}

FakeVenues::S FakeVenues::cancel_symbol_orders(const Credential& c, std::string_view symbol) {
    note("cancel_symbol_orders " + id_of(c) + " " + std::string(symbol));
    return answer("cancel_symbol_orders", on_cancel_symbol_orders(c, symbol));
}

FakeVenues::R<HeldPosition> FakeVenues::g_held(VenueConnection&, const MarketInfo& market) {
    note("g_held " + market.id);
    return on_held(market);
}

FakeVenues::R<std::vector<RestingTrigger>> FakeVenues::g_resting(VenueConnection&,
                                                                 const MarketInfo& market,
                                                                 const HeldPosition& held,
                                                                 std::optional<int64_t>,
                                                                 std::string_view) {
    note("g_resting " + market.id);
    return on_resting(market, held);
}

FakeVenues::S FakeVenues::g_place(VenueConnection&, const MarketInfo& market,
                                  const HeldPosition& held, double trigger, int64_t new_id,
                                  uint32_t, bool, std::string_view) {
    note("g_place " + market.id + " " + price_text(market, trigger) + " " + std::to_string(new_id));
    return answer("g_place", on_place(market, held, trigger, new_id));
}

FakeVenues::S FakeVenues::g_cancel(VenueConnection&, const RestingTrigger& order) {
    note("g_cancel " + order.id);
    return answer("g_cancel", on_cancel(order));
}

FakeVenues::R<std::vector<UnifiedOrder>> FakeVenues::g_open_orders(VenueConnection&,
                                                                   const MarketInfo& market) {
    note("g_open_orders " + market.id);
    return on_open_orders(market);
}

FakeVenues::R<Json> FakeVenues::okx_algos_pending(VenueConnection&, std::string_view market_id,
                                                  std::string_view ord_type) {
    note("okx_algos_pending " + std::string(market_id) + " " + std::string(ord_type));
    return on_okx_algos(market_id, ord_type);
}

}  // namespace vorlo::fakes
