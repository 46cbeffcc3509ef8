#include "fakes/fake_venue_api.h"

#include <cmath>
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "platform/crypto.h"

namespace vorlo::fakes {

struct FakeVenueApi::Dialect {
    virtual ~Dialect() = default;
    virtual std::vector<std::string> hosts() const = 0;
    virtual ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) = 0;
};

namespace {

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

ScriptedResponse json_answer(const Json& body, int status = 200) {
    ScriptedResponse r;
    r.status = status;
    r.body = body.dump();
    return r;
}

Json body_json(const RecordedRequest& req) {
    Json j = Json::parse(req.body, nullptr, false);
    return j.is_discarded() ? Json::object() : j;
}

std::string str(const Json& j, const char* k) {
    if (!j.is_object() || !j.contains(k)) return {};
    const Json& v = j[k];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

double dbl(const std::string& s) {
    return s.empty() ? 0 : std::strtod(s.c_str(), nullptr);
}

// --- Bybit v5 ---

struct Bybit final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override {
        return {"api.bybit.com", "api-testnet.bybit.com"};
    }

    static Json ok(Json result) {
        return Json{{"retCode", 0},
                    {"retMsg", "OK"},
                    {"result", std::move(result)},
                    {"retExtInfo", Json::object()},
                    {"time", 1700000000000}};
    }
    static ScriptedResponse fail(int code, const std::string& msg) {
        return json_answer(Json{{"retCode", code},
                                {"retMsg", msg},
                                {"result", Json::object()},
                                {"retExtInfo", Json::object()},
                                {"time", 1700000000000}});
    }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        std::string status = o.status == "filled"     ? "Filled"
                             : o.status == "canceled" ? "Cancelled"
                             : o.trigger > 0          ? "Untriggered"
                                                      : "New";
        return Json{{"orderId", o.id},
                    {"orderLinkId", o.client_id},
                    {"symbol", st.base + "USDT"},
                    {"side", o.buy ? "Buy" : "Sell"},
                    {"orderType", "Market"},
                    {"price", "0"},
                    {"qty", num(o.qty)},
                    {"orderStatus", status},
                    {"avgPrice", o.avg > 0 ? num(o.avg) : ""},
                    {"cumExecQty", num(o.filled)},
                    {"cumExecValue", num(o.filled * o.avg)},
                    {"cumExecFee", "0"},
                    {"triggerPrice", o.trigger > 0 ? num(o.trigger) : ""},
                    {"stopOrderType", ""},
                    {"takeProfit", ""},
                    {"stopLoss", ""},
                    {"reduceOnly", o.reduce_only},
                    {"timeInForce", "IOC"},
                    {"positionIdx", 0},
                    {"createdTime", std::to_string(o.time_ms)},
                    {"updatedTime", std::to_string(o.time_ms)}};
    }

    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        const std::string ts = req.header("X-BAPI-TIMESTAMP");
        const std::string recv = req.header("X-BAPI-RECV-WINDOW");
        const std::string payload =
            ts + api.api_key() + recv + (req.method == "GET" ? req.query : req.body);
        return req.header("X-BAPI-API-KEY") == api.api_key() &&
               crypto::constant_time_equal(req.header("X-BAPI-SIGN"),
                                           crypto::hmac_sha256_hex(api.secret(), payload));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        const std::string& p = req.path;
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string sym = st.base + "USDT";
        if (p == "/v5/market/instruments-info") {
            Json m = {
                {"symbol", sym},
                {"contractType", "LinearPerpetual"},
                {"status", "Trading"},
                {"baseCoin", st.base},
                {"quoteCoin", "USDT"},
                {"settleCoin", "USDT"},
                {"launchTime", "1585526400000"},
                {"deliveryTime", "0"},
                {"priceScale", "1"},
                {"leverageFilter",
                 {{"minLeverage", "1"}, {"maxLeverage", "100.00"}, {"leverageStep", "0.01"}}},
                {"priceFilter",
                 {{"minPrice", "0.10"}, {"maxPrice", "1999999.80"}, {"tickSize", num(st.tick)}}},
                {"lotSizeFilter",
                 {{"maxOrderQty", "1000"},
                  {"maxMktOrderQty", num(st.max_amount)},
                  {"minOrderQty", num(st.min_amount)},
                  {"qtyStep", num(st.amount_step)},
                  {"minNotionalValue", "5"}}},
                {"unifiedMarginTrade", true},
                {"fundingInterval", 480}};
            return json_answer(
                ok({{"category", "linear"}, {"list", Json::array({m})}, {"nextPageCursor", ""}}));
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return fail(10003, "API key is invalid.");
        }
        const Json b = body_json(req);
        if (p == "/v5/user/query-api") {
            Json r = st.permissions.is_object() ? st.permissions : Json::object();
            r["apiKey"] = api.api_key();
            r["unified"] = 0;
            r["uta"] = 1;
            if (!r.contains("readOnly")) r["readOnly"] = 0;
            if (!r.contains("permissions"))
                r["permissions"] = {{"ContractTrade", {"Order", "Position"}},
                                    {"Wallet", Json::array()}};
            return json_answer(ok(r));
        }
        if (p == "/v5/account/info")
            return json_answer(ok({{"unifiedMarginStatus", 4}, {"marginMode", "ISOLATED_MARGIN"}}));
        if (p == "/v5/account/set-margin-mode") {
            if (st.margin_mode == "isolated") return fail(100028, "margin mode not modified");
            st.margin_mode = "isolated";
            return json_answer(ok({{"reasons", Json::array()}}));
        }
        if (p == "/v5/position/set-leverage") {
            int lev = static_cast<int>(dbl(str(b, "buyLeverage")));
            if (lev == st.leverage) return fail(110043, "leverage not modified");
            st.leverage = lev;
            return json_answer(ok(Json::object()));
        }
        if (p == "/v5/account/wallet-balance") {
            Json coin = {{"coin", "USDT"},
                         {"walletBalance", num(st.balance)},
                         {"equity", num(st.balance)},
                         {"availableToWithdraw", num(st.balance * 0.9)},
                         {"locked", "0"},
                         {"totalPositionIM", num(st.balance * 0.1)},
                         {"totalOrderIM", "0"},
                         {"unrealisedPnl", "0"},
                         {"usdValue", num(st.balance)}};
            Json acct = {{"accountType", "UNIFIED"},
                         {"totalEquity", num(st.balance)},
                         {"totalWalletBalance", num(st.balance)},
                         {"totalAvailableBalance", num(st.balance * 0.9)},
                         {"coin", Json::array({coin})}};
            return json_answer(ok({{"list", Json::array({acct})}}));
        }
        if (p == "/v5/position/list") {
            Json list = Json::array();
            Json e = {{"symbol", sym},
                      {"positionIdx", st.hedge ? 1 : 0},
                      {"side", st.position > 0   ? "Buy"
                               : st.position < 0 ? "Sell"
                                                 : ""},
                      {"size", num(std::fabs(st.position))},
                      {"avgPrice", num(st.entry)},
                      {"positionValue", num(std::fabs(st.position) * st.entry)},
                      {"leverage", std::to_string(st.leverage)},
                      {"markPrice", num(st.price)},
                      {"unrealisedPnl", num((st.price - st.entry) * st.position)},
                      {"tradeMode", 1},
                      {"stopLoss", st.position_stop},
                      {"takeProfit", st.position_take},
                      {"tpslMode", "Full"},
                      {"createdTime", "1700000000000"},
                      {"updatedTime", "1700000000000"}};
            list.push_back(e);
            return json_answer(
                ok({{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}}));
        }
        if (p == "/v5/position/trading-stop") {
            if (st.position == 0) return fail(10001, "can not set tp/sl/ts for zero position");
            if (b.contains("stopLoss"))
                st.position_stop = str(b, "stopLoss") == "0" ? "" : str(b, "stopLoss");
            if (b.contains("takeProfit"))
                st.position_take = str(b, "takeProfit") == "0" ? "" : str(b, "takeProfit");
            return json_answer(ok(Json::object()));
        }
        if (p == "/v5/order/create") {
            const bool buy = str(b, "side") == "Buy";
            const double qty = dbl(str(b, "qty"));
            const bool reduce = b.value("reduceOnly", false);
            if (!str(b, "triggerPrice").empty()) {
                auto& o = api.rest(buy, qty, dbl(str(b, "triggerPrice")), false,
                                   str(b, "orderLinkId"), reduce, false);
                return json_answer(ok({{"orderId", o.id}, {"orderLinkId", o.client_id}}));
            }
            auto& o = api.market(buy, qty, str(b, "orderLinkId"), reduce);
            return json_answer(ok({{"orderId", o.id}, {"orderLinkId", o.client_id}}));
        }
        if (p == "/v5/order/realtime" || p == "/v5/order/history") {
            const bool open_only = p == "/v5/order/realtime" && req.param("orderId").empty() &&
                                   req.param("orderLinkId").empty();
            const bool stop_filter = req.param("orderFilter") == "StopOrder";
            Json list = Json::array();
            for (const auto& o : st.orders) {
                if (!req.param("orderId").empty() && o.id != req.param("orderId")) continue;
                if (!req.param("orderLinkId").empty() && o.client_id != req.param("orderLinkId"))
                    continue;
                if (open_only && o.status != "open") continue;
                if (open_only && stop_filter != (o.trigger > 0)) continue;
                if (p == "/v5/order/history" && o.status == "open") continue;
                list.push_back(order_json(st, o));
            }
            if (p == "/v5/order/history" && !req.param("stopOrderType").empty()) {
                // The position's own stop, once it fired.
                list = Json::array();
                for (const auto& o : st.orders)
                    if (o.client_id == "position-" + req.param("stopOrderType")) {
                        Json j = order_json(st, o);
                        j["stopOrderType"] = req.param("stopOrderType");
                        list.push_back(j);
                    }
            }
            return json_answer(
                ok({{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}}));
        }
        if (p == "/v5/order/cancel") {
            VenueOrder* o =
                api.find(str(b, "orderId").empty() ? str(b, "orderLinkId") : str(b, "orderId"));
            if (!o || o->status != "open")
                return fail(110001, "order not exists or too late to cancel");
            o->status = "canceled";
            return json_answer(ok({{"orderId", o->id}, {"orderLinkId", o->client_id}}));
        }
        if (p == "/v5/order/cancel-all") {
            Json list = Json::array();
            const bool stops = str(b, "orderFilter") == "StopOrder";
            for (auto& o : st.orders)
                if (o.status == "open" && (o.trigger > 0) == stops) {
                    o.status = "canceled";
                    list.push_back({{"orderId", o.id}, {"orderLinkId", o.client_id}});
                }
            return json_answer(ok({{"list", list}, {"success", "1"}}));
        }
        if (p == "/v5/execution/list") {
            Json list = Json::array();
            const int64_t start =
                req.param("startTime").empty() ? 0 : std::stoll(req.param("startTime"));
            for (const auto& t : st.trades) {
                if (t.time_ms < start) continue;
                list.push_back({{"symbol", sym},
                                {"execId", t.id},
                                {"orderId", t.order_id},
                                {"orderLinkId", ""},
                                {"side", t.buy ? "Buy" : "Sell"},
                                {"execPrice", num(t.price)},
                                {"execQty", num(t.qty)},
                                {"execValue", num(t.price * t.qty)},
                                {"execFee", num(t.fee)},
                                {"feeRate", "0.0006"},
                                {"execType", "Trade"},
                                {"isMaker", false},
                                {"execTime", std::to_string(t.time_ms)},
                                {"orderType", "Market"}});
            }
            return json_answer(
                ok({{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}}));
        }
        return fail(10004, "unknown path " + p);
    }
};

