#include "fakes/fake_binance.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

#include "platform/crypto.h"
#include "platform/text.h"

namespace vorlo::fakes {

namespace {

ScriptedResponse json_reply(const Json& j, int status = 200) {
    ScriptedResponse r;
    r.status = status;
    r.body = j.dump();
    return r;
}

ScriptedResponse error_reply(int status, int code, const std::string& msg) {
    Json j = Json::object();
    j["code"] = code;
    j["msg"] = msg;
    return json_reply(j, status);
}

std::string dec(double x) {
    return num_text(x);
}

std::optional<uint64_t> u64_param(const RecordedRequest& r, const std::string& k) {
    auto it = r.params.find(k);
    if (it == r.params.end() || it->second.empty()) return std::nullopt;
    try {
        return std::stoull(it->second);
    } catch (...) {
        return std::nullopt;
    }
}

double num_param(const RecordedRequest& r, const std::string& k) {
    const std::string text = r.param(k);
    char* end = nullptr;
    const double v = c_strtod(text.c_str(), &end);
    return end == text.c_str() ? 0 : v;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool ed25519_verify(const std::string& public_raw, const std::string& msg, const std::string& sig) {
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_raw.data()),
        public_raw.size());
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char*>(msg.data()), msg.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Which order request a signed request is, for the reply faults.
std::optional<OrderPath> order_path_of(const std::string& method, const std::string& path,
                                       const RecordedRequest& req) {
    if (method == "POST" && path == "/fapi/v1/order")
        return req.param("reduceOnly") == "true" ? OrderPath::Close : OrderPath::Entry;
    if (method == "POST" && path == "/fapi/v1/algoOrder")
        return req.param("type").find("TAKE_PROFIT") != std::string::npos ? OrderPath::TakeProfit
                                                                          : OrderPath::Stop;
    if (method == "DELETE" &&
        (path == "/fapi/v1/algoOrder" || path == "/fapi/v1/order" ||
         path == "/fapi/v1/allOpenOrders" || path == "/fapi/v1/algoOpenOrders"))
        return OrderPath::Cancel;
    return std::nullopt;
}

bool stop_type(const std::string& type) {
    return type.find("STOP") != std::string::npos;
}

}  // namespace

FakeBinance::FakeBinance(const Clock& clock) : clock_(clock) {
    restrictions_ = Json::parse(
        R"({"ipRestrict":false,"createTime":1623840271000,"enableReading":true,"enableWithdrawals":false,)"
        R"("enableInternalTransfer":false,"permitsUniversalTransfer":false,"enableVanillaOptions":false,)"
        R"("enableFutures":true,"enableMargin":false,"enableSpotAndMarginTrading":false})");

    http_.on("GET", "/fapi/v1/time", [this](const RecordedRequest&) {
        Json j = Json::object();
        j["serverTime"] = server_time_ms();
        return json_reply(j);
    });

    auto info = [this](bool spot) {
        return [this, spot](const RecordedRequest& req) {
            std::lock_guard lk(mu_);
            Json syms = Json::array();
            // The futures endpoint takes no symbol and always lists every one;
            // the spot endpoint can be narrowed to one.
            const std::string only = spot ? req.param("symbol") : std::string();
            for (const auto& s : symbols_) {
                if (s.spot != spot || (!only.empty() && s.symbol != only)) continue;
                Json e = Json::object();
                e["symbol"] = s.symbol;
                e["status"] = s.status;
                e["baseAsset"] = s.symbol.substr(0, s.symbol.size() - s.quote.size());
                e["quoteAsset"] = s.quote;
                if (!spot && s.contract_type) e["contractType"] = *s.contract_type;
                Json f = Json::array();
                f.push_back(
                    {{"filterType", "PRICE_FILTER"}, {"tickSize", s.tick}, {"minPrice", "0.1"}});
                f.push_back({{"filterType", "LOT_SIZE"},
                             {"stepSize", s.step},
                             {"minQty", s.min_qty},
                             {"maxQty", "1000"}});
                if (s.market_max_qty)
                    f.push_back({{"filterType", "MARKET_LOT_SIZE"},
                                 {"stepSize", s.step},
                                 {"maxQty", *s.market_max_qty}});
                if (spot)
                    f.push_back({{"filterType", "NOTIONAL"}, {"minNotional", s.min_notional}});
                else
                    f.push_back({{"filterType", "MIN_NOTIONAL"}, {"notional", s.min_notional}});
                e["filters"] = std::move(f);
                syms.push_back(std::move(e));
            }
            Json j = Json::object();
            j["timezone"] = "UTC";
            j["serverTime"] = server_time_ms();
            j["symbols"] = std::move(syms);
            return json_reply(j);
        };
    };
    http_.on("GET", "/fapi/v1/exchangeInfo", info(false));
    http_.on("GET", "/api/v3/exchangeInfo", info(true));

    auto ticker = [this](const RecordedRequest& req) {
        std::lock_guard lk(mu_);
        // Without a symbol: every price, as a list.
        if (!req.params.contains("symbol")) {
            Json list = Json::array();
            for (const auto& [symbol, price] : marks_)
                list.push_back({{"symbol", symbol}, {"price", dec(price)}});
            return json_reply(list);
        }
        auto it = marks_.find(req.param("symbol"));
        if (it == marks_.end()) return error_reply(400, -1121, "Invalid symbol.");
        return json_reply({{"symbol", it->first}, {"price", dec(it->second)}});
    };
    http_.on("GET", "/fapi/v1/ticker/price", ticker);
    http_.on("GET", "/api/v3/ticker/price", ticker);

    auto klines = [this](bool futures) {
        return [this, futures](const RecordedRequest& req) {
            std::lock_guard lk(mu_);
            auto& book = klines_[futures ? 1 : 0];
            auto it = book.find(req.param("symbol"));
            if (it == book.end()) return error_reply(400, -1121, "Invalid symbol.");
            auto start = u64_param(req, "startTime");
            auto end = u64_param(req, "endTime").value_or(UINT64_MAX);
            auto limit = u64_param(req, "limit").value_or(500);
            // As Binance: from startTime onwards when given, else the newest
            // `limit` bars opened at or before endTime; oldest first.
            std::vector<const Json*> picked;
            for (const auto& r : it->second) {
                auto open = r[0].get<uint64_t>();
                if ((start && open < *start) || open > end) continue;
                picked.push_back(&r);
            }
            size_t from = 0;
            if (!start && picked.size() > limit) from = picked.size() - limit;
            Json rows = Json::array();
            for (size_t i = from; i < picked.size() && rows.size() < limit; ++i)
                rows.push_back(*picked[i]);
            return json_reply(rows);
        };
    };
    http_.on("GET", "/fapi/v1/klines", klines(true));
    http_.on("GET", "/api/v3/klines", klines(false));

    http_.on("GET", "/fapi/v1/fundingRate", [this](const RecordedRequest& req) {
        std::lock_guard lk(mu_);
        Json rows = Json::array();
        auto start = u64_param(req, "startTime").value_or(0);
        auto end = u64_param(req, "endTime").value_or(UINT64_MAX);
        // Binance serves 100 rates a page unless asked, 1000 at most.
        auto limit = std::min<uint64_t>(u64_param(req, "limit").value_or(100), 1000);
        for (const auto& [t, rate] : funding_[req.param("symbol")]) {
            if (t < start || t > end || rows.size() >= limit) continue;
            rows.push_back({{"symbol", req.param("symbol")},
                            {"fundingTime", t},
                            {"fundingRate", dec(rate)},
                            {"markPrice", "100"}});
        }
        return json_reply(rows);
    });

    // Signed futures routes.
    route_signed("GET", "/fapi/v2/account", [this](const RecordedRequest&) {
        Json ps = Json::array();
        double upnl = 0;
        const bool hide = hide_positions_ > 0 && hide_after_ == 0;
        if (hide_after_ > 0)
            --hide_after_;
        else if (hide)
            --hide_positions_;
        // Every symbol of the market, as Binance lists them, with its
        // leverage and margin mode; flat ones at 0.
        std::set<std::string> listed;
        for (const auto& s : symbols_) listed.insert(s.symbol);
        for (const auto& [sym, p] : positions_) listed.insert(sym);
        for (const auto& sym : listed) {
            if (hide) break;
            const auto held = positions_.find(sym);
            const Position p = held == positions_.end() ? Position{} : held->second;
            double mark = marks_.count(sym) ? marks_[sym] : p.entry;
            double u = (mark - p.entry) * p.amt;
            upnl += u;
            const auto lev = leverage_.find(sym);
            const auto mode = margin_type_.find(sym);
            ps.push_back({{"symbol", sym},
                          {"initialMargin", "0"},
                          {"maintMargin", "0"},
                          {"unrealizedProfit", dec(u)},
                          {"positionInitialMargin", "0"},
                          {"openOrderInitialMargin", "0"},
                          {"leverage", std::to_string(lev == leverage_.end() ? 20 : lev->second)},
                          {"isolated", mode != margin_type_.end() && mode->second == "ISOLATED"},
                          {"entryPrice", dec(p.entry)},
                          {"maxNotional", "250000"},
                          {"positionSide", "BOTH"},
                          {"positionAmt", dec(p.amt)},
                          {"updateTime", 0}});
        }
        Json j = Json::object();
        j["feeTier"] = 0;
        j["canTrade"] = true;
        j["totalWalletBalance"] = dec(wallet_);
        j["totalUnrealizedProfit"] = dec(upnl);
        j["availableBalance"] = dec(wallet_ + upnl);
        j["assets"] = Json::array();
        j["positions"] = std::move(ps);
        return json_reply(j);
    });
    route_signed("GET", "/fapi/v1/positionSide/dual", [this](const RecordedRequest&) {
        return json_reply({{"dualSidePosition", dual_side_}});
    });

    route_signed("POST", "/fapi/v1/order", [this](const RecordedRequest& req) {
        if (req.param("type") != "MARKET") return error_reply(400, -1116, "Invalid orderType.");
        std::string sym = req.param("symbol");
        if (!marks_.count(sym)) return error_reply(400, -1121, "Invalid symbol.");
        double qty = num_param(req, "quantity");
        if (!(qty > 0)) return error_reply(400, -4003, "Quantity less than or equal to zero.");
        const bool reduce = req.param("reduceOnly") == "true";
        if (reduce) {
            for (const auto& a : algos_)
                if (a.symbol == sym && a.status == "NEW" && stop_type(a.orderType) && !a.foreign) {
                    ++closes_while_protected_;
                    break;
                }
            // A reduce-only order never turns the position it faces around,
            // and one with nothing to reduce is refused.
            auto held = positions_.find(sym);
            if (held == positions_.end() || held->second.amt == 0 ||
                (held->second.amt > 0) != (req.param("side") == "SELL"))
                return error_reply(400, -2022, "ReduceOnly Order is rejected.");
            qty = std::min(qty, std::fabs(held->second.amt));
        }
        // Client ids are unique among open orders only: a filled or
        // cancelled order's id may be sent again, and makes a new order.
        const std::string client = req.param("newClientOrderId");
        for (const auto& o : orders_)
            if (!client.empty() && o.clientOrderId == client && o.status == "NEW")
                return error_reply(400, -4116, "ClientOrderId is duplicated.");
        auto& o = fill_market(sym, req.param("side"), qty, reduce, client);
        return json_reply(order_json(o));
    });
    route_signed("GET", "/fapi/v1/order", [this](const RecordedRequest& req) {
        // The newest order of a client id that was used again.
        for (auto it = orders_.rbegin(); it != orders_.rend(); ++it) {
            const Order& o = *it;
            bool match = req.params.count("orderId")
                             ? std::to_string(o.orderId) == req.param("orderId")
                             : o.clientOrderId == req.param("origClientOrderId");
            if (match && o.symbol == req.param("symbol")) return json_reply(order_json(o));
        }
        return error_reply(400, -2013, "Order does not exist.");
    });
    route_signed("DELETE", "/fapi/v1/order", [this](const RecordedRequest& req) {
        for (auto& o : orders_)
            if (std::to_string(o.orderId) == req.param("orderId") && o.status == "NEW") {
                o.status = "CANCELED";
                return json_reply(order_json(o));
            }
        return error_reply(400, -2011, "Unknown order sent.");
    });
    route_signed("GET", "/fapi/v1/openOrders", [this](const RecordedRequest& req) {
        Json rows = Json::array();
        for (const auto& o : orders_)
            if (o.status == "NEW" &&
                (req.param("symbol").empty() || req.param("symbol") == o.symbol))
                rows.push_back(order_json(o));
        return json_reply(rows);
    });
    route_signed("GET", "/fapi/v1/allOrders", [this](const RecordedRequest& req) {
        Json rows = Json::array();
        auto limit = u64_param(req, "limit").value_or(500);
        for (const auto& o : orders_)
            if (o.symbol == req.param("symbol") && rows.size() < limit)
                rows.push_back(order_json(o));
        return json_reply(rows);
    });

    route_signed("POST", "/fapi/v1/algoOrder", [this](const RecordedRequest& req) {
        if (req.param("algoType") != "CONDITIONAL")
            return error_reply(400, -1102, "Mandatory parameter 'algoType'.");
        for (const auto& t : refused_algo_types_)
            if (t == req.param("type"))
                return error_reply(400, -2021, "Order would immediately trigger.");
        if (auto refusal = algo_refusal(req)) return *refusal;
        Algo a;
        a.algoId = next_algo_++;
        a.symbol = req.param("symbol");
        a.side = req.param("side");
        a.orderType = req.param("type");
        a.clientAlgoId = req.param("clientAlgoId").empty() ? "algo" + std::to_string(a.algoId)
                                                           : req.param("clientAlgoId");
        a.status = "NEW";
        a.triggerPrice = num_param(req, "triggerPrice");
        a.quantity = num_param(req, "quantity");
        a.closePosition = req.param("closePosition") == "true";
        a.reduceOnly = req.param("reduceOnly") == "true";
        algos_.push_back(a);
        return json_reply(algo_json(a));
    });
    route_signed("GET", "/fapi/v1/algoOrder", [this](const RecordedRequest& req) {
        for (const auto& a : algos_)
            if (req.params.count("algoId") ? std::to_string(a.algoId) == req.param("algoId")
                                           : a.clientAlgoId == req.param("clientAlgoId"))
                return json_reply(algo_json(a));
        return error_reply(400, -2013, "Order does not exist.");
    });
    route_signed("DELETE", "/fapi/v1/algoOrder", [this](const RecordedRequest& req) {
        for (auto& a : algos_)
            if (std::to_string(a.algoId) == req.param("algoId") && a.status == "NEW") {
                a.status = "CANCELED";
                foreign_touched_ += a.foreign;
                return json_reply({{"algoId", a.algoId}, {"code", "200"}, {"msg", "success"}});
            }
        return error_reply(400, -2011, "Unknown order sent.");
    });
    route_signed("GET", "/fapi/v1/openAlgoOrders", [this](const RecordedRequest& req) {
        Json rows = Json::array();
        for (const auto& a : algos_)
            if (a.status == "NEW" &&
                (req.param("symbol").empty() || req.param("symbol") == a.symbol))
                rows.push_back(algo_json(a));
        return json_reply(rows);
    });

    route_signed("GET", "/fapi/v1/userTrades", [this](const RecordedRequest& req) {
        Json rows = Json::array();
        auto from = u64_param(req, "fromId");
        auto start_at = u64_param(req, "startTime"), end_at = u64_param(req, "endTime");
        // As documented: a trade id to read from goes without a time, a
        // window is at most 7 days, and without either the last 7 days.
        constexpr uint64_t kWeek = 604'800'000;
        if (from && (start_at || end_at))
            return error_reply(400, -1128, "Combination of optional parameters invalid.");
        if (start_at && end_at && *end_at > *start_at && *end_at - *start_at > kWeek)
            return error_reply(400, -1127, "More than 168 hours between startTime and endTime.");
        const auto now = static_cast<uint64_t>(std::max<int64_t>(clock_.now_ms() + skew_, 0));
        auto start = start_at.value_or(from || end_at ? 0 : now - std::min(now, kWeek));
        auto end = end_at.value_or(UINT64_MAX);
        auto limit = std::min<uint64_t>(u64_param(req, "limit").value_or(500), 1000);
        for (const auto& t : trades_) {
            if (t.symbol != req.param("symbol") || t.time < start || t.time > end) continue;
            if (from && static_cast<uint64_t>(t.id) < *from) continue;
            if (rows.size() >= limit) break;
            rows.push_back({{"buyer", t.side == "BUY"},
                            {"commission", dec(t.commission)},
                            {"commissionAsset", "USDT"},
                            {"id", t.id},
                            {"maker", false},
                            {"orderId", t.orderId},
                            {"price", dec(t.price)},
                            {"qty", dec(t.qty)},
                            {"quoteQty", dec(t.price * t.qty)},
                            {"realizedPnl", "0"},
                            {"side", t.side},
                            {"positionSide", "BOTH"},
                            {"symbol", t.symbol},
                            {"time", t.time}});
        }
        return json_reply(rows);
    });
    route_signed("GET", "/fapi/v1/income", [this](const RecordedRequest& req) {
        Json rows = Json::array();
        auto start = u64_param(req, "startTime").value_or(0);
        auto end = u64_param(req, "endTime").value_or(UINT64_MAX);
        auto limit = u64_param(req, "limit").value_or(100);
        std::string type = req.param("incomeType");
        for (const auto& t : trades_) {
            if (t.time < start || t.time > end || rows.size() >= limit) continue;
            if (!type.empty() && type != "COMMISSION") continue;
            rows.push_back({{"symbol", t.symbol},
                            {"incomeType", "COMMISSION"},
                            {"income", dec(-t.commission)},
                            {"asset", "USDT"},
                            {"info", ""},
                            {"time", t.time},
                            {"tranId", t.id + 1},
                            {"tradeId", std::to_string(t.id)}});
        }
        return json_reply(rows);
    });

    route_signed("POST", "/fapi/v1/positionSide/dual", [this](const RecordedRequest& req) {
        bool want = req.param("dualSidePosition") == "true";
        if (want == dual_side_) return error_reply(400, -4059, "No need to change position side.");
        dual_side_ = want;
        return json_reply({{"code", 200}, {"msg", "success"}});
    });
    route_signed("POST", "/fapi/v1/leverage", [this](const RecordedRequest& req) {
        int lev = static_cast<int>(num_param(req, "leverage"));
        if (lev < 1 || lev > 125) return error_reply(400, -4028, "Leverage is not valid");
        leverage_[req.param("symbol")] = lev;
        return json_reply(
            {{"leverage", lev}, {"maxNotionalValue", "1000000"}, {"symbol", req.param("symbol")}});
    });
    route_signed("POST", "/fapi/v1/marginType", [this](const RecordedRequest& req) {
        auto& cur = margin_type_[req.param("symbol")];
        if (cur.empty()) cur = "CROSSED";
        if (req.param("marginType") == cur)
            return error_reply(400, -4046, "No need to change margin type.");
        cur = req.param("marginType");
        return json_reply({{"code", 200}, {"msg", "success"}});
    });
    route_signed("DELETE", "/fapi/v1/allOpenOrders", [this](const RecordedRequest& req) {
        for (auto& o : orders_)
            if (o.status == "NEW" && o.symbol == req.param("symbol")) o.status = "CANCELED";
        return json_reply(
            {{"code", 200}, {"msg", "The operation of cancel all open order is done."}});
    });
    route_signed("DELETE", "/fapi/v1/algoOpenOrders", [this](const RecordedRequest& req) {
        for (auto& a : algos_)
            if (a.status == "NEW" && a.symbol == req.param("symbol")) {
                a.status = "CANCELED";
                foreign_touched_ += a.foreign;
            }
        return json_reply(
            {{"code", 200}, {"msg", "The operation of cancel all open order is done."}});
    });

    // The one signed spot endpoint.
    route_signed("GET", "/sapi/v1/account/apiRestrictions",
                 [this](const RecordedRequest&) { return json_reply(restrictions_); });
}

void FakeBinance::route_signed(const std::string& method, const std::string& path,
                               std::function<ScriptedResponse(const RecordedRequest&)> fn) {
    http_.on(
        method, path,
        [this, key = std::make_pair(method, path), fn = std::move(fn)](const RecordedRequest& req) {
            if (key.first == "POST" && key.second == "/fapi/v1/order") pass_order_gate(req);
            const auto path = order_path_of(key.first, key.second, req);
            // One held for this path is carried out first, just before it.
            std::optional<RecordedRequest> landing;
            if (path) {
                std::lock_guard lk(landing_mu_);
                if (auto it = landing_.find(*path); it != landing_.end()) {
                    landing = std::move(it->second);
                    landing_.erase(it);
                }
            }
            if (landing) {
                std::lock_guard lk(mu_);
                ++accepted_;
                (void)fn(*landing);
            }
            const auto fault = path ? faults_.take(*path) : std::nullopt;
            if (fault && fault->kind == ReplyFault::Kind::Refused) return fault->refusal();
            if (fault && fault->kind == ReplyFault::Kind::VenueRefused) {
                // Binance's own: -1003 with the wait, or a 503 of its servers.
                if (!fault->rate_limit)
                    return error_reply(503, -1001,
                                       "Internal error; unable to process your request. Please "
                                       "try again.");
                ScriptedResponse r = error_reply(
                    429, -1003, "Too many requests; current limit is 2400 requests per minute.");
                if (!fault->retry_after.empty())
                    r.headers.emplace_back("Retry-After", fault->retry_after);
                return r;
            }
            if (fault && fault->kind == ReplyFault::Kind::DuplicateOfOthers)
                return error_reply(400, -4116, "ClientOrderId is duplicated.");
            if (fault && fault->kind == ReplyFault::Kind::LandsWithNext) {
                std::lock_guard lk(landing_mu_);
                landing_[*path] = req;
                ScriptedResponse gone;
                gone.drop = true;
                return gone;
            }
            if (fault && fault->kind == ReplyFault::Kind::LateExecution) {
                {
                    std::lock_guard lk(late_mu_);
                    ++late_pending_;
                }
                std::this_thread::sleep_for(fault->delay);
            }
            // Whatever happens below, a held request counts as carried out.
            struct Done {
                FakeBinance* f;
                bool held;
                ~Done() {
                    if (!held) return;
                    std::lock_guard lk(f->late_mu_);
                    --f->late_pending_;
                    f->late_cv_.notify_all();
                }
            } done{this, fault && fault->kind == ReplyFault::Kind::LateExecution};
            std::lock_guard lk(mu_);
            if (auto down = down_.find(key);
                down != down_.end() && clock_.now_ms() < down->second.until_ms)
                return down->second.reply;
            if (auto refusal = check_signed(req)) return *refusal;
            if (auto later = later_.find(key); later != later_.end() && !later->second.empty()) {
                LaterRefusal& next = later->second.front();
                if (next.after == 0) {
                    ScriptedResponse r = std::move(next.reply);
                    later->second.erase(later->second.begin());
                    return r;
                }
                --next.after;
            }
            if (fault && fault->kind == ReplyFault::Kind::ClosedFirst) {
                const std::string sym = req.param("symbol");
                if (auto held = positions_.find(sym);
                    held != positions_.end() && held->second.amt) {
                    const double amt = held->second.amt;
                    if (fault->closed_share > 0)
                        (void)fill_market(sym, amt > 0 ? "SELL" : "BUY",
                                          std::fabs(amt) * fault->closed_share, true,
                                          "web_" + std::to_string(next_order_));
                    if (fault->reopen > 0)
                        (void)fill_market(sym, amt > 0 ? "BUY" : "SELL",
                                          std::fabs(amt) * fault->reopen, false,
                                          "web_" + std::to_string(next_order_));
                }
            }
            ++accepted_;
            // A copy that got there first and ended unfilled: the order is
            // made but never fills, and ends so.
            const bool unfilled = fault && fault->kind == ReplyFault::Kind::DuplicateOfUnfilled;
            const bool held = hold_;
            if (unfilled) hold_ = true;
            const size_t orders_before = orders_.size(), algos_before = algos_.size();
            ScriptedResponse answer = fn(req);
            hold_ = held;
            if (unfilled) {
                for (size_t i = orders_before; i < orders_.size(); ++i)
                    orders_[i].status = "EXPIRED";
                for (size_t i = algos_before; i < algos_.size(); ++i) algos_[i].status = "CANCELED";
            }
            if (unfilled || (fault && fault->kind == ReplyFault::Kind::Duplicate))
                return error_reply(400, -4116, "ClientOrderId is duplicated.");
            if (fault) answer = fault->apply(std::move(answer));
            auto lost = lost_.find(key);
            if (lost != lost_.end() && !lost->second.empty()) {
                ScriptedResponse gone;
                gone.status = lost->second.front();
                lost->second.erase(lost->second.begin());
                return gone;
            }
            return answer;
        });
}

std::optional<ScriptedResponse> FakeBinance::check_signed(const RecordedRequest& req) {
    auto key = keys_.find(req.header("X-MBX-APIKEY"));
    if (key == keys_.end())
        return error_reply(401, -2015, "Invalid API-key, IP, or permissions for action.");
    const std::string marker = "&signature=";
    auto at = req.query.rfind(marker);
    if (at == std::string::npos)
        return error_reply(400, -1102, "Mandatory parameter 'signature' was not sent.");
    std::string payload = req.query.substr(0, at);
    std::string sig = req.query.substr(at + marker.size());
    bool ok;
    if (key->second.ed25519) {
        auto raw = crypto::base64_decode_strict(percent_decode(sig));
        ok = raw && ed25519_verify(key->second.public_raw, payload, *raw);
    } else {
        ok = ascii_iequals(sig, crypto::hmac_sha256_hex(key->second.secret, payload));
    }
    if (!ok) return error_reply(400, -1022, "Signature for this request is not valid.");
    auto ts = u64_param(req, "timestamp");
    auto window = u64_param(req, "recvWindow").value_or(5000);
    int64_t now = clock_.now_ms() + skew_;
    if (!ts || static_cast<int64_t>(*ts) > now + 1000 ||
        now - static_cast<int64_t>(*ts) > static_cast<int64_t>(window))
        return error_reply(400, -1021, "Timestamp for this request is outside of the recvWindow.");
    return std::nullopt;
}

FakeBinance::Order& FakeBinance::fill_market(const std::string& symbol, const std::string& side,
                                             double qty, bool reduce, const std::string& client_id,
                                             int fills) {
    Order o;
    o.orderId = next_order_++;
    o.symbol = symbol;
    o.side = side;
    o.type = "MARKET";
    o.clientOrderId = client_id.empty() ? "autoId" + std::to_string(o.orderId) : client_id;
    o.origQty = qty;
    o.reduceOnly = reduce;
    o.time = static_cast<uint64_t>(server_time_ms());
    if (hold_) {
        o.status = "NEW";
    } else {
        const double price = marks_[symbol] + (side == "BUY" ? 1 : -1) * slippage_[symbol];
        o.status = "FILLED";
        o.executedQty = qty;
        o.avgPrice = price;
        // Against as many resting orders as `fills`, each a trade of its own.
        const int n = std::max(fills, 1);
        for (int i = 0; i < n; ++i) {
            const double part = i + 1 < n ? qty / n : qty - qty / n * (n - 1);
            Trade t{next_trade_++,         o.orderId, symbol, side, price, part,
                    price * part * 0.0004, o.time};
            trades_.push_back(t);
            wallet_ -= t.commission;
        }
        auto& p = positions_[symbol];
        double signed_qty = side == "BUY" ? qty : -qty;
        if (p.amt == 0 || (p.amt > 0) == (signed_qty > 0)) {
            double total = p.amt + signed_qty;
            p.entry = (p.entry * std::fabs(p.amt) + price * qty) / std::fabs(total);
            p.amt = total;
        } else {
            double closed = std::min(std::fabs(p.amt), qty);
            wallet_ += (price - p.entry) * closed * (p.amt > 0 ? 1 : -1);
            p.amt += signed_qty;
            if (std::fabs(p.amt) < 1e-12) positions_.erase(symbol);
        }
    }
    orders_.push_back(o);
    return orders_.back();
}

Json FakeBinance::order_json(const Order& o) const {
    return Json{{"orderId", o.orderId},
                {"symbol", o.symbol},
                {"status", o.status},
                {"clientOrderId", o.clientOrderId},
                {"price", "0"},
                {"avgPrice", dec(o.avgPrice)},
                {"origQty", dec(o.origQty)},
                {"executedQty", dec(o.executedQty)},
                {"cumQuote", dec(o.executedQty * o.avgPrice)},
                {"timeInForce", "GTC"},
                {"type", o.type},
                {"reduceOnly", o.reduceOnly},
                {"closePosition", o.closePosition},
                {"side", o.side},
                {"positionSide", "BOTH"},
                {"stopPrice", "0"},
                {"workingType", "CONTRACT_PRICE"},
                {"origType", o.type},
                {"time", o.time},
                {"updateTime", o.time}};
}

Json FakeBinance::algo_json(const Algo& a) const {
    Json j{{"algoId", a.algoId},
           {"clientAlgoId", a.clientAlgoId},
           {"algoType", "CONDITIONAL"},
           {"orderType", a.orderType},
           {"symbol", a.symbol},
           {"side", a.side},
           {"positionSide", "BOTH"},
           {"quantity", dec(a.quantity)},
           {"algoStatus", a.status},
           {"triggerPrice", dec(a.triggerPrice)},
           {"price", "0"},
           {"workingType", "CONTRACT_PRICE"},
           {"closePosition", a.closePosition},
           {"reduceOnly", a.reduceOnly}};
    j["actualOrderId"] = a.actualOrderId ? Json(std::to_string(a.actualOrderId)) : Json("");
    return j;
}

void FakeBinance::set_skew_ms(int64_t skew) {
    std::lock_guard lk(mu_);
    skew_ = skew;
}
int64_t FakeBinance::server_time_ms() const {
    return clock_.now_ms() + skew_;
}

void FakeBinance::add_hmac_key(const std::string& api_key, const std::string& secret) {
    std::lock_guard lk(mu_);
    keys_[api_key] = Key{secret, {}, false};
}

void FakeBinance::add_ed25519_key(const std::string& api_key, const std::string& seed_b64) {
    auto seed = crypto::base64_decode_strict(trim_ws(seed_b64));
    std::string pub(32, '\0');
    if (seed && seed->size() == 32) {
        EVP_PKEY* k = EVP_PKEY_new_raw_private_key(
            EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed->data()), 32);
        size_t len = 32;
        if (k) EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(pub.data()), &len);
        EVP_PKEY_free(k);
    }
    std::lock_guard lk(mu_);
    keys_[api_key] = Key{{}, pub, true};
}

