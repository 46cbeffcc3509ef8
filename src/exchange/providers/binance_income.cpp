#include "exchange/providers/binance_income.h"

#include <algorithm>
#include <limits>

#include "platform/json_reader.h"
#include "platform/text.h"

namespace vorlo::binance {

namespace {

struct RawIncome {
    std::string symbol, incomeType;
    json::Value tradeId;
    uint64_t time = 0;
};
struct RawAlgoOutcome {
    std::string algoStatus;
    json::Value actualOrderId;
};
struct RawOrderClient {
    std::string clientOrderId;
};

Status read_json(const json::Ctx& c, const json::Value& v, RawIncome& r) {
    json::ObjectReader rd(c, v, "RawIncome");
    rd.def("symbol", r.symbol)
        .def("incomeType", r.incomeType)
        .def("tradeId", r.tradeId)
        .req("time", r.time);
    return rd.finish();
}
Status read_json(const json::Ctx& c, const json::Value& v, RawAlgoOutcome& r) {
    json::ObjectReader rd(c, v, "RawAlgoOutcome");
    rd.def("algoStatus", r.algoStatus).def("actualOrderId", r.actualOrderId);
    return rd.finish();
}
Status read_json(const json::Ctx& c, const json::Value& v, RawOrderClient& r) {
    json::ObjectReader rd(c, v, "RawOrderClient");
    rd.def("clientOrderId", r.clientOrderId);
    return rd.finish();
}

}  // namespace

std::optional<int64_t> id_value(const json::Value& v) {
    if (v.type == json::Type::Int) return v.i;
    if (v.type == json::Type::UInt) {
        if (v.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(v.u);
    }
    if (!v.is_string()) return std::nullopt;
    std::string_view s = trim_ws(v.s);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    // Accumulate negatively so that the minimum fits.
    int64_t acc = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int d = c - '0';
        if (acc < (std::numeric_limits<int64_t>::min() + d) / 10) return std::nullopt;
        acc = acc * 10 - d;
    }
    if (!neg) {
        if (acc == std::numeric_limits<int64_t>::min()) return std::nullopt;
        return -acc;
    }
    return acc;
}

std::optional<std::vector<CommissionRow>> parse_commissions(std::string_view body) {
    auto raw = json::read_text<std::vector<RawIncome>>(body, 16);
    if (!raw) return std::nullopt;
    std::vector<CommissionRow> out;
    for (auto& r : *raw) {
        if (r.incomeType != "COMMISSION" || r.symbol.empty()) continue;
        auto id = id_value(r.tradeId);
        if (!id) continue;
        out.push_back({std::move(r.symbol), *id, r.time});
    }
    std::stable_sort(out.begin(), out.end(), [](const CommissionRow& a, const CommissionRow& b) {
        if (a.time_ms != b.time_ms) return a.time_ms < b.time_ms;
        return a.trade_id < b.trade_id;
    });
    return out;
}

std::optional<AlgoOutcome> parse_algo_outcome(std::string_view body) {
    auto r = json::read_text<RawAlgoOutcome>(body, 16);
    if (!r) return std::nullopt;
    AlgoOutcome out{std::move(r->algoStatus), std::nullopt};
    if (auto id = id_value(r->actualOrderId); id && *id > 0) out.actual_order_id = id;
    return out;
}

std::optional<std::string> parse_client_order_id(std::string_view body) {
    auto r = json::read_text<RawOrderClient>(body, 16);
    if (!r) return std::nullopt;
    return std::move(r->clientOrderId);
}

}  // namespace vorlo::binance