// --- Gate API v4, USDT futures ---

std::string sha512_hex(std::string_view data) {
    unsigned char out[SHA512_DIGEST_LENGTH];
    SHA512(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : out) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

std::string hmac512_hex(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    HMAC(EVP_sha512(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[out[i] >> 4];
        s += hex[out[i] & 15];
    }
    return s;
}

struct Gate final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override {
        return {"api.gateio.ws", "api-testnet.gateapi.io"};
    }

    static ScriptedResponse fail(int status, const std::string& label, const std::string& msg) {
        return json_answer(Json{{"label", label}, {"message", msg}}, status);
    }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        const double signed_size = o.buy ? o.qty : -o.qty;
        return Json{
            {"id", std::stoll(o.id)},
            {"user", 1},
            {"contract", st.base + "_USDT"},
            {"create_time", static_cast<double>(o.time_ms) / 1000},
            {"finish_time", static_cast<double>(o.time_ms) / 1000},
            {"finish_as", o.status == "filled"     ? "filled"
                          : o.status == "canceled" ? "cancelled"
                                                   : ""},
            {"status", o.status == "open" ? "open" : "finished"},
            {"size", static_cast<int64_t>(std::llround(signed_size))},
            {"left", o.status == "filled" ? 0 : static_cast<int64_t>(std::llround(signed_size))},
            {"price", "0"},
            {"fill_price", num(o.avg)},
            {"is_reduce_only", o.reduce_only},
            {"is_close", false},
            {"tif", "ioc"},
            {"text", o.client_id}};
    }

    static Json price_order_json(const VenueState& st, const VenueOrder& o) {
        const double signed_size = o.buy ? o.qty : -o.qty;
        return Json{{"id", std::stoll(o.id)},
                    {"user", 1},
                    {"initial",
                     {{"contract", st.base + "_USDT"},
                      {"size", static_cast<int64_t>(std::llround(signed_size))},
                      {"price", "0"},
                      {"tif", "ioc"},
                      {"text", o.client_id},
                      {"is_reduce_only", o.reduce_only},
                      {"is_close", false}}},
                    {"trigger",
                     {{"strategy_type", 0},
                      {"price_type", 1},
                      {"price", num(o.trigger)},
                      {"rule", o.buy ? 1 : 2},
                      {"expiration", 0}}},
                    {"status", o.status == "open"     ? "open"
                               : o.status == "filled" ? "finished"
                                                      : "cancelled"},
                    {"finish_as", o.status == "filled"     ? "succeeded"
                                  : o.status == "canceled" ? "cancelled"
                                                           : ""},
                    {"create_time", static_cast<double>(o.time_ms) / 1000},
                    {"finish_time", static_cast<double>(o.time_ms) / 1000},
                    {"reason", ""}};
    }

    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        const std::string payload = req.method + "\n" + req.path + "\n" + req.query + "\n" +
                                    sha512_hex(req.body) + "\n" + req.header("Timestamp");
        return req.header("KEY") == api.api_key() &&
               crypto::constant_time_equal(req.header("SIGN"), hmac512_hex(api.secret(), payload));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        std::string p = req.path;
        const std::string prefix = "/api/v4";
        if (p.rfind(prefix, 0) == 0) p = p.substr(prefix.size());
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string contract = st.base + "_USDT";
        if (p == "/futures/usdt/contracts") {
            Json c = {{"name", contract},
                      {"type", "direct"},
                      {"quanto_multiplier", num(st.contract_size)},
                      {"leverage_min", "1"},
                      {"leverage_max", "100"},
                      {"mark_price", num(st.price)},
                      {"order_price_round", num(st.tick)},
                      {"mark_price_round", "0.01"},
                      {"order_size_min", static_cast<int64_t>(st.min_amount)},
                      {"order_size_max", static_cast<int64_t>(st.max_amount)},
                      {"maker_fee_rate", "-0.00025"},
                      {"taker_fee_rate", "0.00075"},
                      {"in_delisting", false},
                      {"status", "trading"},
                      {"enable_decimal", false},
                      {"create_time", 1600000000}};
            return json_answer(Json::array({c}));
        }
        if (p == "/futures/btc/contracts") return json_answer(Json::array());
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return fail(401, "INVALID_SIGNATURE", "Signature mismatch");
        }
        const Json b = body_json(req);
        if (p == "/account/detail") return json_answer({{"user_id", 1}, {"key", {{"mode", 1}}}});
        if (p == "/account/main_keys") {
            Json perms = st.permissions.is_array()
                             ? st.permissions
                             : Json::array({{{"name", "futures"}, {"read_only", false}}});
            return json_answer(Json::array({{{"mode", 1},
                                             {"name", "bot"},
                                             {"perms", perms},
                                             {"key", api.api_key()},
                                             {"state", 1}}}));
        }
        if (p == "/futures/usdt/accounts")
            return json_answer({{"total", num(st.balance)},
                                {"available", num(st.balance * 0.9)},
                                {"unrealised_pnl", "0"},
                                {"currency", "USDT"},
                                {"position_mode", st.hedge ? "dual" : "single"},
                                {"in_dual_mode", st.hedge}});
        if (p == "/futures/usdt/positions/" + contract + "/leverage") {
            st.leverage = std::atoi(req.param("leverage").c_str());
            st.margin_mode = "isolated";
            return json_answer(
                {{"contract", contract}, {"leverage", req.param("leverage")}, {"size", 0}});
        }
        if (p == "/futures/usdt/positions" || p == "/futures/usdt/positions/" + contract) {
            Json pos = {
                {"contract", contract},
                {"size", static_cast<int64_t>(std::llround(st.position))},
                {"entry_price", num(st.entry)},
                {"mark_price", num(st.price)},
                {"unrealised_pnl", num((st.price - st.entry) * st.position * st.contract_size)},
                {"leverage", std::to_string(st.leverage)},
                {"margin", "10"},
                {"mode", "single"},
                {"value", num(std::fabs(st.position) * st.price * st.contract_size)},
                {"realised_pnl", "0"},
                {"cross_leverage_limit", "0"}};
            if (p == "/futures/usdt/positions") return json_answer(Json::array({pos}));
            return json_answer(pos);
        }
        if (p == "/futures/usdt/orders" && req.method == "POST") {
            const int64_t size = b.value("size", int64_t{0});
            auto& o = api.market(size > 0, static_cast<double>(std::llabs(size)), str(b, "text"),
                                 b.value("reduce_only", false));
            return json_answer(order_json(st, o), 201);
        }
        if (p == "/futures/usdt/price_orders" && req.method == "POST") {
            const Json& init = b["initial"];
            const int64_t size = init.value("size", int64_t{0});
            const double trigger = dbl(str(b["trigger"], "price"));
            auto& o = api.rest(size > 0, static_cast<double>(std::llabs(size)), trigger, false,
                               str(init, "text"), init.value("reduce_only", false), false);
            return json_answer({{"id", std::stoll(o.id)}}, 201);
        }
        const bool price = p.rfind("/futures/usdt/price_orders", 0) == 0;
        if (p == "/futures/usdt/orders" || p == "/futures/usdt/price_orders" ||
            p == "/futures/usdt/orders_timerange") {
            const std::string status = req.param("status");
            Json list = Json::array();
            for (const auto& o : st.orders) {
                if (price != (o.trigger > 0)) continue;
                if (status == "open" && o.status != "open") continue;
                if (status == "finished" && o.status == "open") continue;
                list.push_back(price ? price_order_json(st, o) : order_json(st, o));
            }
            return json_answer(list);
        }
        const std::string orders_prefix =
            price ? "/futures/usdt/price_orders/" : "/futures/usdt/orders/";
        if (p.rfind(orders_prefix, 0) == 0) {
            VenueOrder* o = api.find(p.substr(orders_prefix.size()));
            if (!o || price != (o->trigger > 0))
                return fail(404, "ORDER_NOT_FOUND", "Order not found");
            if (req.method == "DELETE") {
                if (o->status != "open") return fail(404, "ORDER_NOT_FOUND", "Order not found");
                o->status = "canceled";
            }
            return json_answer(price ? price_order_json(st, *o) : order_json(st, *o));
        }
        if (p == "/futures/usdt/my_trades_timerange" || p == "/futures/usdt/my_trades") {
            Json list = Json::array();
            const double from = req.param("from").empty() ? 0 : dbl(req.param("from"));
            for (const auto& t : st.trades) {
                if (static_cast<double>(t.time_ms) / 1000 < from) continue;
                list.push_back(
                    {{"trade_id", t.id},
                     {"create_time", static_cast<double>(t.time_ms) / 1000},
                     {"contract", contract},
                     {"order_id", t.order_id},
                     {"size", static_cast<int64_t>(std::llround(t.buy ? t.qty : -t.qty))},
                     {"price", num(t.price)},
                     {"role", "taker"},
                     {"text", ""},
                     {"fee", num(t.fee)},
                     {"point_fee", "0"}});
            }
            return json_answer(list);
        }
        return fail(404, "NOT_FOUND", "unknown path " + p);
    }
};


