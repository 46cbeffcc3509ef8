#include "fakes/fake_venue_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <set>
#include <thread>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "platform/crypto.h"
#include "platform/text.h"

namespace vorlo::fakes {

struct FakeVenueApi::Dialect {
    virtual ~Dialect() = default;
    virtual std::vector<std::string> hosts() const = 0;
    virtual ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) = 0;
    // Of `hosts`, those of the venue's test environment.
    virtual std::vector<std::string> test_hosts() const { return {}; }
};

namespace {

std::string num(double v) {
    return general_text(v, 10);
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
    return s.empty() ? 0 : c_strtod(s.c_str(), nullptr);
}

// The account's fills from `from_ms` to `to_ms` (both ends in), newest
// first, at most `limit` of them ("limit" of the request, else `fallback`,
// never above `most`), as every venue lists its fills.
std::vector<const VenueTrade*> fills_in(const VenueState& st, const RecordedRequest& req,
                                        int64_t from_ms, int64_t to_ms, const char* limit_key,
                                        size_t fallback, size_t most) {
    const std::string asked = req.param(limit_key);
    const size_t limit = std::min<size_t>(
        asked.empty() ? fallback : static_cast<size_t>(std::max<int64_t>(std::stoll(asked), 1)),
        most);
    std::vector<const VenueTrade*> out;
    for (auto it = st.trades.rbegin(); it != st.trades.rend() && out.size() < limit; ++it)
        if (it->time_ms >= from_ms && it->time_ms <= to_ms) out.push_back(&*it);
    return out;
}

int64_t wall_now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A millisecond time of a request, or `fallback` when it names none.
int64_t ms_param(const RecordedRequest& req, const char* key, int64_t fallback) {
    const std::string v = req.param(key);
    return v.empty() ? fallback : std::stoll(v);
}

// The position a read of the venue's positions lists, with the fake's lock
// held: none while an empty-answer fault lasts.
double listed_position(VenueState& st) {
    if (st.hide_positions <= 0) return st.position;
    if (st.hide_positions_after > 0) {
        --st.hide_positions_after;
        return st.position;
    }
    --st.hide_positions;
    return 0;
}

// --- Bybit v5 ---

struct Bybit final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override {
        return {"api.bybit.com", "api-testnet.bybit.com"};
    }
    std::vector<std::string> test_hosts() const override { return {"api-testnet.bybit.com"}; }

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
                    {"stopOrderType", !o.stop_order_type.empty() ? o.stop_order_type
                                      : o.trigger > 0            ? "Stop"
                                                                 : ""},
                    {"createType",
                     o.stop_order_type.empty() ? "CreateByUser" : "CreateBy" + o.stop_order_type},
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
        if (p == "/v5/market/tickers") {
            Json list = Json::array();
            // Without a symbol: every ticker of the category (the fake lists
            // no spot pair).
            const std::string asked = req.param("symbol");
            const std::string category = req.param("category");
            if ((category == "linear" || category == "spot") && (asked == sym || asked.empty()))
                list.push_back({{"symbol", sym},
                                {"lastPrice", num(api.quoted(req))},
                                {"markPrice", num(api.quoted(req))}});
            return json_answer(ok({{"category", category}, {"list", list}}));
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            if (req.header("X-BAPI-API-KEY") != api.api_key())
                return fail(10003, "API key is invalid.");
            // A known key with a wrong signature: the venue repeats the text
            // it expected to be signed, the API key within it.
            return fail(10004, "error sign! origin_string[" + req.header("X-BAPI-TIMESTAMP") +
                                   api.api_key() + req.header("X-BAPI-RECV-WINDOW") +
                                   (req.method == "GET" ? req.query : req.body) + "]");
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
            if (st.refuse_margin_mode != 0) return fail(st.refuse_margin_mode, "refused");
            if (st.margin_mode == "isolated")
                return fail(110026, "Cross/isolated margin mode is not modified");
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
            const double pos = listed_position(st);
            const bool hidden = pos != st.position;
            Json e = {{"symbol", sym},
                      {"positionIdx", st.hedge ? 1 : 0},
                      {"side", pos > 0   ? "Buy"
                               : pos < 0 ? "Sell"
                                         : ""},
                      {"size", num(std::fabs(pos))},
                      {"avgPrice", num(hidden ? 0 : st.entry)},
                      {"positionValue", num(std::fabs(pos) * st.entry)},
                      {"leverage", std::to_string(st.leverage)},
                      {"markPrice", num(st.price)},
                      {"unrealisedPnl", num((st.price - st.entry) * pos)},
                      // A unified account's margin mode is the account's:
                      // the list always answers 0 here.
                      {"tradeMode", 0},
                      {"stopLoss", hidden ? "" : st.position_stop},
                      {"takeProfit", hidden ? "" : st.position_take},
                      {"tpslMode", "Full"},
                      {"createdTime", "1700000000000"},
                      {"updatedTime", "1700000000000"}};
            list.push_back(e);
            return json_answer(
                ok({{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}}));
        }
        if (p == "/v5/position/trading-stop") {
            if (st.position == 0) return fail(10001, "can not set tp/sl/ts for zero position");
            // A take-profit or stop on the wrong side of the price is refused.
            const bool long_pos = st.position > 0;
            const std::string held = long_pos ? "Buy" : "Sell";
            for (const char* k : {"takeProfit", "stopLoss"}) {
                const double px = dbl(str(b, k));
                if (!b.contains(k) || px == 0) continue;
                const bool tp = std::string(k) == "takeProfit";
                if (tp == long_pos ? px > st.price : px < st.price) continue;
                return fail(10001, std::string(tp ? "TakeProfit:" : "StopLoss:") + str(b, k) +
                                       " set for " + held + " position should be " +
                                       (tp == long_pos ? "higher" : "lower") +
                                       " than base_price:" + num(st.price));
            }
            // A level set again where it is changes nothing, which the venue
            // refuses in words of its own.
            auto same = [&](const char* k, const std::string& now) {
                return !b.contains(k) || dbl(str(b, k)) == dbl(now);
            };
            const bool sets = dbl(str(b, "stopLoss")) != 0 || dbl(str(b, "takeProfit")) != 0;
            if (sets && same("stopLoss", st.position_stop) && same("takeProfit", st.position_take))
                return fail(34040, "not modified");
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
            if (reduce && api.nothing_to_reduce(buy))
                return fail(110017, "Reduce-only rule not satisfied");
            auto& o = api.market(buy, qty, str(b, "orderLinkId"), reduce);
            return json_answer(ok({{"orderId", o.id}, {"orderLinkId", o.client_id}}));
        }
        if (p == "/v5/order/realtime" || p == "/v5/order/history") {
            const bool open_only = p == "/v5/order/realtime" && req.param("orderId").empty() &&
                                   req.param("orderLinkId").empty();
            const bool stop_filter = req.param("orderFilter") == "StopOrder";
            // Only the documented filters; any other parameter (a
            // "stopOrderType") filters nothing. Newest first.
            const std::string status = req.param("orderStatus");
            const std::string from = req.param("startTime"), to = req.param("endTime");
            Json list = Json::array();
            for (auto it = st.orders.rbegin(); it != st.orders.rend(); ++it) {
                const VenueOrder& o = *it;
                if (!req.param("orderId").empty() && o.id != req.param("orderId")) continue;
                if (!req.param("orderLinkId").empty() && o.client_id != req.param("orderLinkId"))
                    continue;
                if (open_only && o.status != "open") continue;
                if (open_only && stop_filter != (o.trigger > 0)) continue;
                if (p == "/v5/order/history" && o.status == "open") continue;
                Json j = order_json(st, o);
                if (!status.empty() && j["orderStatus"] != status) continue;
                if (!from.empty() && o.time_ms < std::stoll(from)) continue;
                if (!to.empty() && o.time_ms > std::stoll(to)) continue;
                list.push_back(std::move(j));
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
            // 7 days from the start (or to the end), 50 a page unless asked, 100 at most.
            constexpr int64_t kWeek = 604'800'000;
            int64_t start = ms_param(req, "startTime", -1), end = ms_param(req, "endTime", -1);
            if (start >= 0 && end >= 0 && end - start > kWeek)
                return fail(10001,
                            "The time range between startTime and endTime cannot exceed 7 days");
            if (start < 0) start = (end >= 0 ? end : wall_now()) - kWeek;
            if (end < 0) end = start + kWeek;
            for (const VenueTrade* f : fills_in(st, req, start, end, "limit", 50, 100)) {
                const VenueTrade& t = *f;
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
    std::vector<std::string> test_hosts() const override { return {"api-testnet.gateapi.io"}; }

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
                    // Whole seconds, as the venue writes a price order's times
                    // (its plain orders' carry milliseconds).
                    {"create_time", o.time_ms / 1000},
                    {"finish_time", o.time_ms / 1000},
                    // The order it was executed as, once it fired.
                    {"trade_id", o.executed_id.empty() ? 0 : std::stoll(o.executed_id)},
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
        if (p == "/spot/tickers") {
            // The spot pair of the contract's coin, priced as the contract.
            const std::string asked = req.param("currency_pair");
            if (asked != contract && !asked.empty()) return json_answer(Json::array());
            return json_answer(
                Json::array({{{"currency_pair", contract}, {"last", num(api.quoted(req))}}}));
        }
        if (p == "/futures/usdt/tickers") {
            // Without a contract: every contract's ticker.
            const std::string asked = req.param("contract");
            if (asked != contract && !asked.empty()) return json_answer(Json::array());
            return json_answer(Json::array({{{"contract", contract},
                                             {"last", num(api.quoted(req))},
                                             {"mark_price", num(api.quoted(req))}}}));
        }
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
            const double held = listed_position(st);
            Json pos = {{"contract", contract},
                        {"size", static_cast<int64_t>(std::llround(held))},
                        {"entry_price", num(held != st.position ? 0 : st.entry)},
                        {"mark_price", num(st.price)},
                        {"unrealised_pnl", num((st.price - st.entry) * held * st.contract_size)},
                        {"leverage", std::to_string(st.leverage)},
                        {"margin", "10"},
                        {"mode", "single"},
                        {"value", num(std::fabs(held) * st.price * st.contract_size)},
                        {"realised_pnl", "0"},
                        {"cross_leverage_limit", "0"}};
            if (p == "/futures/usdt/positions") return json_answer(Json::array({pos}));
            return json_answer(pos);
        }
        if (p == "/futures/usdt/orders" && req.method == "POST") {
            const int64_t size = b.value("size", int64_t{0});
            if (b.value("reduce_only", false) && api.nothing_to_reduce(size > 0))
                return fail(400, "REDUCE_EXCEEDED",
                            "Order size exceeds position size when reducing position");
            auto& o = api.market(size > 0, static_cast<double>(std::llabs(size)), str(b, "text"),
                                 b.value("reduce_only", false));
            return json_answer(order_json(st, o), 201);
        }
        if (p == "/futures/usdt/price_orders" && req.method == "POST") {
            const Json& init = b["initial"];
            const int64_t size = init.value("size", int64_t{0});
            const double trigger = dbl(str(b["trigger"], "price"));
            // Rule 1 fires when the price is at or above the trigger, 2 at or
            // below; a rule met already fires at once.
            const int rule = b["trigger"].value("rule", 0);
            if (rule != 1 && rule != 2)
                return fail(400, "INVALID_PARAM_VALUE", "trigger.rule must be 1 or 2");
            const bool buy = size > 0;
            auto& o =
                api.rest(buy, static_cast<double>(std::llabs(size)), trigger, (rule == 1) != buy,
                         str(init, "text"), init.value("reduce_only", false), false);
            const std::string id = o.id;
            if (api.met(rule == 1, trigger)) api.fire_locked(o);
            return json_answer({{"id", std::stoll(id)}}, 201);
        }
        const bool price = p.rfind("/futures/usdt/price_orders", 0) == 0;
        if (p == "/futures/usdt/orders" && req.param("status") == "finished") {
            // Finished orders newest first, a page of "limit" (100 unless
            // asked, at most 1000) from "offset".
            const size_t limit = std::clamp<size_t>(
                req.param("limit").empty() ? 100 : std::stoul(req.param("limit")), 1, 1000);
            const size_t offset = req.param("offset").empty() ? 0 : std::stoul(req.param("offset"));
            Json list = Json::array();
            size_t skipped = 0;
            for (auto it = st.orders.rbegin(); it != st.orders.rend() && list.size() < limit;
                 ++it) {
                if (it->trigger > 0 || it->status == "open") continue;
                if (skipped++ < offset) continue;
                list.push_back(order_json(st, *it));
            }
            return json_answer(list);
        }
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
            const std::string asked = p.substr(orders_prefix.size());
            VenueOrder* o = api.find(asked);
            if (!o || price != (o->trigger > 0))
                return fail(404, "ORDER_NOT_FOUND", "Order not found");
            // An order is asked for by its text only in the book, or within
            // 60 s of its end: after that only its id finds it.
            const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            if (!price && asked != o->id && o->status != "open" &&
                now - o->time_ms >= st.gate_text_finds_ms)
                return fail(404, "ORDER_NOT_FOUND", "Order not found");
            if (req.method == "DELETE") {
                if (o->status != "open") return fail(404, "ORDER_NOT_FOUND", "Order not found");
                o->status = "canceled";
            }
            return json_answer(price ? price_order_json(st, *o) : order_json(st, *o));
        }
        if (p == "/futures/usdt/my_trades_timerange" || p == "/futures/usdt/my_trades") {
            Json list = Json::array();
            // Seconds from and to, both in; 100 a page unless asked, 1,000 at
            // most, from `offset` on.
            const int64_t from = req.param("from").empty() ? 0 : std::stoll(req.param("from"));
            const int64_t to =
                req.param("to").empty() ? wall_now() / 1000 : std::stoll(req.param("to"));
            auto page = fills_in(st, req, from * 1000, to * 1000 + 999, "limit", 100, 1000);
            const size_t offset = req.param("offset").empty()
                                      ? 0
                                      : static_cast<size_t>(std::stoll(req.param("offset")));
            if (offset > 0) {
                auto all = fills_in(st, req, from * 1000, to * 1000 + 999, "", SIZE_MAX, SIZE_MAX);
                const size_t n = page.size();
                page.assign(all.begin() + static_cast<ptrdiff_t>(std::min(offset, all.size())),
                            all.begin() + static_cast<ptrdiff_t>(std::min(offset + n, all.size())));
            }
            for (const VenueTrade* f : page) {
                const VenueTrade& t = *f;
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

    static ScriptedResponse answer(Json data, const std::string& code = "0",
                                   const std::string& msg = "") {
        return json_answer(Json{{"code", code}, {"msg", msg}, {"data", std::move(data)}});
    }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        return Json{{"instType", "SWAP"},
                    {"instId", st.base + "-USDT-SWAP"},
                    {"ordId", o.id},
                    {"clOrdId", o.client_id},
                    {"px", ""},
                    {"sz", num(o.qty)},
                    {"ordType", "market"},
                    {"side", o.buy ? "buy" : "sell"},
                    {"posSide", "net"},
                    {"tdMode", "isolated"},
                    {"accFillSz", num(o.filled)},
                    {"fillSz", num(o.filled)},
                    {"avgPx", o.avg > 0 ? num(o.avg) : ""},
                    {"fillPx", o.avg > 0 ? num(o.avg) : ""},
                    {"state", o.status == "filled"     ? "filled"
                              : o.status == "canceled" ? "canceled"
                                                       : "live"},
                    {"reduceOnly", o.reduce_only ? "true" : "false"},
                    {"fee", "0"},
                    {"feeCcy", "USDT"},
                    {"lever", "5"},
                    {"cTime", std::to_string(o.time_ms)},
                    {"uTime", std::to_string(o.time_ms)}};
    }

    static Json algo_json(const VenueState& st, const VenueOrder& o) {
        const std::string k = o.take_profit ? "tp" : "sl";
        const std::string other = o.take_profit ? "sl" : "tp";
        return Json{{"algoId", o.id},
                    {"algoClOrdId", o.client_id},
                    {"instType", "SWAP"},
                    {"instId", st.base + "-USDT-SWAP"},
                    {"ordType", "conditional"},
                    {"side", o.buy ? "buy" : "sell"},
                    {"posSide", "net"},
                    {"tdMode", "isolated"},
                    {"sz", ""},
                    {"closeFraction", "1"},
                    {"reduceOnly", "true"},
                    {"state", o.status == "filled"     ? "effective"
                              : o.status == "canceled" ? "canceled"
                                                       : "live"},
                    {k + "TriggerPx", num(o.trigger)},
                    {k + "OrdPx", "-1"},
                    {k + "TriggerPxType", "mark"},
                    {other + "TriggerPx", ""},
                    {other + "OrdPx", ""},
                    {"cTime", std::to_string(o.time_ms)},
                    {"uTime", std::to_string(o.time_ms)}};
    }

    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        std::string target = req.path + (req.query.empty() ? "" : "?" + req.query);
        const std::string payload =
            req.header("OK-ACCESS-TIMESTAMP") + req.method + target + req.body;
        return req.header("OK-ACCESS-KEY") == api.api_key() &&
               req.header("OK-ACCESS-PASSPHRASE") == api.passphrase() &&
               crypto::constant_time_equal(
                   req.header("OK-ACCESS-SIGN"),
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
            Json m = {{"instType", "SWAP"},
                      {"instId", inst},
                      {"uly", st.base + "-USDT"},
                      {"instFamily", st.base + "-USDT"},
                      {"baseCcy", ""},
                      {"quoteCcy", ""},
                      {"settleCcy", "USDT"},
                      {"ctVal", num(st.contract_size)},
                      {"ctMult", "1"},
                      {"ctValCcy", st.base},
                      {"ctType", "linear"},
                      {"lotSz", num(st.amount_step)},
                      {"minSz", num(st.min_amount)},
                      {"maxMktSz", num(st.max_amount)},
                      {"tickSz", num(st.tick)},
                      {"state", "live"},
                      {"listTime", "1611916828000"},
                      {"expTime", ""},
                      {"lever", "100"},
                      {"alias", ""}};
            return answer(Json::array({m}));
        }
        if (p == "/market/tickers") {
            // Every ticker of the instrument type; the spot pair of the
            // swap's coin is priced as the swap.
            const std::string type = req.param("instType");
            if (type != "SWAP" && type != "SPOT") return answer(Json::array());
            return answer(Json::array({{{"instType", type},
                                        {"instId", type == "SWAP" ? inst : st.base + "-USDT"},
                                        {"last", num(api.quoted(req))}}}));
        }
        if (p == "/market/ticker") {
            const std::string asked = req.param("instId");
            if (asked != inst && asked != st.base + "-USDT")
                return answer(Json::array(), "51001", "Instrument ID does not exist");
            return answer(Json::array({{{"instType", asked == inst ? "SWAP" : "SPOT"},
                                        {"instId", asked},
                                        {"last", num(api.quoted(req))}}}));
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return json_answer(
                Json{{"code", "50113"}, {"msg", "Invalid Sign"}, {"data", Json::array()}}, 401);
        }
        const Json b = body_json(req);
        if (p == "/account/config") {
            Json cfg = {{"uid", "1"},
                        {"acctLv", "2"},
                        {"posMode", st.hedge ? "long_short_mode" : "net_mode"},
                        {"perm", st.permissions.is_string() ? st.permissions.get<std::string>()
                                                            : "read_only,trade"},
                        {"level", "Lv1"}};
            return answer(Json::array({cfg}));
        }
        if (p == "/account/set-leverage") {
            if (!b.contains("lever") || !b["lever"].is_string())
                return answer(Json::array(), "51000", "Parameter lever error");
            st.leverage = std::atoi(b["lever"].get<std::string>().c_str());
            return answer(Json::array(
                {{{"lever", b["lever"]}, {"mgnMode", str(b, "mgnMode")}, {"instId", inst}}}));
        }
        if (p == "/account/balance") {
            Json d = {{"ccy", "USDT"},
                      {"eq", num(st.balance)},
                      {"cashBal", num(st.balance)},
                      {"availBal", num(st.balance * 0.9)},
                      {"frozenBal", num(st.balance * 0.1)},
                      {"availEq", num(st.balance * 0.9)},
                      {"upl", "0"}};
            return answer(Json::array({{{"totalEq", num(st.balance)},
                                        {"details", Json::array({d})},
                                        {"uTime", "1700000000000"}}}));
        }
        if (p == "/account/positions") {
            Json list = Json::array();
            if (listed_position(st) != 0)
                list.push_back(
                    {{"instType", "SWAP"},
                     {"instId", inst},
                     {"mgnMode", "isolated"},
                     {"posSide", "net"},
                     {"pos", num(st.position)},
                     {"avgPx", num(st.entry)},
                     {"upl", num((st.price - st.entry) * st.position * st.contract_size)},
                     {"lever", std::to_string(st.leverage)},
                     {"markPx", num(st.price)},
                     {"notionalUsd", num(std::fabs(st.position) * st.contract_size * st.price)},
                     {"ccy", "USDT"},
                     {"cTime", "1700000000000"},
                     {"uTime", "1700000000000"}});
            return answer(list);
        }
        if ((p == "/trade/order" || p == "/trade/batch-orders") && req.method == "POST") {
            Json out = Json::array();
            for (const Json& e : b.is_array() ? b : Json::array({b})) {
                const bool reduce = str(e, "reduceOnly") == "true" ||
                                    (e.contains("reduceOnly") && e["reduceOnly"] == Json(true));
                if (reduce && api.nothing_to_reduce(str(e, "side") == "buy")) {
                    out.push_back({{"ordId", ""},
                                   {"clOrdId", str(e, "clOrdId")},
                                   {"sCode", "51169"},
                                   {"sMsg",
                                    "Order failed because you don't have any positions in this "
                                    "direction for this contract to reduce or close."}});
                    return answer(out, "1", "All operations failed");
                }
                auto& o = api.market(str(e, "side") == "buy", dbl(str(e, "sz")), str(e, "clOrdId"),
                                     reduce);
                out.push_back(
                    {{"ordId", o.id}, {"clOrdId", o.client_id}, {"sCode", "0"}, {"sMsg", ""}});
            }
            return answer(out);
        }
        if (p == "/trade/order") {
            VenueOrder* o =
                api.find(req.param("ordId").empty() ? req.param("clOrdId") : req.param("ordId"));
            if (!o || o->trigger > 0) return answer(Json::array(), "51603", "Order does not exist");
            return answer(Json::array({order_json(st, *o)}));
        }
        if (p == "/trade/orders-pending" || p == "/trade/orders-history" ||
            p == "/trade/orders-history-archive") {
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
            if (!o || o->status != "open")
                return answer(Json::array(), "51400",
                              "Order cancellation failed as the order has been filled, canceled or "
                              "does not exist");
            o->status = "canceled";
            return answer(Json::array({{{"ordId", o->id}, {"sCode", "0"}}}));
        }
        if (p == "/trade/order-algo" && req.method == "POST") {
            const bool tp = b.contains("tpTriggerPx");
            // A trigger on the wrong side of the last price is refused.
            const bool sell = str(b, "side") == "sell";
            const double px = dbl(str(b, tp ? "tpTriggerPx" : "slTriggerPx"));
            if (tp && sell && px <= st.price)
                return answer(Json::array(), "51279",
                              "TP trigger price can not be lower than the last price");
            if (tp && !sell && px >= st.price)
                return answer(Json::array(), "51277",
                              "TP trigger price can not be higher than the last price");
            if (!tp && sell && px >= st.price)
                return answer(Json::array(), "51280",
                              "SL trigger price can not be higher than the last price");
            if (!tp && !sell && px <= st.price)
                return answer(Json::array(), "51278",
                              "SL trigger price can not be lower than the last price");
            auto& o = api.rest(str(b, "side") == "buy", 0,
                               dbl(str(b, tp ? "tpTriggerPx" : "slTriggerPx")), tp,
                               str(b, "algoClOrdId"), true, true);
            return answer(
                Json::array({{{"algoId", o.id}, {"algoClOrdId", o.client_id}, {"sCode", "0"}}}));
        }
        if (p == "/trade/order-algo") {
            VenueOrder* o = api.find(req.param("algoId").empty() ? req.param("algoClOrdId")
                                                                 : req.param("algoId"));
            if (!o || !(o->trigger > 0))
                return answer(Json::array(), "51603", "Order does not exist");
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
            VenueOrder* o =
                api.find(str(b, "algoId").empty() ? str(b, "algoClOrdId") : str(b, "algoId"));
            if (!o || o->status != "open")
                return answer(Json::array(), "51603", "Order does not exist");
            if (b.contains("newSlTriggerPx")) o->trigger = dbl(str(b, "newSlTriggerPx"));
            if (b.contains("newTpTriggerPx")) o->trigger = dbl(str(b, "newTpTriggerPx"));
            return answer(Json::array({{{"algoId", o->id}, {"sCode", "0"}}}));
        }
        if (p == "/trade/cancel-algos") {
            Json out = Json::array();
            for (const auto& e : b) {
                VenueOrder* o =
                    api.find(str(e, "algoId").empty() ? str(e, "algoClOrdId") : str(e, "algoId"));
                if (!o || o->status != "open")
                    return answer(Json::array(), "51603", "Order does not exist");
                o->status = "canceled";
                out.push_back({{"algoId", o->id}, {"sCode", "0"}});
            }
            return answer(out);
        }
        if (p == "/trade/fills" || p == "/trade/fills-history") {
            Json list = Json::array();
            // 100 a page, newest first.
            for (const VenueTrade* f :
                 fills_in(st, req, ms_param(req, "begin", 0), ms_param(req, "end", INT64_MAX),
                          "limit", 100, 100)) {
                const VenueTrade& t = *f;
                list.push_back({{"instType", "SWAP"},
                                {"instId", inst},
                                {"tradeId", t.id},
                                {"ordId", t.order_id},
                                {"clOrdId", ""},
                                {"fillPx", num(t.price)},
                                {"fillSz", num(t.qty)},
                                {"side", t.buy ? "buy" : "sell"},
                                {"posSide", "net"},
                                {"execType", "T"},
                                {"fee", num(-t.fee)},
                                {"feeCcy", "USDT"},
                                {"ts", std::to_string(t.time_ms)}});
            }
            return answer(list);
        }
        return answer(Json::array(), "50014", "unknown path " + p);
    }
};

// --- Bitget API v2, USDT-M futures ---

// Decimal places of a step ("0.001" → 3).
int places(double step) {
    int n = 0;
    while (n < 12 && std::fabs(step * std::pow(10, n) - std::round(step * std::pow(10, n))) > 1e-9)
        ++n;
    return n;
}

struct Bitget final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override { return {"api.bitget.com"}; }