void FakeBinance::add_symbol(FakeSymbol s) {
    std::lock_guard lk(mu_);
    if (!marks_.count(s.symbol)) marks_[s.symbol] = 100;
    symbols_.push_back(std::move(s));
}

void FakeBinance::set_mark(const std::string& symbol, double price) {
    std::lock_guard lk(mu_);
    marks_[symbol] = price;
}

void FakeBinance::set_slippage(const std::string& symbol, double slip) {
    std::lock_guard lk(mu_);
    slippage_[symbol] = slip;
}

void FakeBinance::add_kline(bool futures, const std::string& symbol, uint64_t open_time_ms,
                            double o, double h, double l, double c, uint64_t interval_ms) {
    std::lock_guard lk(mu_);
    auto& rows = klines_[futures ? 1 : 0][symbol];
    // Kept in open-time order, whatever order the bars are added in.
    auto at = std::upper_bound(rows.begin(), rows.end(), open_time_ms,
                               [](uint64_t t, const Json& r) { return t < r[0].get<uint64_t>(); });
    rows.insert(at, Json::array({open_time_ms, dec(o), dec(h), dec(l), dec(c), "12.5",
                                 open_time_ms + interval_ms - 1, "1250", 10, "6", "600", "0"}));
}

void FakeBinance::add_funding(const std::string& symbol, uint64_t time_ms, double rate) {
    std::lock_guard lk(mu_);
    // Pages come in time order, as Binance serves them.
    auto& rows = funding_[symbol];
    rows.insert(std::upper_bound(rows.begin(), rows.end(), std::make_pair(time_ms, rate),
                                 [](const auto& a, const auto& b) { return a.first < b.first; }),
                {time_ms, rate});
}