// --- OKX API v5, USDT swaps in net mode ---

struct Okx final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override { return {"www.okx.com"}; }

    static ScriptedResponse answer(Json data, const std::string& code = "0", const std::string& msg = "") {
        return json_answer(Json{{"code", code}, {"msg", msg}, {"data", std::move(data)}});
    }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        return Json{{"instType", "SWAP"}, {"instId", st.base + "-USDT-SWAP"}, {"ordId", o.id},
                    {"clOrdId", o.client_id}, {"px", ""}, {"sz", num(o.qty)}, {"ordType", "market"},
                    {"side", o.buy ? "buy" : "sell"}, {"posSide", "net"}, {"tdMode", "isolated"},
                    {"accFillSz", num(o.filled)}, {"fillSz", num(o.filled)}, {"avgPx", o.avg > 0 ? num(o.avg) : ""},
                    {"fillPx", o.avg > 0 ? num(o.avg) : ""},
                    {"state", o.status == "filled" ? "filled" : o.status == "canceled" ? "canceled" : "live"},
                    {"reduceOnly", o.reduce_only ? "true" : "false"}, {"fee", "0"}, {"feeCcy", "USDT"},
                    {"lever", "5"}, {"cTime", std::to_string(o.time_ms)}, {"uTime", std::to_string(o.time_ms)}};
    }

    static Json algo_json(const VenueState& st, const VenueOrder& o) {
        const std::string k = o.take_profit ? "tp" : "sl";
        const std::string other = o.take_profit ? "sl" : "tp";
        return Json{{"algoId", o.id}, {"algoClOrdId", o.client_id}, {"instType", "SWAP"},
                    {"instId", st.base + "-USDT-SWAP"}, {"ordType", "conditional"},
                    {"side", o.buy ? "buy" : "sell"}, {"posSide", "net"}, {"tdMode", "isolated"},
                    {"sz", ""}, {"closeFraction", "1"}, {"reduceOnly", "true"},
                    {"state", o.status == "filled" ? "effective" : o.status == "canceled" ? "canceled" : "live"},
                    {k + "TriggerPx", num(o.trigger)}, {k + "OrdPx", "-1"}, {k + "TriggerPxType", "mark"},
                    {other + "TriggerPx", ""}, {other + "OrdPx", ""},
                    {"cTime", std::to_string(o.time_ms)}, {"uTime", std::to_string(o.time_ms)}};
    }

    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        std::string target = req.path + (req.query.empty() ? "" : "?" + req.query);
        const std::string payload = req.header("OK-ACCESS-TIMESTAMP") + req.method + target + req.body;
        return req.header("OK-ACCESS-KEY") == api.api_key() &&
               req.header("OK-ACCESS-PASSPHRASE") == api.passphrase() &&
               crypto::constant_time_equal(req.header("OK-ACCESS-SIGN"),
                                           crypto::base64_encode(crypto::hmac_sha256(api.secret(), payload)));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        std::string p = req.path;
        if (p.rfind("/api/v5", 0) == 0) p = p.substr(7);
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string inst = st.base + "-USDT-SWAP";
        if (p == "/public/instruments") {
            if (req.param("instType") != "SWAP") return answer(Json::array());
            Json m = {{"instType", "SWAP"}, {"instId", inst}, {"uly", st.base + "-USDT"},
                      {"instFamily", st.base + "-USDT"}, {"baseCcy", ""}, {"quoteCcy", ""},
                      {"settleCcy", "USDT"}, {"ctVal", num(st.contract_size)}, {"ctMult", "1"},
                      {"ctValCcy", st.base}, {"ctType", "linear"}, {"lotSz", num(st.amount_step)},
                      {"minSz", num(st.min_amount)}, {"maxMktSz", num(st.max_amount)},
                      {"tickSz", num(st.tick)}, {"state", "live"}, {"listTime", "1611916828000"},
                      {"expTime", ""}, {"lever", "100"}, {"alias", ""}};
            return answer(Json::array({m}));
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return json_answer(Json{{"code", "50113"}, {"msg", "Invalid Sign"}, {"data", Json::array()}}, 401);
        }
        const Json b = body_json(req);
        if (p == "/account/config") {
            Json cfg = {{"uid", "1"}, {"acctLv", "2"}, {"posMode", st.hedge ? "long_short_mode" : "net_mode"},
                        {"perm", st.permissions.is_string() ? st.permissions.get<std::string>() : "read_only,trade"},
                        {"level", "Lv1"}};
            return answer(Json::array({cfg}));
        }
        if (p == "/account/set-leverage") {
            if (!b.contains("lever") || !b["lever"].is_string())
                return answer(Json::array(), "51000", "Parameter lever error");
            st.leverage = std::atoi(b["lever"].get<std::string>().c_str());
            return answer(Json::array({{{"lever", b["lever"]}, {"mgnMode", str(b, "mgnMode")}, {"instId", inst}}}));
        }
        if (p == "/account/balance") {
            Json d = {{"ccy", "USDT"}, {"eq", num(st.balance)}, {"cashBal", num(st.balance)},
                      {"availBal", num(st.balance * 0.9)}, {"frozenBal", num(st.balance * 0.1)},
                      {"availEq", num(st.balance * 0.9)}, {"upl", "0"}};
            return answer(Json::array({{{"totalEq", num(st.balance)}, {"details", Json::array({d})},
                                        {"uTime", "1700000000000"}}}));
        }
        if (p == "/account/positions") {
            Json list = Json::array();
            if (st.position != 0)
                list.push_back({{"instType", "SWAP"}, {"instId", inst}, {"mgnMode", "isolated"},
                                {"posSide", "net"}, {"pos", num(st.position)}, {"avgPx", num(st.entry)},
                                {"upl", num((st.price - st.entry) * st.position * st.contract_size)},
                                {"lever", std::to_string(st.leverage)}, {"markPx", num(st.price)},
                                {"notionalUsd", num(std::fabs(st.position) * st.contract_size * st.price)},
                                {"ccy", "USDT"}, {"cTime", "1700000000000"}, {"uTime", "1700000000000"}});
            return answer(list);
        }
        if ((p == "/trade/order" || p == "/trade/batch-orders") && req.method == "POST") {
            Json out = Json::array();
            for (const Json& e : b.is_array() ? b : Json::array({b})) {
                const bool reduce = str(e, "reduceOnly") == "true" ||
                                    (e.contains("reduceOnly") && e["reduceOnly"] == Json(true));
                auto& o = api.market(str(e, "side") == "buy", dbl(str(e, "sz")), str(e, "clOrdId"), reduce);
                out.push_back({{"ordId", o.id}, {"clOrdId", o.client_id}, {"sCode", "0"}, {"sMsg", ""}});
            }
            return answer(out);
        }
        if (p == "/trade/order") {
            VenueOrder* o = api.find(req.param("ordId").empty() ? req.param("clOrdId") : req.param("ordId"));
            if (!o || o->trigger > 0) return answer(Json::array(), "51603", "Order does not exist");
            return answer(Json::array({order_json(st, *o)}));
        }
        if (p == "/trade/orders-pending" || p == "/trade/orders-history" || p == "/trade/orders-history-archive") {
            Json list = Json::array();
            for (const auto& o : st.orders) {
                if (o.trigger > 0) continue;
                if ((p == "/trade/orders-pending") != (o.status == "open")) continue;
                list.push_back(order_json(st, o));
            }
            return answer(list);
        }
        if (p == "/trade/cancel-order") {
            VenueOrder* o = api.find(str(b, "ordId"));
            if (!o || o->status != "open") return answer(Json::array(), "51400", "Order cancellation failed as the order has been filled, canceled or does not exist");
            o->status = "canceled";
            return answer(Json::array({{{"ordId", o->id}, {"sCode", "0"}}}));
        }
        if (p == "/trade/order-algo" && req.method == "POST") {
            const bool tp = b.contains("tpTriggerPx");
            auto& o = api.rest(str(b, "side") == "buy", 0, dbl(str(b, tp ? "tpTriggerPx" : "slTriggerPx")), tp,
                               str(b, "algoClOrdId"), true, true);
            return answer(Json::array({{{"algoId", o.id}, {"algoClOrdId", o.client_id}, {"sCode", "0"}}}));
        }
        if (p == "/trade/order-algo") {
            VenueOrder* o = api.find(req.param("algoId").empty() ? req.param("algoClOrdId") : req.param("algoId"));
            if (!o || !(o->trigger > 0)) return answer(Json::array(), "51603", "Order does not exist");
            return answer(Json::array({algo_json(st, *o)}));
        }
        if (p == "/trade/orders-algo-pending" || p == "/trade/orders-algo-history") {
            Json list = Json::array();
            const std::string type = req.param("ordType");
            for (const auto& o : st.orders) {
                if (!(o.trigger > 0)) continue;
                if (!type.empty() && type.find("conditional") == std::string::npos) continue;
                if ((p == "/trade/orders-algo-pending") != (o.status == "open")) continue;
                list.push_back(algo_json(st, o));
            }
            return answer(list);
        }
        if (p == "/trade/amend-algos") {
            VenueOrder* o = api.find(str(b, "algoId").empty() ? str(b, "algoClOrdId") : str(b, "algoId"));
            if (!o || o->status != "open") return answer(Json::array(), "51603", "Order does not exist");
            if (b.contains("newSlTriggerPx")) o->trigger = dbl(str(b, "newSlTriggerPx"));
            if (b.contains("newTpTriggerPx")) o->trigger = dbl(str(b, "newTpTriggerPx"));
            return answer(Json::array({{{"algoId", o->id}, {"sCode", "0"}}}));
        }
        if (p == "/trade/cancel-algos") {
            Json out = Json::array();
            for (const auto& e : b) {
                VenueOrder* o = api.find(str(e, "algoId").empty() ? str(e, "algoClOrdId") : str(e, "algoId"));
                if (!o || o->status != "open") return answer(Json::array(), "51603", "Order does not exist");
                o->status = "canceled";
                out.push_back({{"algoId", o->id}, {"sCode", "0"}});
            }
            return answer(out);
        }
        if (p == "/trade/fills" || p == "/trade/fills-history") {
            Json list = Json::array();
            const int64_t begin = req.param("begin").empty() ? 0 : std::stoll(req.param("begin"));
            for (const auto& t : st.trades) {
                if (t.time_ms < begin) continue;
                list.push_back({{"instType", "SWAP"}, {"instId", inst}, {"tradeId", t.id}, {"ordId", t.order_id},
                                {"clOrdId", ""}, {"fillPx", num(t.price)}, {"fillSz", num(t.qty)},
                                {"side", t.buy ? "buy" : "sell"}, {"posSide", "net"}, {"execType", "T"},
                                {"fee", num(-t.fee)}, {"feeCcy", "USDT"}, {"ts", std::to_string(t.time_ms)}});
            }
            return answer(list);
        }
        return answer(Json::array(), "50014", "unknown path " + p);
    }
};

}  // namespace

