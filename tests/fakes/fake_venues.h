#pragma once
// A scripted stand-in for the seven unified-client venues: every operation
// is recorded ("op venue symbol ...") and answered by a handler the test may
// replace; the defaults answer like a quiet, empty account. One pooled
// connection per venue records its raw client calls the same way.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "exchange/venue/unified_venues.h"

namespace vorlo::fakes {

class FakeVenueConnection final : public exchange::VenueConnection {
  public:
    using VenueConnection::VenueConnection;
    exchange::ClientResult<Json> fetch_open_orders(const std::string& unified_symbol,
                                                   const Json& params) override;
    exchange::ClientResult<Json> raw_request(std::string_view endpoint,
                                             const Json& params) override;

    // (what, params): "fetch_open_orders {symbol}" or the raw endpoint.
    std::vector<std::pair<std::string, Json>> requests;
    std::function<exchange::ClientResult<Json>(const std::string&, const Json&)> on_open_orders =
        [](const std::string&, const Json&) { return exchange::ClientResult<Json>(Json::array()); };
    std::function<exchange::ClientResult<Json>(std::string_view, const Json&)> on_raw =
        [](std::string_view, const Json&) { return exchange::ClientResult<Json>(Json::object()); };
};

class FakeVenues final : public exchange::UnifiedVenues {
  public:
    using Credential = exchange::UnifiedVenues::Credential;
    template <class T>
    using R = exchange::ExResult<T>;
    using S = exchange::ExStatus;

    // The recorded calls, in order.
    std::vector<std::string> calls() const;
    size_t count(std::string_view op) const;
    // The connection of a venue (made on first use, as the pool does).
    std::shared_ptr<FakeVenueConnection> connection(exchange::VenueKind kind);

    // The next call of an order operation ("market_order", "place_protective",
    // "g_place", "cancel_symbol_orders", "g_cancel") is carried out by its
    // handler, and its answer is then lost: the caller gets Unknown, as when
    // the connection closed or the answer came after the client gave up.
    void lose_next_reply(std::string op);

    std::variant<exchange::KeyPermissions, exchange::VenueKeyError> next_permissions =
        exchange::KeyPermissions{true, false, false};

    // Handlers; the defaults answer a flat, empty account.
    std::function<R<exchange::FuturesAccount>(const Credential&)> on_futures_account =
        [](const Credential&) { return R<exchange::FuturesAccount>(exchange::FuturesAccount{}); };
    std::function<R<bool>(const Credential&)> on_hedge_mode = [](const Credential&) {
        return R<bool>(false);
    };
    std::function<S(const Credential&, std::string_view)> on_set_isolated =
        [](const Credential&, std::string_view) { return S(); };
    std::function<S(const Credential&, std::string_view, uint8_t)> on_set_leverage =
        [](const Credential&, std::string_view, uint8_t) { return S(); };
    std::function<R<exchange::SymbolRules>(const Credential&, std::string_view)> on_symbol_rules =
        [](const Credential&, std::string_view) {
            exchange::SymbolRules r;
            r.step_size = 0.001;
            r.min_qty = 0.001;
            r.tick_size = 0.1;
            return R<exchange::SymbolRules>(r);
        };
    std::function<R<std::vector<exchange::UserTrade>>(const Credential&, std::string_view, int64_t)>
        on_user_trades = [](const Credential&, std::string_view, int64_t) {
            return R<std::vector<exchange::UserTrade>>(std::vector<exchange::UserTrade>{});
        };
    std::function<R<std::vector<exchange::RecentOrder>>(const Credential&, std::string_view)>
        on_recent_orders = [](const Credential&, std::string_view) {
            return R<std::vector<exchange::RecentOrder>>(std::vector<exchange::RecentOrder>{});
        };
    // Fills at 100 by default, with an id counting up from 1.
    std::function<R<exchange::OrderFill>(const Credential&, std::string_view, bool,
                                         std::optional<std::string>, double, bool)>
        on_market_order;
    std::function<R<exchange::ProtectivePlacement>(const Credential&, std::string_view, double,
                                                   bool, bool)>
        on_place_protective =
            [](const Credential&, std::string_view, double trigger, bool, bool tp) {
                return R<exchange::ProtectivePlacement>(
                    exchange::ProtectivePlacement{17'000'000'000'000 + (tp ? 1 : 0), trigger});
            };
    std::function<R<exchange::ProtectiveStatus>(const Credential&, std::string_view, int64_t)>
        on_algo_status = [](const Credential&, std::string_view, int64_t) {
            return R<exchange::ProtectiveStatus>(exchange::ProtectiveStatus{"NEW", std::nullopt});
        };
    std::function<R<exchange::OrderState>(const Credential&, std::string_view, std::string_view)>
        on_order_by_client_id = [](const Credential&, std::string_view, std::string_view) {
            return R<exchange::OrderState>(
                exchange::BinanceKeyCheckError::rejected(-2013, "order not found by client id"));
        };
    std::function<S(const Credential&, std::string_view)> on_cancel_symbol_orders =
        [](const Credential&, std::string_view) { return S(); };
    std::function<R<exchange::HeldPosition>(const exchange::MarketInfo&)> on_held =
        [](const exchange::MarketInfo&) {
            return R<exchange::HeldPosition>(exchange::HeldPosition{});
        };
    std::function<R<std::vector<exchange::RestingTrigger>>(const exchange::MarketInfo&,
                                                           const exchange::HeldPosition&)>
        on_resting = [](const exchange::MarketInfo&, const exchange::HeldPosition&) {
            return R<std::vector<exchange::RestingTrigger>>(
                std::vector<exchange::RestingTrigger>{});
        };
    std::function<S(const exchange::MarketInfo&, const exchange::HeldPosition&, double, int64_t)>
        on_place = [](const exchange::MarketInfo&, const exchange::HeldPosition&, double, int64_t) {
            return S();
        };
    std::function<S(const exchange::RestingTrigger&)> on_cancel =
        [](const exchange::RestingTrigger&) { return S(); };
    std::function<R<std::vector<exchange::UnifiedOrder>>(const exchange::MarketInfo&)>
        on_open_orders = [](const exchange::MarketInfo&) {
            return R<std::vector<exchange::UnifiedOrder>>(std::vector<exchange::UnifiedOrder>{});
        };
    std::function<R<Json>(std::string_view, std::string_view)> on_okx_algos = [](std::string_view,
                                                                                 std::string_view) {
        return R<Json>(Json::parse(R"({"code":"0","data":[]})"));
    };
    // The venue's market of a symbol: "BTC/USDT:USDT" and "BTC-USDT-SWAP".
    std::function<R<exchange::MarketInfo>(std::string_view)> on_info;