void FakeBinance::set_wallet(double wallet_usdt) {
    std::lock_guard lk(mu_);
    wallet_ = wallet_usdt;
}
void FakeBinance::set_position(const std::string& symbol, double amt, double entry) {
    std::lock_guard lk(mu_);
    positions_[symbol] = Position{amt, entry};
}
void FakeBinance::set_symbol_config(const std::string& symbol, const std::string& margin_type,
                                    int leverage) {
    std::lock_guard lk(mu_);
    margin_type_[symbol] = margin_type;
    leverage_[symbol] = leverage;
}
void FakeBinance::set_dual_side(bool on) {
    std::lock_guard lk(mu_);
    dual_side_ = on;
}
void FakeBinance::set_restrictions(Json answer) {
    std::lock_guard lk(mu_);
    restrictions_ = std::move(answer);
}
void FakeBinance::hold_orders(bool hold) {
    std::lock_guard lk(mu_);
    hold_ = hold;
}

bool FakeBinance::trigger_algo(int64_t algo_id) {
    std::lock_guard lk(mu_);
    for (auto& a : algos_) {
        if (a.algoId != algo_id || a.status != "NEW") continue;
        double qty = a.quantity;
        if (a.closePosition)
            qty = positions_.count(a.symbol) ? std::fabs(positions_[a.symbol].amt) : 0;
        a.status = "FINISHED";
        if (qty > 0) a.actualOrderId = fill_market(a.symbol, a.side, qty, true, "").orderId;
        return true;
    }
    return false;
}