FakeVenueApi::FakeVenueApi(std::string venue, std::string api_key, std::string secret,
                           std::string passphrase)
    : venue_(std::move(venue)),
      key_(std::move(api_key)),
      secret_(std::move(secret)),
      passphrase_(std::move(passphrase)) {
    if (venue_ == "bybit") dialect_ = std::make_unique<Bybit>();
    if (venue_ == "gate") dialect_ = std::make_unique<Gate>();
    if (venue_ == "okx") dialect_ = std::make_unique<Okx>();
    if (!dialect_) std::abort();
    http_.fallback([this](const RecordedRequest& req) { return dialect_->handle(*this, req); });
}

FakeVenueApi::~FakeVenueApi() {
    http_.stop();
}

std::map<std::string, std::string> FakeVenueApi::hosts() const {
    std::map<std::string, std::string> out;
    for (const auto& h : dialect_->hosts()) out[h] = http_.base_url();
    return out;
}

void FakeVenueApi::with(const std::function<void(VenueState&)>& f) {
    std::lock_guard lk(mu_);
    f(st_);
}

VenueState FakeVenueApi::state() {
    std::lock_guard lk(mu_);
    return st_;
}

void FakeVenueApi::set_secret(std::string secret) {
    std::lock_guard lk(mu_);
    secret_ = std::move(secret);
}