    static ScriptedResponse answer(Json data) {
        return json_answer(Json{{"code", "00000"},
                                {"msg", "success"},
                                {"requestTime", 1700000000000},
                                {"data", std::move(data)}});
    }
    static ScriptedResponse fail(int status, const std::string& code, const std::string& msg) {
        return json_answer(
            Json{{"code", code}, {"msg", msg}, {"requestTime", 1700000000000}, {"data", nullptr}},
            status);
    }

    static std::string pos_mode(const VenueState& st) {
        return st.hedge ? "hedge_mode" : "one_way_mode";
    }

    static Json order_json(const VenueState& st, const VenueOrder& o, const char* status_key) {
        return Json{{"symbol", st.base + "USDT"},
                    {"size", num(o.qty)},
                    {"orderId", o.id},
                    {"clientOid", o.client_id},
                    {"baseVolume", num(o.filled)},
                    {"fee", num(-o.avg * o.filled * 0.0006)},
                    {"price", ""},
                    {"priceAvg", o.avg > 0 ? num(o.avg) : ""},
                    {status_key, o.status == "filled"     ? "filled"
                                 : o.status == "canceled" ? "canceled"
                                                          : "live"},
                    {"side", o.buy ? "buy" : "sell"},
                    {"force", "gtc"},
                    {"totalProfits", "0"},
                    {"posSide", "net"},
                    {"marginCoin", "USDT"},
                    {"quoteVolume", num(o.avg * o.filled)},
                    {"leverage", std::to_string(st.leverage)},
                    {"marginMode", st.margin_mode},
                    {"enterPointSource", "API"},
                    {"tradeSide", o.buy ? "buy_single" : "sell_single"},
                    {"posMode", pos_mode(st)},
                    {"orderType", "market"},
                    {"orderSource", "market"},
                    {"presetStopSurplusPrice", ""},
                    {"presetStopLossPrice", ""},
                    {"reduceOnly", o.reduce_only ? "YES" : "NO"},
                    {"cTime", std::to_string(o.time_ms)},
                    {"uTime", std::to_string(o.time_ms)}};
    }