    // UnifiedVenues.
    std::variant<exchange::KeyPermissions, exchange::VenueKeyError> key_permissions(
        const Credential& c) override;
    R<std::shared_ptr<exchange::VenueConnection>> venue(const Credential& c) override;
    R<exchange::MarketInfo> info(exchange::VenueConnection& conn, std::string_view symbol) override;
    R<exchange::FuturesAccount> futures_account(const Credential& c) override;
    R<bool> hedge_mode(const Credential& c) override;
    S set_isolated(const Credential& c, std::string_view symbol) override;
    S set_leverage(const Credential& c, std::string_view symbol, uint8_t leverage) override;
    R<exchange::SymbolRules> symbol_rules(const Credential& c, std::string_view symbol) override;
    R<std::vector<exchange::UserTrade>> user_trades(const Credential& c, std::string_view symbol,
                                                    int64_t since_ms) override;
    R<std::vector<exchange::RecentOrder>> recent_orders(const Credential& c,
                                                        std::string_view symbol) override;
    R<exchange::OrderFill> market_order(const Credential& c, std::string_view symbol, bool buy,
                                        std::optional<std::string> client_id, double qty,
                                        bool reduce_only) override;
    R<exchange::ProtectivePlacement> place_protective(
        const Credential& c, std::string_view symbol, double trigger, bool is_long,
        bool take_profit, std::optional<int64_t> n = std::nullopt,
        std::string_view owner = exchange::kSignalOwner) override;
    R<exchange::ProtectiveStatus> algo_status(
        const Credential& c, std::string_view symbol, int64_t n,
        std::string_view owner = exchange::kSignalOwner) override;
    R<exchange::OrderState> order_by_client_id(
        const Credential& c, std::string_view symbol, std::string_view client_id,
        int64_t search_ms = exchange::kWholeHistory) override;
    S cancel_symbol_orders(const Credential& c, std::string_view symbol) override;
    R<exchange::HeldPosition> g_held(exchange::VenueConnection& conn,
                                     const exchange::MarketInfo& market) override;
    R<std::vector<exchange::RestingTrigger>> g_resting(exchange::VenueConnection& conn,
                                                       const exchange::MarketInfo& market,
                                                       const exchange::HeldPosition& held,
                                                       std::optional<int64_t> match_id,
                                                       std::string_view owner) override;
    S g_place(exchange::VenueConnection& conn, const exchange::MarketInfo& market,
              const exchange::HeldPosition& held, double trigger, int64_t new_id, uint32_t retry,
              bool take_profit, std::string_view owner) override;
    S g_cancel(exchange::VenueConnection& conn, const exchange::RestingTrigger& order) override;
    R<std::vector<exchange::UnifiedOrder>> g_open_orders(
        exchange::VenueConnection& conn, const exchange::MarketInfo& market) override;
    R<Json> okx_algos_pending(exchange::VenueConnection& conn, std::string_view market_id,
                              std::string_view ord_type) override;

    // The protective ids the placements were asked to take, in order (none
    // when the caller let the adapter pick).
    std::vector<std::optional<int64_t>> placement_ids;
    // Whose they were, in the same order.
    std::vector<std::string> placement_owners;

  private:
    void note(std::string line);
    // True when the answer of this call of `op` is to be lost.
    bool lost(std::string_view op);
    template <class T>
    T answer(std::string_view op, T result) {
        if (lost(op)) return exchange::BinanceKeyCheckError::unknown();
        return result;
    }
    std::map<std::string, int, std::less<>> lose_;
    mutable std::mutex mu_;
    std::vector<std::string> calls_;
    std::map<exchange::VenueKind, std::shared_ptr<FakeVenueConnection>> conns_;
    int64_t next_order_ = 1;
};

}  // namespace vorlo::fakes