void FakeBinance::refuse_next(const std::string& method, const std::string& path, int status,
                              std::string body, std::string retry_after) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    if (!retry_after.empty()) r.headers.emplace_back("Retry-After", std::move(retry_after));
    http_.enqueue(method, path, std::move(r));
}

void FakeBinance::refuse_after(const std::string& method, const std::string& path, int after,
                               int status, std::string body) {
    std::lock_guard lk(mu_);
    later_[{method, path}].push_back(
        LaterRefusal{after, ScriptedResponse{.status = status, .body = std::move(body)}});
}

void FakeBinance::refuse_until(const std::string& method, const std::string& path, int64_t until_ms,
                               int status, std::string body) {
    std::lock_guard lk(mu_);
    down_[{method, path}] =
        Outage{until_ms, ScriptedResponse{.status = status, .body = std::move(body)}};
}

void FakeBinance::lose_next_reply(const std::string& method, const std::string& path, int status) {
    std::lock_guard lk(mu_);
    lost_[{method, path}].push_back(status);
}

void FakeBinance::fault_next(OrderPath path, ReplyFault fault) {
    faults_.add(path, fault);
}

void FakeBinance::wait_late_executions() {
    std::unique_lock lk(late_mu_);
    late_cv_.wait(lk, [this] { return late_pending_ == 0; });
}