std::string FakeVenueApi::secret() const {
    return secret_;
}

int FakeVenueApi::bad_signatures() const {
    std::lock_guard lk(mu_);
    return bad_signatures_;
}

std::string FakeVenueApi::new_id() {
    return std::to_string(st_.next_id++);
}

void FakeVenueApi::apply_fill(bool buy, double qty, double price) {
    const double signed_qty = buy ? qty : -qty;
    const double before = st_.position;
    const double after = before + signed_qty;
    if (before == 0 || (before > 0) == (signed_qty > 0)) {
        st_.entry = (st_.entry * std::fabs(before) + price * qty) / std::fabs(after);
    } else if (after != 0 && (after > 0) != (before > 0)) {
        st_.entry = price;
    }
    st_.position = std::round(after * 1e9) / 1e9;
    if (st_.position == 0) {
        st_.entry = 0;
        st_.position_stop.clear();
        st_.position_take.clear();
    }
    VenueTrade t;
    t.id = "t" + new_id();
    t.order_id = st_.orders.empty() ? "" : st_.orders.back().id;
    t.buy = buy;
    t.price = price;
    t.qty = qty;
    t.fee = price * qty * st_.contract_size * 0.0006;
    t.time_ms = 1700000000000 + st_.next_id;
    st_.trades.push_back(t);
}