    // A position stop or take-profit as the plan-order lists show it.
    // A position's plan closes whatever is held: it carries no size.
    static Json plan_json(const VenueState& st, const VenueOrder& o) {
        return Json{{"planType", o.take_profit ? "pos_profit" : "pos_loss"},
                    {"symbol", st.base + "USDT"},
                    {"size", o.close_position ? "" : num(o.qty)},
                    {"orderId", o.id},
                    {"clientOid", o.client_id},
                    {"price", ""},
                    {"executePrice", "0"},
                    {"callbackRatio", ""},
                    {"triggerPrice", num(o.trigger)},
                    {"triggerType", "mark_price"},
                    {"planStatus", o.status == "filled"     ? "executed"
                                   : o.status == "canceled" ? "cancelled"
                                                            : "live"},
                    {"side", o.buy ? "buy" : "sell"},
                    {"posSide", "net"},
                    {"marginCoin", "USDT"},
                    {"marginMode", st.margin_mode},
                    {"enterPointSource", "API"},
                    {"tradeSide", o.buy ? "buy_single" : "sell_single"},
                    {"posMode", pos_mode(st)},
                    {"orderType", "market"},
                    {"stopSurplusTriggerPrice", ""},
                    {"stopSurplusExecutePrice", ""},
                    {"stopSurplusTriggerType", ""},
                    {"stopLossTriggerPrice", ""},
                    {"stopLossExecutePrice", ""},
                    {"stopLossTriggerType", ""},
                    {"executeOrderId", o.executed_id},
                    {"cTime", std::to_string(o.time_ms)},
                    {"uTime", std::to_string(o.time_ms)}};
    }

    // Signed over the timestamp, method, path, the query in key order with
    // its values unencoded, and the body.
    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        std::string query;
        for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
        const std::string payload = req.header("ACCESS-TIMESTAMP") + req.method + req.path +
                                    (query.empty() || req.method == "POST" ? "" : "?" + query) +
                                    req.body;
        return req.header("ACCESS-KEY") == api.api_key() &&
               req.header("ACCESS-PASSPHRASE") == api.passphrase() &&
               crypto::constant_time_equal(
                   req.header("ACCESS-SIGN"),
                   crypto::base64_encode(crypto::hmac_sha256(api.secret(), payload)));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        std::string p = req.path;
        if (p.rfind("/api/v2", 0) == 0) p = p.substr(7);
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string sym = st.base + "USDT";
        if (p == "/mix/market/contracts") {
            if (req.param("productType") != "USDT-FUTURES") return answer(Json::array());
            const int pp = places(st.tick), vp = places(st.amount_step);
            Json c = {{"symbol", sym},
                      {"baseCoin", st.base},
                      {"quoteCoin", "USDT"},
                      {"buyLimitPriceRatio", "0.01"},
                      {"sellLimitPriceRatio", "0.01"},
                      {"feeRateUpRatio", "0.005"},
                      {"makerFeeRate", "0.0002"},
                      {"takerFeeRate", "0.0006"},
                      {"openCostUpRatio", "0.01"},
                      {"supportMarginCoins", Json::array({"USDT"})},
                      {"minTradeNum", num(st.min_amount)},
                      {"priceEndStep", num(std::round(st.tick * std::pow(10, pp)))},
                      {"volumePlace", std::to_string(vp)},
                      {"pricePlace", std::to_string(pp)},
                      {"sizeMultiplier", num(st.amount_step)},
                      {"symbolType", "perpetual"},
                      {"minTradeUSDT", "5"},
                      {"maxSymbolOrderNum", "200"},
                      {"maxProductOrderNum", "400"},
                      {"maxPositionNum", "150"},
                      {"symbolStatus", "normal"},
                      {"offTime", "-1"},
                      {"limitOpenTime", "-1"},
                      {"deliveryTime", ""},
                      {"deliveryStartTime", ""},
                      {"launchTime", ""},
                      {"fundInterval", "8"},
                      {"minLever", "1"},
                      {"maxLever", "125"},
                      {"posLimit", "0.05"},
                      {"maintainTime", ""}};
            return answer(Json::array({c}));
        }
        if (p == "/spot/market/tickers" && req.param("symbol").empty())
            return answer(Json::array());
        if (p == "/mix/market/tickers") {
            if (req.param("productType") != "USDT-FUTURES") return answer(Json::array());
            return answer(Json::array({{{"symbol", sym},
                                        {"lastPr", num(api.quoted(req))},
                                        {"markPrice", num(api.quoted(req))}}}));
        }
        if (p == "/mix/market/ticker") {
            if (req.param("symbol") != sym) return answer(Json::array());
            return answer(Json::array({{{"symbol", sym},
                                        {"lastPr", num(api.quoted(req))},
                                        {"markPrice", num(api.quoted(req))}}}));
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return fail(400, "40009", "sign signature error");
        }
        const Json b = body_json(req);
        if (p == "/spot/account/info") {
            Json perms = st.permissions.is_array()
                             ? st.permissions
                             : Json::array({"stor", "coor", "coow", "cpor", "cpow"});
            return answer({{"userId", "1"},
                           {"inviterId", ""},
                           {"ipList", Json::array()},
                           {"authorities", perms},
                           {"parentId", 1},
                           {"traderType", "normal"},
                           {"channelCode", ""},
                           {"channel", ""},
                           {"regisTime", "1700000000000"}});
        }
        auto account = [&] {
            return Json{{"marginCoin", "USDT"},
                        {"locked", "0"},
                        {"available", num(st.balance)},
                        {"crossedMaxAvailable", num(st.balance * 0.9)},
                        {"isolatedMaxAvailable", num(st.balance * 0.9)},
                        {"maxTransferOut", num(st.balance * 0.9)},
                        {"accountEquity", num(st.balance)},
                        {"usdtEquity", num(st.balance)},
                        {"btcEquity", "0"},
                        {"crossedRiskRate", "0"},
                        {"crossedMarginLeverage", 1},
                        {"isolatedLongLever", st.leverage},
                        {"isolatedShortLever", st.leverage},
                        {"marginMode", st.margin_mode == "isolated" ? "isolated" : "crossed"},
                        {"posMode", pos_mode(st)},
                        {"unrealizedPL", "0"},
                        {"coupon", "0"},
                        {"crossedUnrealizedPL", "0"},
                        {"isolatedUnrealizedPL", "0"}};
        };
        if (p == "/mix/account/account") return answer(account());
        if (p == "/mix/account/accounts") return answer(Json::array({account()}));
        if (p == "/mix/account/set-margin-mode") {
            const std::string m = str(b, "marginMode");
            if (m != "isolated" && m != "crossed")
                return fail(400, "40020", "Parameter marginMode error");
            st.margin_mode = m;
            return answer({{"symbol", sym},
                           {"marginCoin", "USDT"},
                           {"longLeverage", std::to_string(st.leverage)},
                           {"shortLeverage", std::to_string(st.leverage)},
                           {"marginMode", m}});
        }
        if (p == "/mix/account/set-leverage") {
            st.leverage = std::atoi(str(b, "leverage").c_str());
            return answer({{"symbol", sym},
                           {"marginCoin", "USDT"},
                           {"longLeverage", str(b, "leverage")},
                           {"shortLeverage", str(b, "leverage")},
                           {"crossMarginLeverage", str(b, "leverage")},
                           {"marginMode", st.margin_mode}});
        }
        if (p == "/mix/position/all-position" || p == "/mix/position/single-position") {
            Json list = Json::array();
            if (listed_position(st) != 0)
                list.push_back(
                    {{"marginCoin", "USDT"},
                     {"symbol", sym},
                     {"holdSide", st.position > 0 ? "long" : "short"},
                     {"openDelegateSize", "0"},
                     {"marginSize", num(std::fabs(st.position) * st.entry / st.leverage)},
                     {"available", num(std::fabs(st.position))},
                     {"locked", "0"},
                     {"total", num(std::fabs(st.position))},
                     {"leverage", std::to_string(st.leverage)},
                     {"achievedProfits", "0"},
                     {"openPriceAvg", num(st.entry)},
                     {"marginMode", st.margin_mode},
                     {"posMode", pos_mode(st)},
                     {"unrealizedPL", num((st.price - st.entry) * st.position)},
                     {"liquidationPrice", "0"},
                     {"keepMarginRate", "0.004"},
                     {"markPrice", num(st.price)},
                     {"marginRatio", "0.01"},
                     {"cTime", "1700000000000"},
                     {"uTime", "1700000000000"}});
            return answer(list);
        }
        if (p == "/mix/order/place-order") {
            // Hedge mode documents open and close in "tradeSide"; without it
            // the order is refused.
            if (st.hedge && str(b, "tradeSide").empty())
                return fail(400, "40774",
                            "The order type for unilateral position must also be the unilateral "
                            "position type.");
            if (str(b, "marginMode") != (st.margin_mode == "isolated" ? "isolated" : "crossed"))
                return fail(400, "40020", "Parameter marginMode error");
            if (str(b, "reduceOnly") == "YES" && api.nothing_to_reduce(str(b, "side") == "buy"))
                return fail(400, "22002", "No position to close");
            auto& o = api.market(str(b, "side") == "buy", dbl(str(b, "size")), str(b, "clientOid"),
                                 str(b, "reduceOnly") == "YES");
            return answer({{"orderId", o.id}, {"clientOid", o.client_id}});
        }
        if (p == "/mix/order/place-tpsl-order") {
            const std::string plan = str(b, "planType");
            const std::string hold = str(b, "holdSide");
            if (plan != "pos_loss" && plan != "pos_profit")
                return fail(400, "40020", "Parameter planType error");
            // One-way positions are named "buy"/"sell", hedge ones "long"/"short".
            const bool hold_ok =
                st.hedge ? (hold == "long" || hold == "short") : (hold == "buy" || hold == "sell");
            if (!hold_ok) return fail(400, "40020", "Parameter holdSide error");
            if (st.position == 0)
                return fail(400, "43023", "Insufficient position, can not set profit or stop loss");
            const bool long_pos = hold == "buy" || hold == "long";
            // A take-profit or stop on the wrong side of the mark price is refused.
            const double px = dbl(str(b, "triggerPrice"));
            if (plan == "pos_loss" && long_pos && px >= st.price)
                return fail(400, "40917",
                            "Stop price for long positions please < mark price " + num(st.price));
            if (plan == "pos_loss" && !long_pos && px <= st.price)
                return fail(400, "45122",
                            "Short position stop loss price please > mark price " + num(st.price));
            if (plan == "pos_profit" && long_pos && px <= st.price)
                return fail(400, "40915",
                            "Long position take profit price please > mark price " + num(st.price));
            if (plan == "pos_profit" && !long_pos && px >= st.price)
                return fail(
                    400, "40915",
                    "Short position take profit price please < mark price " + num(st.price));
            auto& o = api.rest(!long_pos, std::fabs(st.position), dbl(str(b, "triggerPrice")),
                               plan == "pos_profit", str(b, "clientOid"), true, true);
            return answer({{"orderId", o.id}, {"clientOid", o.client_id}});
        }
        if (p == "/mix/order/detail") {
            VenueOrder* o = api.find(req.param("orderId").empty() ? req.param("clientOid")
                                                                  : req.param("orderId"));
            if (!o || o->trigger > 0) return fail(400, "40768", "Order does not exist");
            return answer(order_json(st, *o, "state"));
        }
        const bool plan =
            p == "/mix/order/orders-plan-pending" || p == "/mix/order/orders-plan-history";
        if (plan || p == "/mix/order/orders-pending" || p == "/mix/order/orders-history") {
            const bool pending =
                p == "/mix/order/orders-pending" || p == "/mix/order/orders-plan-pending";
            if (plan && req.param("planType") != "profit_loss")
                return answer({{"entrustedList", nullptr}, {"endId", nullptr}});
            Json list = Json::array();
            if (!plan && !pending) {
                // The history: newest first, within startTime and endTime, at
                // most "limit" (100) orders older than "idLessThan".
                const int64_t from =
                    req.param("startTime").empty() ? 0 : std::stoll(req.param("startTime"));
                const int64_t to =
                    req.param("endTime").empty() ? INT64_MAX : std::stoll(req.param("endTime"));
                const int64_t below = req.param("idLessThan").empty()
                                          ? INT64_MAX
                                          : std::stoll(req.param("idLessThan"));
                const size_t limit = std::clamp<size_t>(
                    req.param("limit").empty() ? 100 : std::stoul(req.param("limit")), 1, 100);
                for (auto it = st.orders.rbegin(); it != st.orders.rend(); ++it) {
                    const VenueOrder& o = *it;
                    if (o.trigger > 0 || o.status == "open") continue;
                    if (o.time_ms < from || o.time_ms > to || std::stoll(o.id) >= below) continue;
                    list.push_back(order_json(st, o, "status"));
                    if (list.size() == limit) break;
                }
            } else {
                for (const auto& o : st.orders) {
                    if (plan != (o.trigger > 0) || pending != (o.status == "open")) continue;
                    list.push_back(plan ? plan_json(st, o) : order_json(st, o, "status"));
                }
            }
            return answer({{"entrustedList", list},
                           {"endId", list.empty() ? Json(nullptr) : list.back()["orderId"]}});
        }
        if (p == "/mix/order/cancel-order") {
            VenueOrder* o =
                api.find(str(b, "orderId").empty() ? str(b, "clientOid") : str(b, "orderId"));
            if (!o || o->trigger > 0 || o->status != "open")
                return fail(400, "40768", "Order does not exist");
            o->status = "canceled";
            return answer({{"orderId", o->id}, {"clientOid", o->client_id}});
        }
        if (p == "/mix/order/cancel-plan-order") {
            Json ok = Json::array(), failed = Json::array();
            for (const auto& e : b.value("orderIdList", Json::array())) {
                VenueOrder* o =
                    api.find(str(e, "orderId").empty() ? str(e, "clientOid") : str(e, "orderId"));
                if (o && o->trigger > 0 && o->status == "open" && !st.refuse_cancels) {
                    o->status = "canceled";
                    ok.push_back({{"orderId", o->id}, {"clientOid", o->client_id}});
                } else {
                    failed.push_back({{"orderId", str(e, "orderId")},
                                      {"clientOid", str(e, "clientOid")},
                                      {"errorMsg", "Plan order does not exist"}});
                }
            }
            return answer({{"successList", ok}, {"failureList", failed}});
        }
        if (p == "/mix/order/fills" || p == "/mix/order/fill-history") {
            Json list = Json::array();
            // 100 a page, newest first.
            for (const VenueTrade* f :
                 fills_in(st, req, ms_param(req, "startTime", 0),
                          ms_param(req, "endTime", INT64_MAX), "limit", 100, 100)) {
                const VenueTrade& t = *f;
                list.push_back({{"tradeId", t.id},
                                {"symbol", sym},
                                {"orderId", t.order_id},
                                {"price", num(t.price)},
                                {"baseVolume", num(t.qty)},
                                {"feeDetail", Json::array({{{"deduction", "no"},
                                                            {"feeCoin", "USDT"},
                                                            {"totalDeductionFee", nullptr},
                                                            {"totalFee", num(-t.fee)}}})},
                                {"side", t.buy ? "buy" : "sell"},
                                {"quoteVolume", num(t.price * t.qty)},
                                {"profit", "0"},
                                {"enterPointSource", "API"},
                                {"tradeSide", t.buy ? "buy_single" : "sell_single"},
                                {"posMode", pos_mode(st)},
                                {"tradeScope", "taker"},
                                {"cTime", std::to_string(t.time_ms)}});
            }
            return answer({{"fillList", list}, {"endId", nullptr}});
        }
        return fail(404, "40404", "Request URL NOT FOUND " + p);
    }
};