void FakeBinance::limit_closing_orders(bool on) {
    std::lock_guard lk(mu_);
    limit_closing_ = on;
}

int FakeBinance::closes_while_protected() const {
    std::lock_guard lk(mu_);
    return closes_while_protected_;
}

void FakeBinance::refuse_algo_type(const std::string& type) {
    std::lock_guard lk(mu_);
    refused_algo_types_.push_back(type);
}

int64_t FakeBinance::user_order(const std::string& symbol, const std::string& side, double qty,
                                bool reduce_only, int fills) {
    std::lock_guard lk(mu_);
    return fill_market(symbol, side, qty, reduce_only, "web_" + std::to_string(next_order_), fills)
        .orderId;
}

int64_t FakeBinance::others_order(const std::string& symbol, const std::string& side, double qty,
                                  const std::string& client_id, int64_t ago_ms) {
    std::lock_guard lk(mu_);
    Order& o = fill_market(symbol, side, qty, false, client_id);
    const auto back = static_cast<uint64_t>(std::max<int64_t>(ago_ms, 0));
    o.time = o.time > back ? o.time - back : 0;
    for (auto& t : trades_)
        if (t.orderId == o.orderId) t.time = o.time;
    return o.orderId;
}

void FakeBinance::hide_positions_next(int n, int after) {
    std::lock_guard lk(mu_);
    hide_positions_ = n;
    hide_after_ = after;
}