VenueOrder& FakeVenueApi::market(bool buy, double qty, std::string client_id, bool reduce_only) {
    VenueOrder o;
    o.id = new_id();
    o.client_id = std::move(client_id);
    o.buy = buy;
    o.qty = qty;
    o.reduce_only = reduce_only;
    o.time_ms = 1700000000000 + st_.next_id;
    if (reduce_only) {
        // Never more than the position it reduces.
        const double held = std::fabs(st_.position);
        if ((st_.position > 0) == buy || st_.position == 0) qty = 0;
        qty = std::min(qty, held);
    }
    o.status = "filled";
    o.filled = qty;
    o.avg = st_.price;
    st_.orders.push_back(o);
    if (qty > 0) {
        apply_fill(buy, qty, st_.price);
        st_.trades.back().order_id = o.id;
    }
    return st_.orders.back();
}

VenueOrder& FakeVenueApi::rest(bool buy, double qty, double trigger, bool take_profit,
                               std::string client_id, bool reduce_only, bool close_position) {
    VenueOrder o;
    o.id = new_id();
    o.client_id = std::move(client_id);
    o.buy = buy;
    o.qty = qty;
    o.trigger = trigger;
    o.take_profit = take_profit;
    o.reduce_only = reduce_only;
    o.close_position = close_position;
    o.time_ms = 1700000000000 + st_.next_id;
    st_.orders.push_back(o);
    return st_.orders.back();
}

