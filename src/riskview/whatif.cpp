/*
 * Reads a candidate from JSON and turns it into the same Exposure type that a book is made of.
 * read_json chooses the variant by its "type" tag. exposure_of then opens a strategy through the
 * callback it is given, or builds a trade's position by writing a JSON document and reading it
 * back. The to_json functions write the reply.
 */
#include "riskview/whatif.h"

#include <array>
#include <cmath>

#include "platform/text.h"

namespace vorlo::riskview::whatif {

namespace {

constexpr std::array<std::string_view, 2> kTypes{"strategy", "trade"};

// NaN and infinity are refused along with zero and negative numbers.
bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, Candidate& out) {
    if (!v.is_object()) return c.invalid_type(v, "internally tagged enum Candidate");
    const json::Value* tag = nullptr;
    // The loop runs through all members instead of stopping at the first tag, because a second
    // "type" has to be an error.
    for (const auto& [k, m] : v.members) {
        if (k != "type") continue;
        if (tag) return c.fail("duplicate field `type`", m);
        tag = &m;
    }
    if (!tag) return c.fail("missing field `type`", v);
    VORLO_ASSIGN_OR_RETURN(auto kind, json::read_enum_index(c, *tag, kTypes));
    // The index follows the order of kTypes: 0 is the strategy, 1 the trade. In both branches
    // `out` is assigned only after finish succeeds, so a failed read leaves it untouched.
    if (kind == 0) {
        StrategyCandidate s;
        json::ObjectReader r(c, v, "Candidate");
        r.req("config", s.config).req("price", s.price);
        VORLO_TRY(r.finish());
        out = std::move(s);
        return {};
    }
    TradeCandidate t;
    json::ObjectReader r(c, v, "TradeCandidate");
    r.req("botKind", t.bot_kind)
        .req("symbol", t.symbol)
        .req("direction", t.direction)
        .req("entry", t.entry)
        .req("takeProfit", t.take_profit)
        .req("stopLoss", t.stop_loss)
        .req("capital", t.capital)
        .req("notionalUsdt", t.notional_usdt)
        .req("effectiveLeverage", t.effective_leverage)
        .req("leverage", t.leverage);
    VORLO_TRY(r.finish());
    out = std::move(t);
    return {};
}

// Failures come back as error codes, or as whatever error `open` returns. The opener is needed for
// strategies only; a trade ignores it, as well as max_leverage and hour_ms.
Result<exposure::Exposure> exposure_of(const Candidate& cand, uint8_t max_leverage,
                                       uint64_t hour_ms, const StrategyOpener& open) {
    using namespace exposure;
    if (const auto* s = std::get_if<StrategyCandidate>(&cand)) {
        if (!positive(s->price)) return Err{"whatifNoPrice"};
        // The candidate is const, so the symbol is normalised in a copy: " btcusdt " becomes
        // "BTCUSDT". Only a top-level "symbol" holding a string is touched.
        json::Value config = s->config;
        if (config.is_object()) {
            for (auto& [k, m] : config.members)
                if (k == "symbol" && m.is_string()) m.s = ascii_upper(trim_ws(m.s));
        }
        // Calling an empty std::function would throw, so its absence is reported as an error code.
        if (!open) return Err{"whatifStrategyUnavailable"};
        VORLO_ASSIGN_OR_RETURN(auto opened, open(config, s->price, max_leverage, hour_ms));
        Exposure e;
        // Peak equity starts equal to the configured budget with nothing realised, so the
        // candidate has no past gain or loss.
        e.body = CycleBody{.max_drawdown_pct = opened.max_drawdown_pct,
                           .peak_equity = opened.budget,
                           .budget = opened.budget,
                           .realized_quote = 0,
                           .cycle = opened.cycle};
        e.id = "candidate";
        e.label = opened.name;
        e.symbol = opened.symbol;
        // Capital comes from the opened cycle, not from the configured budget used above, and is 0
        // when there is no cycle.
        e.capital = opened.cycle ? opened.cycle->budget() : 0.0;
        e.mark = s->price;
        e.market = opened.market;
        e.direction = opened.side;
        e.source = opened.grid ? Source::Grid : Source::Dca;
        return e;
    }
    const auto& t = std::get<TradeCandidate>(cand);
    // These four numbers must be finite and above zero. Notional and both leverage values are not
    // tested here.
    if (!positive(t.entry) || !positive(t.take_profit) || !positive(t.stop_loss) ||
        !positive(t.capital))
        return Err{"whatifTradeIncomplete"};
    const std::string symbol = ascii_upper(trim_ws(t.symbol));
    // The position is made by its own JSON reader, so the keys here must match what that reader
    // expects. A refusal gives the same code as an incomplete trade.
    Json j = Json::object();
    j["signalId"] = "candidate";
    j["botKind"] = std::string(t.bot_kind.text());
    j["exchangeId"] = "binance";
    j["symbol"] = symbol;
    j["direction"] = t.direction == signal::Direction::Short ? "short" : "long";
    j["entry"] = t.entry;
    j["tp"] = t.take_profit;
    j["sl"] = t.stop_loss;
    j["signalEntry"] = t.entry;
    // A leverage of 0 is written as 1; other values pass unchanged.
    j["leverage"] = t.leverage == 0 ? 1 : t.leverage;
    j["capital"] = t.capital;
    j["frAtOpen"] = nullptr;
    j["ldAtOpen"] = nullptr;
    j["openedAt"] = 0;
    j["notionalUsdt"] = t.notional_usdt;
    j["effectiveLeverage"] = t.effective_leverage;
    j["manual"] = true;
    auto pos = json::read_doc<bot::model::OpenPosition>(json::from_json(j));
    if (!pos) return Err{"whatifTradeIncomplete"};
    Exposure e;
    e.body = PositionBody{.max_loss_pct = std::nullopt, .position = *pos};
    e.id = "candidate";
    e.label = std::string(t.bot_kind.text());
    e.symbol = symbol;
    e.capital = t.capital;
    // The trade is marked at its entry, so a price shock starts from there.
    e.mark = t.entry;
    e.market = t.bot_kind == bot::model::BotKind::Spot ? MarketKind::Spot : MarketKind::Futures;
    e.direction = t.direction == signal::Direction::Short ? Dir::Short : Dir::Long;
    e.source = Source::Manual;
    return e;
}

void to_json(Json& j, const Brief& v) {
    j = Json::object();
    j["pnl"] = v.pnl;
    j["pctOfCapital"] = v.pct_of_capital ? Json(*v.pct_of_capital) : Json();
    j["capital"] = v.capital;
    j["included"] = v.included;
    j["excluded"] = v.excluded;
}

// Absent values are written as null, so the reply has the same keys whether or not there is an
// error.
void to_json(Json& j, const WhatIf& v) {
    j = Json::object();
    j["btcMovePct"] = v.btc_move_pct;
    j["live"] = v.live;
    j["before"] = v.before ? Json(*v.before) : Json();
    j["after"] = v.after ? Json(*v.after) : Json();
    j["candidatePnl"] = v.candidate_pnl ? Json(*v.candidate_pnl) : Json();
    j["candidateBeta"] = v.candidate_beta ? Json(*v.candidate_beta) : Json();
    j["error"] = v.error ? Json(*v.error) : Json();
    j["sample"] = v.sample;
}

}  // namespace vorlo::riskview::whatif