// --- BingX perpetual swap v2 ---

std::string iso_utc(int64_t ms) {
    const time_t s = static_cast<time_t>(ms / 1000);
    struct tm t {};
    gmtime_r(&s, &t);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  static_cast<int>(ms % 1000));
    return buf;
}

struct Bingx final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override {
        return {"open-api.bingx.com", "open-api-vst.bingx.com"};
    }
    std::vector<std::string> test_hosts() const override { return {"open-api-vst.bingx.com"}; }

    // The venue's order ids are 19-digit numbers, sent as JSON numbers
    // beyond what a double holds exactly.
    static constexpr int64_t kIdBase = 1742930526912863657;
    static Json wire_id(const std::string& id) { return Json(kIdBase + std::stoll(id)); }
    static std::string local_id(const std::string& wire) {
        if (wire.empty()) return {};
        char* end = nullptr;
        const long long v = std::strtoll(wire.c_str(), &end, 10);
        if (*end != '\0' || v < kIdBase) return "none";
        return std::to_string(v - kIdBase);
    }

    static ScriptedResponse answer(Json data) {
        return json_answer(Json{{"code", 0}, {"msg", ""}, {"data", std::move(data)}});
    }
    static ScriptedResponse fail(int code, const std::string& msg) {
        return json_answer(Json{{"code", code}, {"msg", msg}, {"data", Json::object()}});
    }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        std::string type = "MARKET";
        if (o.trigger > 0) type = o.take_profit ? "TAKE_PROFIT_MARKET" : "STOP_MARKET";
        return Json{{"symbol", st.base + "-USDT"},
                    {"orderId", wire_id(o.id)},
                    {"side", o.buy ? "BUY" : "SELL"},
                    {"positionSide", "BOTH"},
                    {"type", type},
                    {"origQty", o.close_position ? "0" : num(o.qty)},
                    {"price", "0"},
                    {"executedQty", num(o.filled)},
                    {"avgPrice", num(o.avg)},
                    {"cumQuote", num(o.avg * o.filled)},
                    {"stopPrice", o.trigger > 0 ? num(o.trigger) : ""},
                    {"profit", "0"},
                    {"commission", num(-o.avg * o.filled * 0.0005)},
                    {"status", o.status == "filled"     ? "FILLED"
                               : o.status == "canceled" ? "CANCELLED"
                                                        : "NEW"},
                    {"time", o.time_ms},
                    {"updateTime", o.time_ms},
                    {"clientOrderId", o.client_id},
                    {"leverage", std::to_string(st.leverage) + "X"},
                    {"takeProfit", ""},
                    {"stopLoss", ""},
                    {"workingType", "MARK_PRICE"},
                    {"closePosition", o.close_position ? "true" : "false"},
                    {"reduceOnly", o.reduce_only}};
    }

    // Signed over every parameter but the signature, in key order, unencoded.
    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        std::string payload;
        for (const auto& [k, v] : req.params) {
            if (k == "signature") continue;
            payload += (payload.empty() ? "" : "&") + k + "=" + v;
        }
        return req.header("X-BX-APIKEY") == api.api_key() &&
               crypto::constant_time_equal(req.param("signature"),
                                           crypto::hmac_sha256_hex(api.secret(), payload));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        std::string p = req.path;
        if (p.rfind("/openApi", 0) == 0) p = p.substr(8);
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string sym = st.base + "-USDT";
        if (p == "/swap/v2/quote/contracts") {
            Json c = {{"contractId", "100"},
                      {"symbol", sym},
                      {"quantityPrecision", places(st.amount_step)},
                      {"pricePrecision", places(st.tick)},
                      {"takerFeeRate", 0.0005},
                      {"makerFeeRate", 0.0002},
                      {"tradeMinQuantity", st.min_amount},
                      {"tradeMinUSDT", 2},
                      {"currency", "USDT"},
                      {"asset", st.base},
                      {"status", 1},
                      {"apiStateOpen", "true"},
                      {"apiStateClose", "true"},
                      {"ensureTrigger", true},
                      {"triggerFeeRate", "0.00050000"},
                      {"brokerState", false},
                      {"launchTime", 1586275200000},
                      {"maintainTime", 0},
                      {"offTime", 0}};
            return answer(Json::array({c}));
        }
        if (p == "/cswap/v1/market/contracts") return answer(Json::array());
        if (p == "/spot/v1/common/symbols") return answer({{"symbols", Json::array()}});
        // The 24-hour tickers of every market (the fake lists no spot pair).
        if (p == "/spot/v1/ticker/24hr" && req.param("symbol").empty())
            return answer(Json::array());
        if (p == "/swap/v2/quote/ticker" && req.param("symbol").empty())
            return answer(Json::array({{{"symbol", sym},
                                        {"lastPrice", num(api.quoted(req))},
                                        {"openPrice", num(api.quoted(req))}}}));
        if (p == "/swap/v2/quote/price") {
            if (req.param("symbol") != sym) return fail(109400, "symbol not exist");
            return answer(
                {{"symbol", sym}, {"price", num(api.quoted(req))}, {"time", 1700000000000}});
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return fail(100001, "Signature verification failed");
        }
        if (p == "/v1/account/apiPermissions") {
            Json d = st.permissions.is_object() ? st.permissions
                                                : Json{{"enableFutures", true},
                                                       {"enableWithdrawals", false},
                                                       {"enableInternalTransfer", false},
                                                       {"permitsUniversalTransfer", false}};
            d["apiKey"] = api.api_key();
            return answer(d);
        }
        if (p == "/swap/v1/positionSide/dual")
            return answer({{"dualSidePosition", st.hedge ? "true" : "false"}});
        if (p == "/swap/v2/trade/marginType") {
            const std::string m = req.param("marginType");
            if (m != "ISOLATED" && m != "CROSSED") return fail(109400, "marginType is invalid");
            st.margin_mode = m == "ISOLATED" ? "isolated" : "cross";
            return answer(Json::object());
        }
        if (p == "/swap/v2/trade/leverage") {
            // One-way positions take the side BOTH, hedge ones LONG or SHORT.
            const std::string side = req.param("side");
            if (st.hedge ? (side != "LONG" && side != "SHORT") : side != "BOTH")
                return fail(109400, "side is invalid");
            st.leverage = std::atoi(req.param("leverage").c_str());
            return answer({{"leverage", st.leverage}, {"symbol", sym}});
        }
        if (p == "/swap/v3/user/balance") {
            return answer(Json::array({{{"userId", "1"},
                                        {"asset", "USDT"},
                                        {"balance", num(st.balance)},
                                        {"equity", num(st.balance)},
                                        {"unrealizedProfit", "0"},
                                        {"realisedProfit", "0"},
                                        {"availableMargin", num(st.balance * 0.9)},
                                        {"usedMargin", num(st.balance * 0.1)},
                                        {"freezedMargin", "0"},
                                        {"maxWithdrawAmount", num(st.balance)},
                                        {"shortUid", "1"}}}));
        }
        if (p == "/swap/v2/user/positions") {
            Json list = Json::array();
            if (listed_position(st) != 0)
                list.push_back({{"symbol", sym},
                                {"positionId", "1"},
                                {"positionSide", st.position > 0 ? "LONG" : "SHORT"},
                                {"isolated", st.margin_mode == "isolated"},
                                {"positionAmt", num(std::fabs(st.position))},
                                {"availableAmt", num(std::fabs(st.position))},
                                {"unrealizedProfit", num((st.price - st.entry) * st.position)},
                                {"realisedProfit", "0"},
                                {"initialMargin", "10"},
                                {"avgPrice", num(st.entry)},
                                {"leverage", st.leverage},
                                {"positionValue", num(std::fabs(st.position) * st.price)},
                                {"markPrice", num(st.price)},
                                {"liquidationPrice", 0},
                                {"updateTime", 1700000000000}});
            return answer(list);
        }
        if (p == "/swap/v2/trade/order" && req.method == "POST") {
            const std::string side = req.param("positionSide");
            // Hedge mode documents LONG or SHORT; BOTH belongs to one-way mode.
            if (st.hedge ? (side != "LONG" && side != "SHORT") : (side != "BOTH" && !side.empty()))
                return fail(109400,
                            "In the Hedge mode, the 'PositionSide' field can only be set to LONG "
                            "or SHORT.");
            const std::string type = req.param("type");
            const bool buy = req.param("side") == "BUY";
            const std::string cid = req.param("clientOrderID");
            if (type == "STOP_MARKET" || type == "TAKE_PROFIT_MARKET") {
                const bool close = req.param("closePosition") == "true";
                if (!close && req.param("quantity").empty())
                    return fail(109400, "quantity is required");
                if (st.position == 0 || (st.position > 0) == buy)
                    return fail(101400, "no position to close");
                // A take-profit or stop on the wrong side of the price is refused.
                const double px = dbl(req.param("stopPrice"));
                const bool fires_up = (type == "TAKE_PROFIT_MARKET") != buy;
                if (api.met(fires_up, px))
                    return fail(109400, type + " stopPrice " + req.param("stopPrice") +
                                            " is on the wrong side of the price " + num(st.price));
                auto& o = api.rest(buy, close ? 0 : dbl(req.param("quantity")),
                                   dbl(req.param("stopPrice")), type == "TAKE_PROFIT_MARKET", cid,
                                   true, close);
                return answer({{"order", order_json(st, o)}});
            }
            if (type != "MARKET") return fail(109400, "type is invalid");
            if (req.param("reduceOnly") == "true" && api.nothing_to_reduce(buy))
                return fail(101290, "Reduce Only order can only decrease your position");
            auto& o =
                api.market(buy, dbl(req.param("quantity")), cid, req.param("reduceOnly") == "true");
            Json out = {{"symbol", sym},
                        {"orderId", wire_id(o.id)},
                        {"side", req.param("side")},
                        {"positionSide", side},
                        {"type", type},
                        {"clientOrderId", cid},
                        {"workingType", "MARK_PRICE"}};
            return answer({{"order", out}});
        }
        if (p == "/swap/v2/trade/order" && req.method == "GET") {
            VenueOrder* o = req.param("clientOrderID").empty()
                                ? api.find(local_id(req.param("orderId")))
                                : api.find(req.param("clientOrderID"));
            if (!o) return fail(80016, "order not exist");
            return answer({{"order", order_json(st, *o)}});
        }
        if (p == "/swap/v2/trade/order" && req.method == "DELETE") {
            VenueOrder* o = req.param("clientOrderID").empty()
                                ? api.find(local_id(req.param("orderId")))
                                : api.find(req.param("clientOrderID"));
            if (!o || o->status != "open") return fail(80016, "order not exist");
            o->status = "canceled";
            return answer({{"order", order_json(st, *o)}});
        }
        if (p == "/swap/v2/trade/allOrders") {
            // Within startTime and endTime, 7 days at most (the last 7 days
            // unless asked), newest first, at most "limit" (500 unless
            // asked, at most 1000).
            const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
            constexpr int64_t kWeek = 7 * 86'400'000LL;
            const bool has_start = !req.param("startTime").empty();
            const bool has_end = !req.param("endTime").empty();
            int64_t end = has_end ? std::stoll(req.param("endTime")) : now;
            const int64_t start = has_start ? std::stoll(req.param("startTime")) : end - kWeek;
            if (has_start && !has_end) end = std::min(now, start + kWeek);
            if (end - start > kWeek) return fail(109400, "the time range must not exceed 7 days");
            const size_t limit = std::clamp<size_t>(
                req.param("limit").empty() ? 500 : std::stoul(req.param("limit")), 1, 1000);
            Json list = Json::array();
            for (auto it = st.orders.rbegin(); it != st.orders.rend() && list.size() < limit; ++it)
                if (it->status != "open" && it->time_ms >= start && it->time_ms <= end)
                    list.push_back(order_json(st, *it));
            return answer({{"orders", list}});
        }
        if (p == "/swap/v2/trade/openOrders") {
            Json list = Json::array();
            for (const auto& o : st.orders)
                if (o.status == "open") list.push_back(order_json(st, o));
            return answer({{"orders", list}});
        }
        if (p == "/swap/v2/trade/allFillOrders") {
            Json list = Json::array();
            // At most 512 a request, newest first.
            for (const VenueTrade* f : fills_in(st, req, ms_param(req, "startTs", 0),
                                                ms_param(req, "endTs", INT64_MAX), "", 512, 512)) {
                const VenueTrade& t = *f;
                list.push_back({{"volume", num(t.qty)},
                                {"price", num(t.price)},
                                {"amount", num(t.qty * t.price)},
                                {"commission", num(-t.fee)},
                                {"currency", "USDT"},
                                {"orderId", std::to_string(kIdBase + std::stoll(t.order_id))},
                                {"liquidatedPrice", "0.00"},
                                {"liquidatedMarginRatio", "0.00"},
                                {"filledTm", iso_utc(t.time_ms)}});
            }
            return answer({{"fill_orders", list}});
        }
        return fail(100400, "unknown path " + p);
    }
};