VenueOrder* FakeVenueApi::find(const std::string& id) {
    for (auto& o : st_.orders)
        if (o.id == id || (!o.client_id.empty() && o.client_id == id)) return &o;
    return nullptr;
}

void FakeVenueApi::fire(const std::string& order_id) {
    std::lock_guard lk(mu_);
    VenueOrder* o = find(order_id);
    if (!o || o->status != "open") return;
    double qty =
        o->close_position ? std::fabs(st_.position) : std::min(o->qty, std::fabs(st_.position));
    o->status = "filled";
    o->filled = qty;
    o->avg = o->trigger;
    if (qty > 0) {
        apply_fill(o->buy, qty, o->trigger);
        st_.trades.back().order_id = o->id;
    }
}

void FakeVenueApi::fire_position_stop(bool take_profit) {
    std::lock_guard lk(mu_);
    const std::string& px = take_profit ? st_.position_take : st_.position_stop;
    if (px.empty() || st_.position == 0) return;
    const double price = std::strtod(px.c_str(), nullptr);
    VenueOrder o;
    o.id = new_id();
    o.client_id = take_profit ? "position-TakeProfit" : "position-StopLoss";
    o.buy = st_.position < 0;
    o.qty = std::fabs(st_.position);
    o.status = "filled";
    o.filled = o.qty;
    o.avg = price;
    o.trigger = price;
    o.time_ms = 1700000000000 + st_.next_id;
    st_.orders.push_back(o);
    apply_fill(o.buy, o.qty, price);
}

}  // namespace vorlo::fakes