void FakeBinance::hold_next_order(const std::string& symbol) {
    std::lock_guard lk(gate_mu_);
    gate_symbol_ = symbol;
    gate_waiting_ = false;
    gate_open_ = false;
}

void FakeBinance::wait_order_held() {
    std::unique_lock lk(gate_mu_);
    gate_cv_.wait(lk, [this] { return gate_waiting_; });
}

bool FakeBinance::wait_order_held(std::chrono::milliseconds at_most) {
    std::unique_lock lk(gate_mu_);
    return gate_cv_.wait_for(lk, at_most, [this] { return gate_waiting_; });
}

void FakeBinance::release_held_order() {
    std::lock_guard lk(gate_mu_);
    gate_open_ = true;
    gate_cv_.notify_all();
}

void FakeBinance::pass_order_gate(const RecordedRequest& req) {
    std::unique_lock lk(gate_mu_);
    if (!gate_symbol_ || req.param("symbol") != *gate_symbol_ || req.param("reduceOnly") == "true")
        return;
    gate_symbol_.reset();
    gate_waiting_ = true;
    gate_cv_.notify_all();
    gate_cv_.wait(lk, [this] { return gate_open_; });
    gate_waiting_ = false;
}

FakeBinance::~FakeBinance() {
    release_held_order();
}