// --- Deribit API v2, the linear USDC perpetual (amounts in the coin) ---

struct Deribit final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override {
        return {"www.deribit.com", "test.deribit.com"};
    }
    std::vector<std::string> test_hosts() const override { return {"test.deribit.com"}; }

    static ScriptedResponse answer(Json result) {
        return json_answer(Json{{"jsonrpc", "2.0"},
                                {"result", std::move(result)},
                                {"usIn", 1700000000000000},
                                {"usOut", 1700000000000100},
                                {"usDiff", 100},
                                {"testnet", true}});
    }
    static ScriptedResponse fail(int status, int code, const std::string& message) {
        return json_answer(Json{{"jsonrpc", "2.0"},
                                {"error", {{"message", message}, {"code", code}}},
                                {"usIn", 1700000000000000},
                                {"usOut", 1700000000000100},
                                {"usDiff", 100},
                                {"testnet", true}},
                           status);
    }

    static std::string instrument(const VenueState& st) { return st.base + "_USDC-PERPETUAL"; }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        std::string state = o.status == "filled"     ? "filled"
                            : o.status == "canceled" ? "cancelled"
                                                     : "open";
        if (o.trigger > 0 && o.status == "open") state = "untriggered";
        std::string type = "market";
        if (o.trigger > 0) type = o.take_profit ? "take_market" : "stop_market";
        Json j = {{"order_id", o.id},
                  {"order_state", state},
                  {"order_type", type},
                  {"time_in_force", "good_til_cancelled"},
                  {"instrument_name", instrument(st)},
                  {"creation_timestamp", o.time_ms},
                  {"last_update_timestamp", o.time_ms},
                  {"direction", o.buy ? "buy" : "sell"},
                  {"price", "market_price"},
                  {"label", o.client_id},
                  {"post_only", false},
                  {"reject_post_only", false},
                  {"reduce_only", o.reduce_only},
                  {"api", true},
                  {"web", false},
                  {"amount", o.qty},
                  {"filled_amount", o.filled},
                  {"average_price", o.avg},
                  {"commission", o.avg * o.filled * 0.0005},
                  {"replaced", false},
                  {"is_liquidation", false},
                  {"risk_reducing", false}};
        if (o.trigger > 0) {
            j["trigger"] = "mark_price";
            j["trigger_price"] = o.trigger;
            j["triggered"] = o.status == "filled";
        }
        return j;
    }

    // "deri-hmac-sha256 id=…,ts=…,sig=…,nonce=…" over the time stamp, the
    // nonce, the method, the path with its query and the empty body.
    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        std::string h = req.header("Authorization");
        const std::string scheme = "deri-hmac-sha256 ";
        if (h.rfind(scheme, 0) != 0) return false;
        std::map<std::string, std::string> f;
        size_t i = scheme.size();
        while (i < h.size()) {
            size_t comma = h.find(',', i);
            if (comma == std::string::npos) comma = h.size();
            const std::string part = h.substr(i, comma - i);
            const size_t eq = part.find('=');
            if (eq != std::string::npos) f[part.substr(0, eq)] = part.substr(eq + 1);
            i = comma + 1;
        }
        const std::string uri = req.path + (req.query.empty() ? "" : "?" + req.query);
        const std::string payload =
            f["ts"] + "\n" + f["nonce"] + "\n" + req.method + "\n" + uri + "\n" + req.body + "\n";
        return f["id"] == api.api_key() &&
               crypto::constant_time_equal(f["sig"],
                                           crypto::hmac_sha256_hex(api.secret(), payload));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        const std::string& p = req.path;
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string inst = instrument(st);
        if (p == "/api/v2/public/get_instruments") {
            Json m = {{"tick_size", st.tick},
                      {"taker_commission", 0.0005},
                      {"settlement_period", "perpetual"},
                      {"settlement_currency", "USDC"},
                      {"rfq", false},
                      {"quote_currency", "USDC"},
                      {"price_index", "btc_usdc"},
                      {"min_trade_amount", st.min_amount},
                      {"max_leverage", 50},
                      {"maker_commission", 0},
                      {"kind", "future"},
                      {"is_active", true},
                      {"instrument_name", inst},
                      {"instrument_id", 1},
                      {"expiration_timestamp", 32503708800000},
                      {"creation_timestamp", 1650000000000},
                      {"counter_currency", "USDC"},
                      {"contract_size", st.amount_step},
                      {"base_currency", st.base},
                      {"instrument_type", "linear"},
                      {"block_trade_tick_size", 0.01},
                      {"block_trade_min_trade_amount", 200},
                      {"block_trade_commission", 0.00025}};
            return answer(Json::array({m}));
        }
        if (p == "/api/v2/public/auth") {
            // The client-signature grant: HMAC-SHA256 of the time stamp, the
            // nonce and the data, each on its own line.
            const std::string payload =
                req.param("timestamp") + "\n" + req.param("nonce") + "\n" + req.param("data");
            if (req.param("grant_type") != "client_signature" ||
                req.param("client_id") != api.api_key() ||
                !crypto::constant_time_equal(req.param("signature"),
                                             crypto::hmac_sha256_hex(api.secret(), payload))) {
                api.note_bad_signature();
                return fail(400, 13004, "invalid_credentials");
            }
            const std::string scope = st.permissions.is_string()
                                          ? st.permissions.get<std::string>()
                                          : "account:read trade:read_write wallet:read";
            return answer({{"access_token", "token"},
                           {"expires_in", 900},
                           {"refresh_token", "refresh"},
                           {"scope", scope},
                           {"token_type", "bearer"},
                           {"enabled_features", Json::array()}});
        }
        if (p == "/api/v2/public/get_book_summary_by_currency") {
            Json list = Json::array();
            if (req.param("currency") == "USDC" && req.param("kind") == "future")
                list.push_back({{"instrument_name", inst},
                                {"last", api.quoted(req)},
                                {"mark_price", api.quoted(req)}});
            return answer(list);
        }
        if (p == "/api/v2/public/ticker") {
            if (req.param("instrument_name") != inst)
                return fail(400, 10009, "instrument_not_found");
            return answer({{"instrument_name", inst},
                           {"last_price", api.quoted(req)},
                           {"mark_price", api.quoted(req)}});
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return fail(400, 13009, "unauthorized");
        }
        const std::string m = p.substr(p.rfind('/') + 1);
        if (m == "get_account_summaries" || m == "get_account_summary") {
            Json s = {{"currency", "USDC"},
                      {"equity", st.balance},
                      {"balance", st.balance},
                      {"available_funds", st.balance * 0.9},
                      {"maintenance_margin", 0},
                      {"initial_margin", 0},
                      {"margin_balance", st.balance},
                      {"total_pl", 0},
                      {"session_upl", 0}};
            if (m == "get_account_summary") return answer(s);
            return answer({{"summaries", Json::array({s})}, {"id", 1}, {"username", "bot"}});
        }
        if (m == "get_positions") {
            Json list = Json::array();
            if (listed_position(st) != 0)
                list.push_back({{"instrument_name", inst},
                                {"kind", "future"},
                                {"size", st.position},
                                {"direction", st.position > 0 ? "buy" : "sell"},
                                {"average_price", st.entry},
                                {"floating_profit_loss", (st.price - st.entry) * st.position},
                                {"mark_price", st.price},
                                {"index_price", st.price},
                                {"leverage", 50},
                                {"size_currency", st.position * st.price},
                                {"initial_margin", 10},
                                {"maintenance_margin", 5},
                                {"realized_profit_loss", 0},
                                {"total_profit_loss", 0},
                                {"estimated_liquidation_price", 0},
                                {"open_orders_margin", 0},
                                {"delta", st.position},
                                {"settlement_price", st.price}});
            return answer(list);
        }
        if (m == "buy" || m == "sell") {
            if (req.param("instrument_name") != inst)
                return fail(400, 10001, "instrument not found");
            const std::string type = req.param("type");
            const double amount = dbl(req.param("amount"));
            const bool reduce = req.param("reduce_only") == "true";
            if (type == "stop_market" || type == "take_market") {
                if (req.param("trigger_price").empty() || req.param("trigger").empty())
                    return fail(400, 11050, "bad_request");
                // A take or stop order whose trigger is already reached is refused.
                const bool fires_up = (type == "take_market") == (m == "sell");
                if (api.met(fires_up, dbl(req.param("trigger_price"))))
                    return fail(400, 11036, "invalid_stoppx_for_index_or_last");
                auto& o = api.rest(m == "buy", amount, dbl(req.param("trigger_price")),
                                   type == "take_market", req.param("label"), reduce, false);
                return answer({{"order", order_json(st, o)}, {"trades", Json::array()}});
            }
            // A market order fills at once, whatever trigger fields it carries.
            if (type != "market" && !type.empty()) return fail(400, 11050, "bad_request");
            if (reduce && api.nothing_to_reduce(m == "buy"))
                return fail(400, 11098, "reduce_only_failed");
            auto& o = api.market(m == "buy", amount, req.param("label"), reduce);
            return answer({{"order", order_json(st, o)}, {"trades", Json::array()}});
        }
        if (m == "get_order_state") {
            VenueOrder* o = api.find(req.param("order_id"));
            if (!o) return fail(400, 10004, "order_not_found");
            return answer(order_json(st, *o));
        }
        if (m == "get_open_orders_by_instrument" || m == "get_open_orders_by_currency" ||
            m == "get_order_history_by_instrument") {
            const bool open = m != "get_order_history_by_instrument";
            Json list = Json::array();
            for (const auto& o : st.orders)
                if (open == (o.status == "open")) list.push_back(order_json(st, o));
            return answer(list);
        }
        if (m == "cancel") {
            VenueOrder* o = api.find(req.param("order_id"));
            if (!o) return fail(400, 10004, "order_not_found");
            if (o->status != "open") return fail(400, 11044, "not_open_order");
            o->status = "canceled";
            return answer(order_json(st, *o));
        }
        if (m == "get_user_trades_by_instrument_and_time" || m == "get_user_trades_by_instrument") {
            Json list = Json::array();
            // 10 a request unless asked, 1,000 at most.
            const auto page =
                fills_in(st, req, ms_param(req, "start_timestamp", 0),
                         ms_param(req, "end_timestamp", INT64_MAX), "count", 10, 1000);
            for (const VenueTrade* f : page) {
                const VenueTrade& t = *f;
                list.push_back({{"trade_id", t.id},
                                {"timestamp", t.time_ms},
                                {"instrument_name", inst},
                                {"order_id", t.order_id},
                                {"direction", t.buy ? "buy" : "sell"},
                                {"price", t.price},
                                {"amount", t.qty},
                                {"fee", t.fee},
                                {"fee_currency", "USDC"},
                                {"liquidity", "T"},
                                {"order_type", "market"},
                                {"state", "filled"},
                                {"mark_price", t.price},
                                {"index_price", t.price},
                                {"trade_seq", 1},
                                {"tick_direction", 0}});
            }
            const bool more =
                fills_in(st, req, ms_param(req, "start_timestamp", 0),
                         ms_param(req, "end_timestamp", INT64_MAX), "", SIZE_MAX, SIZE_MAX)
                    .size() > page.size();
            return answer({{"trades", list}, {"has_more", more}});
        }
        return fail(400, 11050, "bad_request " + m);
    }
};

