#include "exchange/providers/binance_rules.h"

#include <cmath>

#include "exchange/providers/binance_num.h"
#include "platform/json_reader.h"

namespace vorlo::binance {

namespace {

struct RulesExchangeInfo {
    std::vector<RulesSymbolInfo> symbols;
};

double value_or_zero(const std::optional<std::string>& s) {
    if (!s) return 0;
    return decimal_text(*s).value_or(0);
}

double round8(double x) {
    return std::round(x * 1e8) / 1e8;
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, SymbolFilter& out) {
    json::ObjectReader rd(c, v, "SymbolFilter");
    rd.req("filterType", out.filterType)
        .opt("stepSize", out.stepSize)
        .opt("minQty", out.minQty)
        .opt("maxQty", out.maxQty)
        .opt("tickSize", out.tickSize)
        .opt("notional", out.notional)
        .opt("minNotional", out.minNotional);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, RulesSymbolInfo& out) {
    json::ObjectReader rd(c, v, "SymbolInfo");
    rd.req("symbol", out.symbol).opt("status", out.status).req("filters", out.filters);
    return rd.finish();
}

namespace {
Status read_json(const json::Ctx& c, const json::Value& v, RulesExchangeInfo& out) {
    json::ObjectReader rd(c, v, "ExchangeInfo");
    rd.req("symbols", out.symbols);
    return rd.finish();
}
}  // namespace

std::optional<SymbolRules> rules_of(const RulesSymbolInfo& info) {
    const SymbolFilter* lot = nullptr;
    const SymbolFilter* price = nullptr;
    const SymbolFilter* market_lot = nullptr;
    const SymbolFilter* min_notional = nullptr;
    const SymbolFilter* notional = nullptr;
    for (const auto& f : info.filters) {
        if (f.filterType == "LOT_SIZE" && !lot)
            lot = &f;
        else if (f.filterType == "PRICE_FILTER" && !price)
            price = &f;
        else if (f.filterType == "MARKET_LOT_SIZE" && !market_lot)
            market_lot = &f;
        else if (f.filterType == "MIN_NOTIONAL" && !min_notional)
            min_notional = &f;
        else if (f.filterType == "NOTIONAL" && !notional)
            notional = &f;
    }
    if (!lot || !price) return std::nullopt;
    SymbolRules r;
    r.min_notional = 0;
    for (const SymbolFilter* f : {min_notional, notional}) {
        if (!f) continue;
        for (const auto* s : {&f->notional, &f->minNotional}) {
            double x = value_or_zero(*s);
            if (!std::isnan(x) && x > r.min_notional) r.min_notional = x;
        }
    }
    r.step_size = value_or_zero(lot->stepSize);
    r.min_qty = value_or_zero(lot->minQty);
    r.tick_size = value_or_zero(price->tickSize);
    if (market_lot) {
        double m = value_or_zero(market_lot->maxQty);
        if (m > 0) r.market_max_qty = m;
    }
    r.trading = !info.status || *info.status == "TRADING";
    if (!(r.step_size > 0) || !(r.tick_size > 0)) return std::nullopt;
    return r;
}

std::optional<RulesMap> parse_all_rules(std::string_view body) {
    auto info = json::read_text<RulesExchangeInfo>(body, 16);
    if (!info) return std::nullopt;
    RulesMap out;
    for (const auto& s : info->symbols)
        if (auto r = rules_of(s)) out[s.symbol] = *r;
    return out;
}

std::optional<SymbolRules> parse_symbol_rules(std::string_view body, std::string_view symbol) {
    auto info = json::read_text<RulesExchangeInfo>(body, 16);
    if (!info) return std::nullopt;
    for (const auto& s : info->symbols)
        if (s.symbol == symbol) return rules_of(s);
    return std::nullopt;
}

std::vector<double> close_parts(double qty, std::optional<double> market_max_qty, double step_size,
                                double min_qty) {
    double cap = 0;
    if (market_max_qty && !(*market_max_qty <= 0) && !(step_size <= 0)) {
        cap = round8(std::floor(*market_max_qty / step_size + 1e-9) * step_size);
        if (min_qty > cap) cap = 0;
    }
    if (!(cap > 0)) return {qty};
    std::vector<double> parts;
    double rest = qty;
    while (rest > cap && parts.size() < 50) {
        parts.push_back(cap);
        rest = round8(rest - cap);
    }
    if (rest > 0) parts.push_back(rest);
    return parts;
}

std::optional<double> SymbolRules::live_min_order_usdt(double price) const {
    if (!std::isfinite(price) || !(price > 0) || !std::isfinite(step_size) || !(step_size > 0))
        return std::nullopt;
    double by_notional = 1.02 * min_notional > 0 ? 1.02 * min_notional / price : 0;
    auto larger = [](double a, double b) {
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        return a > b ? a : b;
    };
    double q = larger(larger(min_qty, by_notional), step_size);
    double qty = std::ceil(q / step_size - 1e-9) * step_size;
    return std::ceil(price * qty * 100 - 1e-6) / 100;
}

RulesLookup RulesCache::cached(std::string_view base, std::string_view symbol) const {
    int64_t now = clock_.mono_ms();
    std::shared_ptr<const RulesMap> map;
    {
        std::lock_guard lk(mu_);
        auto it = entries_.find(base);
        if (it == entries_.end()) return {};
        int64_t age = now > it->second.stored_at ? now - it->second.stored_at : 0;
        if (age >= kFreshMs) return {};
        map = it->second.rules;
    }
    auto hit = map->find(std::string(symbol));
    if (hit == map->end()) return {RulesLookup::State::KnownAbsent, {}};
    return {RulesLookup::State::Found, hit->second};
}

bool RulesCache::fresh(std::string_view base) const {
    const int64_t now = clock_.mono_ms();
    std::lock_guard lk(mu_);
    auto it = entries_.find(base);
    if (it == entries_.end()) return false;
    return (now > it->second.stored_at ? now - it->second.stored_at : 0) < kFreshMs;
}

void RulesCache::store(std::string base, RulesMap rules) {
    auto map = std::make_shared<const RulesMap>(std::move(rules));
    int64_t now = clock_.mono_ms();
    std::lock_guard lk(mu_);
    entries_[std::move(base)] = Entry{std::move(map), now};
}

void RulesCache::invalidate() {
    std::lock_guard lk(mu_);
    entries_.clear();
}

RulesCache& rules_cache() {
    static RulesCache cache;
    return cache;
}

}  // namespace vorlo::binance