void FakeBinance::malformed_next(const std::string& method, const std::string& path) {
    http_.enqueue(method, path, ScriptedResponse{.body = R"({"orderId":12,"status":)"});
}

bool FakeBinance::dual_side() const {
    std::lock_guard lk(mu_);
    return dual_side_;
}

int FakeBinance::leverage(const std::string& symbol) const {
    std::lock_guard lk(mu_);
    auto it = leverage_.find(symbol);
    return it == leverage_.end() ? 20 : it->second;
}

std::string FakeBinance::margin_type(const std::string& symbol) const {
    std::lock_guard lk(mu_);
    auto it = margin_type_.find(symbol);
    return it == margin_type_.end() ? "CROSSED" : it->second;
}

size_t FakeBinance::accepted_signed() const {
    std::lock_guard lk(mu_);
    return accepted_;
}

std::vector<int64_t> FakeBinance::order_ids() const {
    std::lock_guard lk(mu_);
    std::vector<int64_t> out;
    for (const auto& o : orders_) out.push_back(o.orderId);
    return out;
}

double FakeBinance::avg_price(int64_t order_id) const {
    std::lock_guard lk(mu_);
    for (const auto& o : orders_)
        if (o.orderId == order_id) return o.avgPrice;
    return 0;
}

std::vector<std::pair<std::string, double>> FakeBinance::resting_algos(
    const std::string& symbol) const {
    std::lock_guard lk(mu_);
    std::vector<std::pair<std::string, double>> out;
    for (const auto& a : algos_)
        if (a.symbol == symbol && a.status == "NEW") out.emplace_back(a.orderType, a.triggerPrice);
    return out;
}