// --- WOO X API v3, USDT perpetuals ---

struct Woo final : FakeVenueApi::Dialect {
    std::vector<std::string> hosts() const override {
        return {"api.woox.io", "api.staging.woox.io", "api-pub.woox.io", "api-pub.staging.woox.io",
                "api.woo.org"};
    }
    std::vector<std::string> test_hosts() const override {
        return {"api.staging.woox.io", "api-pub.staging.woox.io"};
    }

    // Take-profit and stop-loss trees (algo types TP_SL, POSITIONAL_TP_SL):
    // the root is the resting order; its one child carries the trigger.
    struct Tree {
        std::string root_type;   // "TP_SL" or "POSITIONAL_TP_SL"
        std::string child_type;  // "TAKE_PROFIT" or "STOP_LOSS"
        std::string child_id;
    };
    std::map<std::string, Tree> trees;

    static Json child_json(const VenueState& st, const VenueOrder& o, const Tree& t) {
        Json child = algo_json(st, o);
        child["algoOrderId"] = std::stoll(t.child_id);
        child["clientAlgoOrderId"] = 0;
        child["parentAlgoOrderId"] = std::stoll(o.id);
        child["algoType"] = t.child_type;
        child["type"] = t.root_type == "POSITIONAL_TP_SL" ? "CLOSE_POSITION" : "MARKET";
        return child;
    }
    Json tree_json(const VenueState& st, const VenueOrder& o, const Tree& t) const {
        Json root = algo_json(st, o);
        Json child = child_json(st, o, t);
        root["algoType"] = t.root_type;
        root["triggerPrice"] = 0;
        root["totalExecutedQuantity"] = 0;
        root["averageExecutedPrice"] = 0;
        root["childOrders"] = Json::array({child});
        return root;
    }
    Json any_algo_json(const VenueState& st, const VenueOrder& o) const {
        auto t = trees.find(o.id);
        return t == trees.end() ? algo_json(st, o) : tree_json(st, o, t->second);
    }

    static ScriptedResponse answer(Json data) {
        return json_answer(
            Json{{"success", true}, {"data", std::move(data)}, {"timestamp", 1700000000000}});
    }
    static ScriptedResponse fail(int status, int code, const std::string& message) {
        return json_answer(Json{{"success", false}, {"code", code}, {"message", message}}, status);
    }

    static std::string seconds(int64_t ms) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld.%03d", static_cast<long long>(ms / 1000),
                      static_cast<int>(ms % 1000));
        return buf;
    }

    static Json order_json(const VenueState& st, const VenueOrder& o) {
        return Json{
            {"orderId", std::stoll(o.id)},
            {"clientOrderId", o.client_id.empty() ? Json(0) : Json(std::stoll(o.client_id))},
            {"symbol", "PERP_" + st.base + "_USDT"},
            {"side", o.buy ? "BUY" : "SELL"},
            {"type", "MARKET"},
            {"status", o.status == "filled"     ? "FILLED"
                       : o.status == "canceled" ? "CANCELLED"
                                                : "NEW"},
            {"price", nullptr},
            {"quantity", o.qty},
            {"amount", nullptr},
            {"executed", o.filled},
            {"averageExecutedPrice", o.avg},
            {"totalFee", o.avg * o.filled * 0.0005},
            {"feeAsset", "USDT"},
            {"totalRebate", 0},
            {"rebateAsset", "USDT"},
            {"reduceOnly", o.reduce_only},
            {"createdTime", o.time_ms},
            {"updatedTime", o.time_ms},
            {"marginMode", "ISOLATED"},
            {"positionSide", "BOTH"},
            {"leverage", st.leverage}};
    }

    static Json algo_json(const VenueState& st, const VenueOrder& o) {
        const std::string status = o.status == "filled"     ? "FILLED"
                                   : o.status == "canceled" ? "CANCELLED"
                                                            : "NEW";
        return Json{
            {"algoOrderId", std::stoll(o.id)},
            {"clientAlgoOrderId", o.client_id.empty() ? Json(0) : Json(std::stoll(o.client_id))},
            {"rootAlgoOrderId", std::stoll(o.id)},
            {"parentAlgoOrderId", 0},
            {"symbol", "PERP_" + st.base + "_USDT"},
            {"algoType", "STOP"},
            {"side", o.buy ? "BUY" : "SELL"},
            {"quantity", o.qty},
            {"isTriggered", o.status == "filled"},
            {"triggerPrice", o.trigger},
            {"triggerStatus", o.status == "filled" ? "SUCCESS" : "USELESS"},
            {"type", "MARKET"},
            {"rootAlgoStatus", status},
            {"algoStatus", status},
            {"triggerPriceType", "MARKET_PRICE"},
            {"price", 0},
            {"triggerTime", "0"},
            {"totalExecutedQuantity", o.filled},
            {"averageExecutedPrice", o.avg},
            {"totalFee", 0},
            {"feeAsset", "USDT"},
            {"reduceOnly", o.reduce_only},
            {"createdTime", seconds(o.time_ms)},
            {"updatedTime", seconds(o.time_ms)},
            {"positionSide", "BOTH"},
            {"marginMode", "ISOLATED"},
            {"isActivated", true}};
    }

    // The time stamp, method, path, query and body, signed with the secret.
    static bool signed_ok(FakeVenueApi& api, const RecordedRequest& req) {
        const std::string payload = req.header("x-api-timestamp") + req.method + req.path +
                                    (req.query.empty() ? "" : "?" + req.query) + req.body;
        return req.header("x-api-key") == api.api_key() &&
               crypto::constant_time_equal(req.header("x-api-signature"),
                                           crypto::hmac_sha256_hex(api.secret(), payload));
    }

    ScriptedResponse handle(FakeVenueApi& api, const RecordedRequest& req) override {
        const std::string& p = req.path;
        std::lock_guard lk(api.mu());
        VenueState& st = api.raw();
        const std::string sym = "PERP_" + st.base + "_USDT";
        if (p == "/v3/public/instruments") {
            Json m = {{"symbol", sym},
                      {"status", "TRADING"},
                      {"baseAsset", st.base},
                      {"quoteAsset", "USDT"},
                      {"baseMin", num(st.min_amount)},
                      {"baseMax", num(st.max_amount)},
                      {"baseTick", num(st.amount_step)},
                      {"quoteMin", "0"},
                      {"quoteMax", "100000"},
                      {"quoteTick", num(st.tick)},
                      {"minNotional", "10"},
                      {"priceRange", "0.015"},
                      {"priceScope", "0.4"},
                      {"isAllowedRpi", false}};
            return answer({{"rows", Json::array({m})}});
        }
        if (p == "/v1/public/market_trades") {
            Json rows = Json::array();
            // The spot pair of the perpetual's coin trades at its price.
            const std::string asked = req.param("symbol");
            if (asked == sym || asked == "SPOT_" + st.base + "_USDT")
                rows.push_back({{"symbol", asked},
                                {"side", "BUY"},
                                {"executed_price", api.quoted(req)},
                                {"executed_quantity", 0.01},
                                {"executed_timestamp", "1700000000.000"}});
            return json_answer(Json{{"success", true}, {"rows", rows}});
        }
        if (!signed_ok(api, req)) {
            api.note_bad_signature();
            return fail(401, -1002, "API key or secret is invalid");
        }
        const Json b = body_json(req);
        if (p == "/v3/account/info")
            return answer({{"applicationId", "app"},
                           {"account", "bot"},
                           {"accountMode", "FUTURES"},
                           {"positionMode", st.hedge ? "HEDGE_MODE" : "ONE_WAY"},
                           {"leverage", st.leverage},
                           {"takerFeeRate", 5},
                           {"makerFeeRate", 2}});
        if (p == "/v3/account/credentials") {
            Json perm = st.permissions.is_string() ? st.permissions : Json("READ,TRADE");
            return answer({{"rows", Json::array({{{"apiKey", api.api_key()},
                                                  {"permission", perm},
                                                  {"status", "ACTIVE"},
                                                  {"ipRestriction", ""}}})}});
        }
        if (p == "/v3/asset/balances")
            return answer({{"holding", Json::array({{{"token", "USDT"},
                                                     {"holding", st.balance},
                                                     {"frozen", 0},
                                                     {"availableBalance", st.balance * 0.9},
                                                     {"staked", 0},
                                                     {"unbonding", 0},
                                                     {"vault", 0},
                                                     {"interest", 0},
                                                     {"pendingShortQty", 0},
                                                     {"pendingLongQty", 0},
                                                     {"updatedTime", "1700000000.000"}}})},
                           {"userId", 1}});
        if (p == "/v3/futures/leverage") {
            if (!b.contains("leverage") || str(b, "marginMode") != "ISOLATED")
                return fail(400, -1005, "marginMode or leverage is invalid");
            st.leverage = b["leverage"].is_number() ? b["leverage"].get<int>()
                                                    : std::atoi(str(b, "leverage").c_str());
            return answer({{"symbol", sym}, {"leverage", st.leverage}, {"marginMode", "ISOLATED"}});
        }
        if (p == "/v3/futures/positions") {
            Json list = Json::array();
            if (listed_position(st) != 0)
                list.push_back({{"symbol", sym},
                                {"holding", num(st.position)},
                                {"pendingLongQty", "0"},
                                {"pendingShortQty", "0"},
                                {"settlePrice", num(st.entry)},
                                {"averageOpenPrice", num(st.entry)},
                                {"pnl24H", "0"},
                                {"fee24H", "0"},
                                {"markPrice", num(st.price)},
                                {"estLiqPrice", "0"},
                                {"timestamp", "1700000000.000"},
                                {"adlQuantile", 1},
                                {"positionSide", "BOTH"},
                                {"marginMode", "ISOLATED"},
                                {"leverage", st.leverage}});
            return answer({{"positions", list}});
        }
        if (p == "/v3/trade/order" && req.method == "POST") {
            if (str(b, "type") != "MARKET") return fail(400, -1005, "type is invalid");
            if (b.value("reduceOnly", false) && api.nothing_to_reduce(str(b, "side") == "BUY"))
                return fail(400, -1103, "The order does not reduce the position.");
            auto& o = api.market(str(b, "side") == "BUY", dbl(str(b, "quantity")),
                                 str(b, "clientOrderId"), b.value("reduceOnly", false));
            return answer(
                {{"orderId", std::stoll(o.id)},
                 {"clientOrderId", o.client_id.empty() ? Json(0) : Json(std::stoll(o.client_id))},
                 {"type", "MARKET"},
                 {"price", nullptr},
                 {"quantity", o.qty},
                 {"amount", nullptr},
                 {"bidAskLevel", nullptr}});
        }
        if (p == "/v3/trade/algoOrder" && req.method == "POST" &&
            (str(b, "algoType") == "TP_SL" || str(b, "algoType") == "POSITIONAL_TP_SL")) {
            const std::string root_type = str(b, "algoType");
            const Json kids = b.value("childOrders", Json::array());
            if (!kids.is_array() || kids.size() != 1)
                return fail(400, -1005, "childOrders is invalid");
            const Json& kid = kids[0];
            const std::string kind = str(kid, "algoType");
            if ((kind != "TAKE_PROFIT" && kind != "STOP_LOSS") || str(kid, "triggerPrice").empty())
                return fail(400, -1005, "childOrders is invalid");
            const bool positional = root_type == "POSITIONAL_TP_SL";
            if (!positional && str(b, "quantity").empty())
                return fail(400, -1005, "quantity is required");
            const bool buy = str(kid, "side") == "BUY";
            const double trigger = dbl(str(kid, "triggerPrice"));
            auto& o =
                api.rest(buy, positional ? 0 : dbl(str(b, "quantity")), trigger,
                         kind == "TAKE_PROFIT", str(b, "clientAlgoOrderId"), true, positional);
            const std::string id = o.id, cid = o.client_id;
            const double qty = o.qty;
            trees[id] = Tree{root_type, kind, api.new_id()};
            // A take-profit sells at or above its trigger, a stop-loss at or
            // below (a buy the other way round); one met already fires at once.
            if (api.met((kind == "TAKE_PROFIT") != buy, trigger)) api.fire_locked(o);
            return answer({{"rows", Json::array({{{"algoOrderId", std::stoll(trees[id].child_id)},
                                                  {"clientAlgoOrderId", 0},
                                                  {"algoType", kind},
                                                  {"quantity", qty}},
                                                 {{"algoOrderId", std::stoll(id)},
                                                  {"clientAlgoOrderId",
                                                   cid.empty() ? Json(0) : Json(std::stoll(cid))},
                                                  {"algoType", root_type},
                                                  {"quantity", qty}}})}});
        }
        if (p == "/v3/trade/algoOrder" && req.method == "POST") {
            if (str(b, "algoType") != "STOP" || str(b, "triggerPrice").empty())
                return fail(400, -1005, "algoType is invalid");
            const bool buy = str(b, "side") == "BUY";
            const double trigger = dbl(str(b, "triggerPrice"));
            auto& o = api.rest(buy, dbl(str(b, "quantity")), trigger, false,
                               str(b, "clientAlgoOrderId"), b.value("reduceOnly", false), false);
            const std::string id = o.id, cid = o.client_id;
            const double qty = o.qty;
            // A stop order becomes a market order once the price has traded
            // at or through its trigger: a sell at or below it, a buy at or
            // above; one placed beyond the market fires at once.
            if (api.met(buy, trigger)) api.fire_locked(o);
            return answer({{"rows", Json::array({{{"algoOrderId", std::stoll(id)},
                                                  {"clientAlgoOrderId",
                                                   cid.empty() ? Json(0) : Json(std::stoll(cid))},
                                                  {"algoType", "STOP"},
                                                  {"quantity", qty}}})}});
        }
        const bool algo = p == "/v3/trade/algoOrder" || p == "/v3/trade/algoOrders";
        if (p == "/v3/trade/order" || p == "/v3/trade/algoOrder") {
            // Only the parameters "Get order" and "Get algo order" document.
            const std::set<std::string> known =
                algo ? std::set<std::string>{"algoOrderId", "clientAlgoOrderId", "realizedPnl"}
                     : std::set<std::string>{"orderId", "clientOrderId", "withRealizedPnl"};
            for (const auto& [name, value] : req.params)
                if (req.method == "GET" && !known.contains(name))
                    return fail(400, -1004, "An unknown parameter was sent.");
            const std::string id = req.param(algo ? "algoOrderId" : "orderId");
            const std::string cid = req.param(algo ? "clientAlgoOrderId" : "clientOrderId");
            VenueOrder* o = nullptr;
            for (auto& q : st.orders)
                if (id.empty() ? !cid.empty() && q.client_id == cid : q.id == id) o = &q;
            if (!o || algo != (o->trigger > 0))
                return fail(400, -1006, "The data is not found in server.");
            if (req.method == "DELETE") {
                if (o->status != "open")
                    return fail(400, -1006, "The data is not found in server.");
                o->status = "canceled";
                return answer({{"status", "CANCEL_SENT"}});
            }
            return answer(algo ? any_algo_json(st, *o) : order_json(st, *o));
        }
        if (p == "/v3/trade/orders") {
            // Newest first, within startTime and endTime, a page of "size"
            // (25 unless asked, at most 500) counted from 1.
            const std::string status = req.param("status");
            const int64_t from =
                req.param("startTime").empty() ? 0 : std::stoll(req.param("startTime"));
            const int64_t to =
                req.param("endTime").empty() ? INT64_MAX : std::stoll(req.param("endTime"));
            const size_t size = std::clamp<size_t>(
                req.param("size").empty() ? 25 : std::stoul(req.param("size")), 1, 500);
            const size_t page = req.param("page").empty() ? 1 : std::stoul(req.param("page"));
            std::vector<const VenueOrder*> chosen;
            for (const auto& o : st.orders) {
                if (o.trigger > 0 || o.time_ms < from || o.time_ms > to) continue;
                if (status == "INCOMPLETE" && o.status != "open") continue;
                if (status == "COMPLETED" && o.status == "open") continue;
                chosen.push_back(&o);
            }
            std::stable_sort(chosen.begin(), chosen.end(),
                             [](const auto* a, const auto* b) { return a->time_ms > b->time_ms; });
            Json rows = Json::array();
            for (size_t i = (page - 1) * size; i < chosen.size() && i < page * size; ++i)
                rows.push_back(order_json(st, *chosen[i]));
            return answer(
                {{"rows", rows},
                 {"meta",
                  {{"total", chosen.size()}, {"recordsPerPage", size}, {"currentPage", page}}}});
        }
        if (p == "/v3/trade/algoOrders") {
            const std::string status = req.param("status");
            Json rows = Json::array();
            for (const auto& o : st.orders) {
                if (algo != (o.trigger > 0)) continue;
                if (status == "INCOMPLETE" && o.status != "open") continue;
                if (status == "COMPLETED" && o.status == "open") continue;
                auto t = trees.find(o.id);
                if (algo && st.woo_lists_children && status == "INCOMPLETE" && t != trees.end())
                    rows.push_back(child_json(st, o, t->second));
                else
                    rows.push_back(algo ? any_algo_json(st, o) : order_json(st, o));
            }
            return answer(
                {{"rows", rows},
                 {"meta", {{"total", rows.size()}, {"recordsPerPage", 100}, {"currentPage", 1}}}});
        }
        if (p == "/v3/trade/transactionHistory") {
            Json rows = Json::array();
            // 25 a page unless asked, 500 at most.
            for (const VenueTrade* f :
                 fills_in(st, req, ms_param(req, "startTime", 0),
                          ms_param(req, "endTime", INT64_MAX), "limit", 25, 500)) {
                const VenueTrade& t = *f;
                rows.push_back({{"id", std::stoll(t.id.substr(1))},
                                {"symbol", sym},
                                {"orderId", std::stoll(t.order_id)},
                                {"executedPrice", t.price},
                                {"executedQuantity", t.qty},
                                {"fee", t.fee},
                                {"feeAsset", "USDT"},
                                {"side", t.buy ? "BUY" : "SELL"},
                                {"isMaker", 0},
                                {"executedTimestamp", t.time_ms}});
            }
            return answer({{"rows", rows}, {"meta", {{"total", rows.size()}}}});
        }
        return fail(404, -1000, "unknown path " + p);
    }
};

// A venue's own answer to a client over its rate limit, asking it to wait
// `retry_after` seconds in the venue's way (Bybit by the reset time of the
// limit, the others by Retry-After), or to a request its servers failed on.
ScriptedResponse venue_refusal(const std::string& venue, const ReplyFault& f) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    ScriptedResponse r;
    const bool limit = f.rate_limit;
    if (venue == "bybit") {
        r = json_answer(Json{{"retCode", limit ? 10006 : 10016},
                             {"retMsg", limit ? "Too many visits!" : "Internal system error."},
                             {"result", Json::object()},
                             {"retExtInfo", Json::object()},
                             {"time", now}},
                        limit ? 200 : 503);
        if (limit) {
            r.headers.emplace_back("X-Bapi-Limit", "10");
            r.headers.emplace_back("X-Bapi-Limit-Status", "0");
            const int64_t wait = f.retry_after.empty() ? 1 : std::stoll(f.retry_after);
            r.headers.emplace_back("X-Bapi-Limit-Reset-Timestamp",
                                   std::to_string(now + wait * 1000));
        }
        return r;
    }
    if (venue == "okx")
        r = json_answer(limit ? Json{{"code", "50011"},
                                     {"msg", "Requests too frequent."},
                                     {"data", Json::array()}}
                              : Json{{"code", "50001"},
                                     {"msg", "Service temporarily unavailable. Try again later"},
                                     {"data", Json::array()}},
                        limit ? 429 : 503);
    if (venue == "bitget")
        r = json_answer(Json{{"code", limit ? "429" : "40725"},
                             {"msg", limit ? "Too Many Requests" : "service return an error"},
                             {"requestTime", now},
                             {"data", nullptr}},
                        limit ? 429 : 503);
    if (venue == "gate")
        r = json_answer(
            limit ? Json{{"label", "TOO_MANY_REQUESTS"}, {"message", "Request Rate limit Exceeded"}}
                  : Json{{"label", "SERVER_ERROR"}, {"message", "Internal server error"}},
            limit ? 429 : 500);
    if (venue == "bingx")
        r = json_answer(Json{{"code", limit ? 100410 : 100500},
                             {"msg", limit ? "The request frequency is too high"
                                           : "The current system is busy, please try again later"},
                             {"debugMsg", ""}},
                        limit ? 429 : 500);
    if (venue == "woo")
        r = json_answer(
            Json{{"success", false},
                 {"code", limit ? -1003 : -1000},
                 {"message", limit ? "Rate limit exceed."
                                   : "An unknown error occurred while processing the request."}},
            limit ? 429 : 500);
    if (venue == "deribit")
        r = json_answer(Json{{"jsonrpc", "2.0"},
                             {"error",
                              {{"message", limit ? "too_many_requests" : "internal_server_error"},
                               {"code", limit ? 10028 : 11094}}},
                             {"usIn", now * 1000},
                             {"usOut", now * 1000 + 100},
                             {"usDiff", 100},
                             {"testnet", true}},
                        limit ? 429 : 503);
    if (limit && !f.retry_after.empty()) r.headers.emplace_back("Retry-After", f.retry_after);
    return r;
}

// A venue's own refusal of an order whose client id it holds an order under
// already, each in its documented words (wording 0), or in the other words
// it answers so with (Bitget's 40757, BingX's 80014; elsewhere the same
// ones); none for Deribit, whose labels need not be unique.
std::optional<ScriptedResponse> venue_duplicate(const std::string& venue,
                                                const std::string& client_id, int wording) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    if (venue == "bybit")
        return json_answer(Json{{"retCode", 110072},
                                {"retMsg", "OrderLinkedID is duplicate"},
                                {"result", Json::object()},
                                {"retExtInfo", Json::object()},
                                {"time", now}});
    if (venue == "okx")
        return json_answer(Json{{"code", "1"},
                                {"msg", "All operations failed"},
                                {"data", Json::array({{{"clOrdId", client_id},
                                                       {"ordId", ""},
                                                       {"sCode", "51016"},
                                                       {"sMsg", "Duplicated clOrdId"},
                                                       {"tag", ""}}})}});
    if (venue == "bitget")
        return json_answer(Json{{"code", wording == 1 ? "40757" : "40786"},
                                {"msg", "Duplicate clientOid"},
                                {"requestTime", now},
                                {"data", nullptr}},
                           400);
    if (venue == "gate")
        return json_answer(Json{{"label", "ORDER_EXISTS"}, {"message", "Order already exists"}},
                           400);
    if (venue == "bingx")
        return json_answer(Json{{"code", wording == 1 ? 80014 : 101400},
                                {"msg", wording == 1 ? "Invalid parameters: duplicate clientOrderID"
                                                     : "clientOrderID unique check failed"},
                                {"data", Json::object()}});
    if (venue == "woo")
        return json_answer(Json{{"success", false},
                                {"code", 302117},
                                {"message", "The client_order_id is repeated."}},
                           400);
    return std::nullopt;
}