double FakeBinance::position_amt(const std::string& symbol) const {
    std::lock_guard lk(mu_);
    auto it = positions_.find(symbol);
    return it == positions_.end() ? 0 : it->second.amt;
}

std::vector<std::string> FakeBinance::opening_client_ids() const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& o : orders_)
        if (!o.reduceOnly && !o.closePosition) out.push_back(o.clientOrderId);
    return out;
}

std::vector<double> FakeBinance::resting_stops(const std::string& symbol) const {
    std::lock_guard lk(mu_);
    std::vector<double> out;
    for (const auto& a : algos_)
        if (a.symbol == symbol && a.status == "NEW" && a.orderType == "STOP_MARKET" && !a.foreign)
            out.push_back(a.triggerPrice);
    return out;
}

bool FakeBinance::cancel_resting_stops(const std::string& symbol) {
    std::lock_guard lk(mu_);
    bool any = false;
    for (auto& a : algos_)
        if (a.symbol == symbol && a.status == "NEW" && a.orderType == "STOP_MARKET" && !a.foreign) {
            a.status = "CANCELED";
            any = true;
        }
    return any;
}

bool FakeBinance::trigger_resting_stop(const std::string& symbol) {
    int64_t id = 0;
    {
        std::lock_guard lk(mu_);
        for (const auto& a : algos_)
            if (a.symbol == symbol && a.status == "NEW" && a.orderType == "STOP_MARKET" &&
                !a.foreign) {
                id = a.algoId;
                break;
            }
    }
    return id != 0 && trigger_algo(id);
}

std::vector<std::string> FakeBinance::held_symbols() const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& [symbol, p] : positions_)
        if (p.amt != 0) out.push_back(symbol);
    return out;
}

// --- Conditional orders the exchange refuses ---

std::optional<ScriptedResponse> FakeBinance::algo_refusal(const RecordedRequest& req) const {
    const std::string client = req.param("clientAlgoId");
    for (const auto& a : algos_) {
        if (a.status != "NEW") continue;
        if (!client.empty() && a.clientAlgoId == client)
            return error_reply(400, -4116, "ClientOrderId is duplicated.");
        if (limit_closing_ && a.closePosition && req.param("closePosition") == "true" &&
            a.symbol == req.param("symbol") && a.side == req.param("side") &&
            stop_type(a.orderType) == stop_type(req.param("type")))
            return error_reply(400, -4130,
                               "An open stop or take profit order with GTE and closePosition in "
                               "the direction is existing.");
    }
    return std::nullopt;
}

std::vector<std::string> FakeBinance::resting_algo_client_ids(const std::string& symbol) const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& a : algos_)
        if (a.symbol == symbol && a.status == "NEW") out.push_back(a.clientAlgoId);
    return out;
}

int64_t FakeBinance::add_foreign_stop(const std::string& symbol, const std::string& side,
                                      double trigger, double qty,
                                      std::optional<std::string> client_id) {
    std::lock_guard lk(mu_);
    Algo a;
    a.algoId = next_algo_++;
    a.symbol = symbol;
    a.side = side;
    a.orderType = "STOP_MARKET";
    a.clientAlgoId = client_id.value_or("web_" + std::to_string(a.algoId));
    a.status = "NEW";
    a.triggerPrice = trigger;
    a.quantity = qty;
    a.reduceOnly = true;
    a.foreign = true;
    algos_.push_back(a);
    return a.algoId;
}

int64_t FakeBinance::add_foreign_close_stop(const std::string& symbol, const std::string& side,
                                            double trigger, std::optional<std::string> client_id) {
    {
        std::lock_guard lk(mu_);
        for (const auto& a : algos_)
            if (limit_closing_ && a.status == "NEW" && a.closePosition && a.symbol == symbol &&
                a.side == side && stop_type(a.orderType))
                return 0;
    }
    const int64_t id = add_foreign_stop(symbol, side, trigger, 0, std::move(client_id));
    std::lock_guard lk(mu_);
    for (auto& a : algos_)
        if (a.algoId == id) {
            a.closePosition = true;
            a.reduceOnly = false;
        }
    return id;
}

int FakeBinance::foreign_touched() const {
    std::lock_guard lk(mu_);
    return foreign_touched_;
}

std::vector<std::string> FakeBinance::flat_symbols_with_orders() const {
    std::lock_guard lk(mu_);
    std::vector<std::string> out;
    for (const auto& a : algos_) {
        if (a.status != "NEW" || a.foreign) continue;
        auto it = positions_.find(a.symbol);
        if (it != positions_.end() && it->second.amt != 0) continue;
        if (std::find(out.begin(), out.end(), a.symbol) == out.end()) out.push_back(a.symbol);
    }
    return out;
}

}  // namespace vorlo::fakes