// A read of the account's orders or fills, on any of the venues.
bool order_read(const RecordedRequest& req) {
    if (req.method != "GET") return false;
    for (const char* part :
         {"order", "Order", "fill", "Fill", "execution", "transactionHistory", "my_trades"})
        if (req.path.find(part) != std::string::npos) return true;
    return false;
}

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
    if (venue_ == "bitget") dialect_ = std::make_unique<Bitget>();
    if (venue_ == "bingx") dialect_ = std::make_unique<Bingx>();
    if (venue_ == "deribit") dialect_ = std::make_unique<Deribit>();
    if (venue_ == "woo") dialect_ = std::make_unique<Woo>();
    if (!dialect_) std::abort();
    http_.fallback([this](const RecordedRequest& req) {
        {
            std::lock_guard lk(mu_);
            if (st_.production_down && !in_test(req))
                return json_answer(Json{{"message", "service unavailable"}}, 503);
            if (st_.order_reads_down && order_read(req)) return ReplyFault::refused(503).refusal();
        }
        const Trace before = trace();
        const VenueState earlier = state();
        ScriptedResponse answer = dialect_->handle(*this, req);
        auto path = path_since(before);
        if (!path) return answer;
        // A request refused or held is undone first: the venue had not
        // carried it out yet when it answered or when the client gave up.
        auto undo = [&] {
            std::lock_guard lk(mu_);
            const int64_t next = st_.next_id;
            st_ = earlier;
            st_.next_id = next;
        };
        // One held for this path is carried out first, just before it.
        std::optional<RecordedRequest> landing;
        {
            std::lock_guard lk(landing_mu_);
            if (auto it = landing_.find(*path); it != landing_.end()) {
                landing = std::move(it->second);
                landing_.erase(it);
            }
        }
        if (landing) {
            undo();
            (void)dialect_->handle(*this, *landing);
            return dialect_->handle(*this, req);
        }
        auto fault = faults_.take(*path);
        if (!fault) return answer;
        if (fault->kind == ReplyFault::Kind::Refused) {
            undo();
            return fault->refusal();
        }
        if (fault->kind == ReplyFault::Kind::VenueRefused) {
            undo();
            return venue_refusal(venue_, *fault);
        }
        if (fault->kind == ReplyFault::Kind::LandsWithNext) {
            undo();
            std::lock_guard lk(landing_mu_);
            landing_[*path] = req;
            ScriptedResponse gone;
            gone.drop = true;
            return gone;
        }
        if (fault->kind == ReplyFault::Kind::Duplicate ||
            fault->kind == ReplyFault::Kind::DuplicateOfUnfilled ||
            fault->kind == ReplyFault::Kind::DuplicateOfOthers) {
            std::optional<VenueOrder> made;
            {
                std::lock_guard lk(mu_);
                if (before.orders < st_.orders.size()) made = st_.orders[before.orders];
            }
            auto refusal = venue_duplicate(venue_, made ? made->client_id : "", fault->wording);
            if (!refusal) return answer;
            if (fault->kind == ReplyFault::Kind::DuplicateOfOthers) {
                undo();
                return *refusal;
            }
            if (fault->kind == ReplyFault::Kind::DuplicateOfUnfilled) {
                undo();
                if (made) {
                    std::lock_guard lk(mu_);
                    made->status = "canceled";
                    made->filled = 0;
                    made->avg = 0;
                    st_.orders.push_back(*made);
                }
            }
            return *refusal;
        }
        if (fault->kind == ReplyFault::Kind::ClosedFirst) {
            undo();
            {
                std::lock_guard lk(mu_);
                const double held = st_.position;
                // Whole steps of the venue's amount.
                auto part = [&](double share) {
                    return std::round(std::fabs(held) * share / st_.amount_step) * st_.amount_step;
                };
                if (held != 0) {
                    if (part(fault->closed_share) > 0)
                        (void)market(held < 0, part(fault->closed_share), "", true);
                    if (part(fault->reopen) > 0)
                        (void)market(held > 0, part(fault->reopen), "", false);
                }
            }
            return dialect_->handle(*this, req);
        }
        if (fault->kind == ReplyFault::Kind::LateExecution) {
            undo();
            {
                std::lock_guard lk(late_mu_);
                ++late_pending_;
            }
            std::this_thread::sleep_for(fault->delay);
            answer = dialect_->handle(*this, req);
            std::lock_guard lk(late_mu_);
            --late_pending_;
            late_cv_.notify_all();
            return answer;
        }
        return fault->apply(std::move(answer));
    });
}

FakeVenueApi::~FakeVenueApi() {
    http_.stop();
    if (test_http_) test_http_->stop();
}

std::string FakeVenueApi::markets_path() const {
    static const std::map<std::string, std::string> kPaths = {
        {"bybit", "/v5/market/instruments-info"},      {"okx", "/api/v5/public/instruments"},
        {"bitget", "/api/v2/mix/market/contracts"},    {"gate", "/api/v4/futures/usdt/contracts"},
        {"bingx", "/openApi/swap/v2/quote/contracts"}, {"woo", "/v3/public/instruments"},
        {"deribit", "/api/v2/public/get_instruments"}};
    return kPaths.at(venue_);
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

void FakeVenueApi::btc_contract() {
    std::lock_guard lk(mu_);
    if (venue_ == "okx") {
        st_.contract_size = 0.01;
        st_.amount_step = 0.01;
        st_.min_amount = 0.01;
    }
    if (venue_ == "gate") {
        st_.contract_size = 0.0001;
        st_.amount_step = 1;
        st_.min_amount = 1;
        st_.max_amount = 1000000;
    }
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

bool FakeVenueApi::nothing_to_reduce(bool buy) const {
    return st_.position == 0 || (st_.position > 0) == buy;
}

std::string FakeVenueApi::new_id() {
    return std::to_string(st_.next_id++);
}

int64_t FakeVenueApi::stamp() {
    // Wall time, as the app searches fills from its own clock; strictly
    // rising so every order and fill has its own time.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    last_ms_ = std::max(now, last_ms_ + 1);
    return last_ms_;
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
    t.time_ms = stamp();
    st_.trades.push_back(t);
}

void FakeVenueApi::user_order(bool buy, double qty, bool reduce_only, int fills, bool one_ms) {
    std::lock_guard lk(mu_);
    const size_t before = st_.trades.size();
    (void)market(buy, qty, "", reduce_only);
    if (fills <= 1 || st_.trades.size() != before + 1) return;
    // Against `fills` resting orders, each a fill of its own.
    const VenueTrade whole = st_.trades.back();
    st_.trades.pop_back();
    // Whole contracts where the venue trades only those.
    const double part = st_.amount_step >= 1 ? std::floor(whole.qty / fills) : whole.qty / fills;
    for (int i = 0; i < fills; ++i) {
        VenueTrade t = whole;
        t.id = "t" + new_id();
        t.qty = i + 1 < fills ? part : whole.qty - part * (fills - 1);
        t.fee = whole.fee * t.qty / whole.qty;
        if (!one_ms && i > 0) t.time_ms = stamp();
        st_.trades.push_back(t);
    }
}

VenueOrder& FakeVenueApi::market(bool buy, double qty, std::string client_id, bool reduce_only) {
    VenueOrder o;
    o.id = new_id();
    o.client_id = std::move(client_id);
    o.buy = buy;
    o.qty = qty;
    o.reduce_only = reduce_only;
    o.time_ms = stamp();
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
    o.time_ms = stamp();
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
    if (VenueOrder* o = find(order_id)) fire_locked(*o);
}

void FakeVenueApi::fire_locked(VenueOrder& order) {
    VenueOrder* o = &order;
    if (o->status != "open") return;
    double qty =
        o->close_position ? std::fabs(st_.position) : std::min(o->qty, std::fabs(st_.position));
    o->status = "filled";
    o->filled = qty;
    o->avg = o->trigger;
    if (qty > 0) {
        apply_fill(o->buy, qty, o->trigger);
        st_.trades.back().order_id = o->id;
    }
    // Bitget's plans and Gate's price orders are executed as a new market
    // order of the venue's own, which makes the fill and carries a client
    // id the venue chose; the trigger order names it.
    if ((venue_ == "bitget" || venue_ == "gate") && o->trigger > 0) {
        VenueOrder e;
        e.id = new_id();
        e.client_id =
            venue_ == "gate" ? "ao-" + o->id : std::to_string(1100000000000000000 + st_.next_id);
        e.buy = o->buy;
        e.qty = qty;
        e.reduce_only = true;
        e.status = "filled";
        e.filled = qty;
        e.avg = o->trigger;
        e.time_ms = stamp();
        o->executed_id = e.id;
        if (qty > 0) st_.trades.back().order_id = e.id;
        st_.orders.push_back(std::move(e));
    }
}

std::map<std::string, std::string> FakeVenueApi::split_hosts() {
    if (!test_http_) {
        test_http_ = std::make_unique<FakeHttpServer>();
        test_http_->fallback([this](const RecordedRequest& req) {
            RecordedRequest tagged = req;
            tagged.headers.emplace("X-Fake-Environment", "test");
            return dialect_->handle(*this, tagged);
        });
    }
    auto out = hosts();
    for (const auto& h : dialect_->test_hosts()) out[h] = test_http_->base_url();
    return out;
}

bool FakeVenueApi::met(bool fires_up, double trigger) const {
    return fires_up ? st_.price >= trigger : st_.price <= trigger;
}

bool FakeVenueApi::in_test(const RecordedRequest& req) {
    return req.header("X-Fake-Environment") == "test" || req.header("x-simulated-trading") == "1" ||
           req.header("PAPTRADING") == "1";
}

double FakeVenueApi::quoted(const RecordedRequest& req) const {
    return in_test(req) && st_.test_price > 0 ? st_.test_price : st_.price;
}

void FakeVenueApi::wait_late_executions() {
    std::unique_lock lk(late_mu_);
    late_cv_.wait(lk, [this] { return late_pending_ == 0; });
}

void FakeVenueApi::fault_next(OrderPath path, ReplyFault fault) {
    faults_.add(path, fault);
}

FakeVenueApi::Trace FakeVenueApi::trace() {
    std::lock_guard lk(mu_);
    Trace t;
    t.orders = st_.orders.size();
    for (const auto& o : st_.orders)
        if (o.status == "open") t.open.push_back(o.id);
    t.position_stop = st_.position_stop;
    t.position_take = st_.position_take;
    return t;
}

std::optional<OrderPath> FakeVenueApi::path_since(const Trace& before) {
    std::lock_guard lk(mu_);
    for (size_t i = before.orders; i < st_.orders.size(); ++i) {
        const VenueOrder& o = st_.orders[i];
        if (o.trigger <= 0) return o.reduce_only ? OrderPath::Close : OrderPath::Entry;
        // A trigger closing a long is a stop below the price and a
        // take-profit above it; the other way round for a short.
        const bool closes_long = !o.buy;
        const bool above = o.trigger > st_.price;
        if (o.take_profit || above == closes_long) return OrderPath::TakeProfit;
        return OrderPath::Stop;
    }
    for (const auto& id : before.open)
        for (const auto& o : st_.orders)
            if (o.id == id && o.status == "canceled") return OrderPath::Cancel;
    if (st_.position_stop != before.position_stop)
        return st_.position_stop.empty() ? OrderPath::Cancel : OrderPath::Stop;
    if (st_.position_take != before.position_take)
        return st_.position_take.empty() ? OrderPath::Cancel : OrderPath::TakeProfit;
    return std::nullopt;
}

void FakeVenueApi::fire_position_stop(bool take_profit) {
    std::lock_guard lk(mu_);
    const std::string& px = take_profit ? st_.position_take : st_.position_stop;
    if (px.empty() || st_.position == 0) return;
    const double price = c_strtod(px.c_str(), nullptr);
    VenueOrder o;
    o.id = new_id();
    // Made by the venue from the position's level: no client id of anyone's.
    o.stop_order_type = take_profit ? "TakeProfit" : "StopLoss";
    o.reduce_only = true;
    o.buy = st_.position < 0;
    o.qty = std::fabs(st_.position);
    o.status = "filled";
    o.filled = o.qty;
    o.avg = price;
    o.trigger = price;
    o.time_ms = stamp();
    st_.orders.push_back(o);
    apply_fill(o.buy, o.qty, price);
}

}  // namespace vorlo::fakes
