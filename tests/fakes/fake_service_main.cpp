// The fake product web service as a process of its own, for the end-to-end
// tests: prints its base URL on the first line and serves until its standard
// input closes. With --market it also answers the market feeds, the
// briefing and the live presets, and starts a fake Binance with 60 daily
// BTCUSDT spot bars whose base URL it prints on the second line. Each
// --paper SYMBOL:PRICE lists a futures symbol at that mark on the fake
// Binance (started if need be) and gives the service its depth, funding and
// the BTC reading, which is what a paper entry asks. A standard input line
// "alert BODY" is TradingView posting BODY to the user's webhook (answered
// "alert ID"); "streams" answers "streams N", the event streams open now.
// Each --key API_KEY:SECRET is an HMAC key the fake Binance accepts (started
// if need be). Each --venue VENUE:API_KEY:SECRET[:PASSPHRASE] starts that
// unified-client venue's fake with its usual BTC contract; a line "venues
// HOST=BASE,..." (every venue host and the base answering it) then follows
// the base URLs. "venue VENUE" answers "venue STATE" (the account as JSON,
// quantities in coin), "venue VENUE price P" moves its price, "venue VENUE
// fire ORDER_ID" fires a resting trigger order and "venue VENUE fire-position
// tp|sl" Bybit's position stop; each answers "venue ok".
// Each --minutes SYMBOL lists one-minute futures bars of a --paper symbol at
// its mark on the fake Binance, from three hours ago to half an hour ahead,
// so a paper strategy bot opens its first cycle at the next minute.
// Each --history SYMBOL:PRICE gives the service 100 days of
// hourly futures candles of SYMBOL, waving around PRICE up to the last hour,
// and the fake Binance their funding, which is what a backtest of the
// default window reads.
// The other outside services, each announced by a line "NAME BASE" after
// the bases above, in this order: --telegram TOKEN starts the Telegram Bot
// API for that bot token with one private chat ("tg-start CODE": its user
// sends "/start CODE"; "tg-sent": the texts sent to it, as JSON);
// --gateway KEY starts the model gateway for that key with two models with
// tools, "reply TEXT" scripting its next answer; --relay starts the desk-link
// relay, and "pair PAYLOAD" plays the desk paired by that QR payload: it
// sends a status command and answers "pair" and the app's status reply (or
// "pair failed"). "release VERSION PACKAGE SIGNATURE" makes the release feed
// offer VERSION with that package and the text of its minisign signature
// file (made by scripts/sign-release, whose trusted comment names the
// version: the app installs nothing else); every command is answered on a
// line of its own.
//   vorlo_fake_service [--market] [--paper SYMBOL:PRICE]... [--key API_KEY:SECRET]...
//                      [--venue VENUE:API_KEY:SECRET[:PASSPHRASE]]...
//                      [--account EMAIL:PASSWORD[:DISPLAY NAME]]...
//                      [--history SYMBOL:PRICE]... [--telegram TOKEN] [--gateway KEY] [--relay]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_binance.h"
#include "fakes/fake_desk.h"
#include "fakes/fake_model_gateway.h"
#include "fakes/fake_relay.h"
#include "fakes/fake_service.h"
#include "fakes/fake_telegram.h"
#include "fakes/fake_venue_api.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

using vorlo::Json;

void seed_market(vorlo::fakes::FakeService& service) {
    service.set_btc_macro({{"price", 65000.5},
                           {"change_pct", 1.25},
                           {"trend", "up"},
                           {"trend_strength", 0.7},
                           {"market_phase", "markup"}});
    // A briefing in the shape the service sends, with leaves that are
    // current, measuring, not started and unavailable, coded and older
    // English reasons.
    Json briefing = Json::parse(R"({
      "schema": "before-you-trade/1", "schema_minor": 3, "generated_at": "2026-12-31T08:00:00Z",
      "disclosure_code": "byt_disclosure_v1",
      "market": {
        "btc_regime": {"status": "ok", "scanner_guard": true, "label": "calm", "price": 65000.5,
          "change_24h_pct": 1.25, "change_1h_pct": -0.12, "volatility_regime": "low",
          "volatility_rule_code": "atr14_1h_over_1_5pct_v1", "dominance_kind": "spot_volume_share",
          "btc_dominance_pct": 54.321, "dominance_source": "Binance spot", "alt_long_risk": 0.35,
          "down_day_streak": 1, "down_day_halt_active": false},
        "chart_read": {"status": "ok", "call": "higher", "confidence": "Medium",
          "horizon_view": {"h4": "higher", "h12": "range", "h24": "higher"}, "price_at_read": 64800,
          "support": [63000, 61500], "resistance": [67000], "invalidation_level": 62000,
          "model": "vendor/model-large", "prompt_version": "p7",
          "hit_record_24h": {"hit_pct": 58.3, "hits": 35, "n": 60, "days": 60, "always_range_pct": 41.7,
            "persistence_pct": 50, "directional_pct": 61.2, "directional_n": 49},
          "bar": {"verdict": "Veto bar open: 12 of 30 graded", "min_n": 30},
          "use_code": "chart_info_only_bar_open"},
        "volatility": {"range_24h": {"status": "ok", "low": 63900, "high": 65500, "range_pct": 2.5},
          "atr14_1d": {"status": "unavailable", "reason": "too few candles: got 9, need 15"}},
        "funding": {"status": "ok", "rows": [{"symbol": "BTCUSDT", "rate_pct": 0.01, "interval_hours": 8,
          "annualized_pct": 10.95, "next_funding": "2026-12-31T16:00:00Z"}]},
        "falling_knife": {"status": "ok", "coins": [{"symbol": "ABCUSDT"}, {"symbol": "XYZUSDT"}],
          "total": 5, "window_hours": 96, "rule_code": "rs96_falling_knife_v2"}
      },
      "presets": {
        "proven_ids": ["dca-btc"], "proven_top_n": 30, "claim_rule_code": "proven_majors_v1",
        "order_code": "fixed_template_order_v1",
        "lab": {"status": "ok", "templates": [
          {"template_id": "T01", "preset_id": "dca-btc", "kind": "dca", "claim": "proven",
           "splits": [{"split": "test", "mean_per_bot_month_pct": 1.8, "ci95_pct": [0.4, 3.1],
             "months_positive": 5, "months": 6}],
           "test_bots": 30, "universe": {"rule": "btcOnly"}, "test_worst_bot_drawdown_pct": -12.4},
          {"template_id": "T02", "preset_id": "grid-majors", "kind": "grid", "claim": "experimental",
           "splits": [{"split": "test", "mean_per_bot_month_pct": -0.6, "ci95_pct": [-2.2, 0.9],
             "months_positive": 2, "months": 6}],
           "test_bots": 30, "universe": {"rule": "topUsdtPerpsByQuoteVolume", "rank_from": 1, "top_n": 30},
           "test_worst_bot_drawdown_pct": -31.5}],
          "majors_caveat": {"code": "top30_worst_bot_v1", "template_id": "T02", "top_n": 30,
            "train_mean_pct": 0.8, "valid_mean_pct": -0.3, "test_mean_pct": -0.6, "worst_bot_drawdown_pct": -31.5}},
        "ghost": {"status": "measuring", "days_running": 12.5, "min_days_for_ranking": 30,
          "method_code": "ghost_botsim_forward_v1",
          "templates": [{"template_id": "T01", "return_pct": 2.1, "bots": 2, "cycles": 9}]},
        "farm": {"status": "not_started", "reason_code": "farm_not_started"},
        "similar_days": {"status": "unavailable", "reason_code": "similar_days_not_computed_v1"}
      },
      "news": {"status": "ok", "lines_total": 3, "withheld_lines": 1, "disclosure_code": "news_third_party_v1",
        "lines": [
          {"title": "a", "text": "ETF inflows rose for a third day", "url": "https://news.example/a",
           "source_name": "Wire", "published_at": "2026-12-31T07:30:00Z"},
          {"text": null, "url": "https://news.example/b", "source_name": "Desk", "published_at": "2026-12-31T06:00:00Z"}],
        "impact": {"status": "measuring", "window_days": 90, "disclosure_code": "news_impact_v1",
          "types": [{"type": "etf_institutional", "status": "measuring",
            "horizons": {"24h": {"status": "measuring", "n": 14, "needed": 30}}}]}},
      "listings": {"status": "ok", "upcoming": [], "upcoming_total": 0, "recent_total": 1,
        "recent": [{"symbol": "NEWUSDT", "exchange": "Binance", "market": "perp",
          "listing_time": "2026-12-30T10:00:00Z",
          "announcement": {"url": "https://news.example/listing", "title": "Binance will list NEW"},
          "reaction": {"status": "no_data", "reason": "listing cancelled"}}],
        "sources": [{"id": "binance", "status": "ok"}, {"id": "okx", "status": "never_run"}],
        "reaction_method_code": "listing_reaction_1m_v1", "disclosure_code": "listings_v1"}
    })");
    service.set_briefing("", briefing);
    service.set_briefing("en", briefing);
    service.set_presets_live(
        R"({"t0":"2025-01-01","updated_at":"2025-02-01","data_end":"2025-01-31","days":31,)"
        R"("min_days_for_ranking":7,"templates":[{"id":"dca-btc","return_pct":4.5,"bots":2,)"
        R"("cycles":9,"open_cycles":1,"symbols":["BTCUSDT"]}]})");
}

// Closes rising a little every day: the last close is above its average.
std::unique_ptr<vorlo::fakes::FakeBinance> daily_bars() {
    auto binance = std::make_unique<vorlo::fakes::FakeBinance>();
    constexpr uint64_t kDay = 86'400'000;
    const uint64_t today = vorlo::system_clock().now_ms() / kDay * kDay;
    for (uint64_t i = 0; i < 60; ++i) {
        const double c = 50000 + 100.0 * static_cast<double>(i);
        binance->add_kline(false, "BTCUSDT", today - (60 - i) * kDay, c, c + 50, c - 50, c, kDay);
    }
    return binance;
}

// A futures symbol a paper entry can price and size.
void seed_paper(vorlo::fakes::FakeService& service, vorlo::fakes::FakeBinance& binance,
                const std::string& symbol, double price, Json& funding) {
    binance.add_symbol(vorlo::fakes::FakeSymbol{.symbol = symbol});
    binance.set_mark(symbol, price);
    service.set_depth(symbol, {{"symbol", symbol},
                               {"bid_depth_usd", 1e7},
                               {"ask_depth_usd", 1e7},
                               {"source", "bn.futures.book"}});
    funding["rates"].push_back({{"symbol", symbol}, {"rate", 0.0001}});
    service.set_funding(funding);
}

// The account of a venue's fake, quantities in coin.
Json venue_state(vorlo::fakes::FakeVenueApi& venue) {
    const vorlo::fakes::VenueState st = venue.state();
    Json orders = Json::array();
    for (const auto& o : st.orders)
        orders.push_back({{"id", o.id},
                          {"clientId", o.client_id},
                          {"buy", o.buy},
                          {"qty", o.qty * st.contract_size},
                          {"trigger", o.trigger},
                          {"reduceOnly", o.reduce_only},
                          {"closePosition", o.close_position},
                          {"status", o.status}});
    return {{"position", st.position * st.contract_size},
            {"entry", st.entry},
            {"price", st.price},
            {"leverage", st.leverage},
            {"marginMode", st.margin_mode},
            {"positionStop", st.position_stop},
            {"positionTake", st.position_take},
            {"orders", orders},
            {"trades", st.trades.size()},
            {"badSignatures", venue.bad_signatures()}};
}

// One "venue ..." line of standard input; the answer line.
std::string venue_command(
    std::map<std::string, std::unique_ptr<vorlo::fakes::FakeVenueApi>>& venues,
    const std::string& line) {
    std::istringstream in(line.substr(6));
    std::string name, what, arg;
    in >> name >> what >> arg;
    auto it = venues.find(name);
    if (it == venues.end()) return "venue none";
    auto& venue = *it->second;
    if (what.empty()) return "venue " + venue_state(venue).dump();
    if (what == "price") {
        const double price = vorlo::c_strtod(arg.c_str(), nullptr);
        venue.with([&](vorlo::fakes::VenueState& st) { st.price = price; });
    } else if (what == "fire") {
        venue.fire(arg);
    } else if (what == "fire-position") {
        venue.fire_position_stop(arg == "tp");
    } else {
        return "venue none";
    }
    return "venue ok";
}

// Flat one-minute futures bars at the price, from 3 hours ago to 30 minutes ahead.
void seed_minutes(vorlo::fakes::FakeBinance& binance, const std::string& symbol, double price) {
    constexpr int64_t kMinute = 60'000;
    const int64_t now = vorlo::system_clock().now_ms() / kMinute * kMinute;
    for (int64_t t = now - 180 * kMinute; t <= now + 30 * kMinute; t += kMinute)
        binance.add_kline(true, symbol, static_cast<uint64_t>(t), price, price * 1.0002,
                          price * 0.9998, price);
}

// Hourly futures candles of the last 100 days: a slow wave of 4 % around
// the price, with a daily ripple, so a DCA ladder fills and takes profit;
// the fake Binance, when there is one, has the funding of every 8 hours.
void seed_history(vorlo::fakes::FakeService& service, vorlo::fakes::FakeBinance* binance,
                  const std::string& symbol, double price) {
    constexpr int64_t kHour = 3'600'000;
    const int64_t last = vorlo::system_clock().now_ms() / kHour * kHour - kHour;
    std::vector<vorlo::fakes::FakeService::FakeCandle> bars;
    double open = price;
    for (int64_t i = 100 * 24; i >= 0; --i) {
        const double k = static_cast<double>(i);
        const double close = price * (1 + 0.04 * std::sin(k / 90) + 0.01 * std::sin(k / 4));
        bars.push_back({.time_ms = last - i * kHour,
                        .o = open,
                        .h = std::max(open, close) * 1.002,
                        .l = std::min(open, close) * 0.998,
                        .c = close});
        open = close;
    }
    service.add_candles(symbol, "futures", "1h", bars);
    service.set_history_pages({.source = "vorloweb"});
    if (!binance) return;
    constexpr int64_t kEvery = 8 * kHour;
    for (int64_t t = (last - 100 * 24 * kHour) / kEvery * kEvery; t <= last; t += kEvery)
        binance->add_funding(symbol, static_cast<uint64_t>(t), 0.0001);
}

constexpr int64_t kChat = 4242;

// The desk paired by a QR payload: one status command through the relay,
// and the app's first reply that is not a heartbeat.
std::string pair(vorlo::fakes::FakeRelay& relay, const std::string& payload) {
    using namespace std::chrono_literals;
    auto desk = vorlo::link::testing::Desk::from_payload(payload);
    if (!desk || !relay.wait_upgrades(1, 20s)) return "pair failed";
    relay.send(desk->command(R"({"cmd":"status"})", vorlo::wall_ms(vorlo::system_clock())));
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        auto frame = relay.next_frame(1s);
        if (!frame) continue;
        auto reply = desk->open(*frame, vorlo::wall_ms(vorlo::system_clock()));
        if (reply && reply->value("msg", "") != "heartbeat") return "pair " + reply->dump();
    }
    return "pair failed";
}

// The feed of one release: the same package for every Linux target.
void offer_release(vorlo::fakes::FakeService& service, const std::string& version,
                   const std::string& package, const std::string& signature) {
    auto bytes = vorlo::files::read_file(package);
    auto sig = vorlo::files::read_file(signature);
    if (!bytes || !sig) return;
    vorlo::fakes::ScriptedResponse pkg;
    pkg.content_type = "application/gzip";
    pkg.body = *bytes;
    service.http().reply("GET", "/downloads/ovald-fenu/release.tar.gz", pkg);
    const Json target = {{"url", service.base_url() + "/downloads/ovald-fenu/release.tar.gz"},
                         {"signature", vorlo::crypto::base64_encode(*sig)}};
    const Json feed = {{"version", version},
                       {"notes", "Faster start-up."},
                       {"pub_date", "2026-12-30T10:00:00Z"},
                       {"platforms", {{"linux-x86_64", target}, {"linux-aarch64", target}}}};
    service.http().reply("GET", vorlo::fakes::FakeService::kUpdateFeed,
                         vorlo::fakes::ScriptedResponse{.body = feed.dump()});
}

}  // namespace

int main(int argc, char** argv) {
    vorlo::fakes::FakeService service;
    std::unique_ptr<vorlo::fakes::FakeBinance> binance;
    bool market = false;
    Json funding = {{"rates", Json::array()}};
    std::vector<std::pair<std::string, double>> paper;
    std::vector<std::pair<std::string, std::string>> keys;
    std::map<std::string, std::unique_ptr<vorlo::fakes::FakeVenueApi>> venues;
    std::vector<std::pair<std::string, double>> history;
    std::vector<std::string> minutes;
    std::unique_ptr<vorlo::fakes::FakeTelegram> telegram;
    std::unique_ptr<vorlo::fakes::FakeModelGateway> gateway;
    std::unique_ptr<vorlo::fakes::FakeRelay> relay;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--telegram" && i + 1 < argc) {
            telegram = std::make_unique<vorlo::fakes::FakeTelegram>();
            telegram->add_token(argv[++i]);
            telegram->add_chat(kChat, "ann", "Ann");
            continue;
        }
        if (std::string(argv[i]) == "--gateway" && i + 1 < argc) {
            gateway = std::make_unique<vorlo::fakes::FakeModelGateway>();
            gateway->accept_key(argv[++i]);
            // A second model named as long as the gateway's real names run.
            gateway->set_models(Json::parse(R"J([{"id":"fake/model-1","name":"Fake Model",
                "supported_parameters":["tools"],"context_length":32000,
                "pricing":{"prompt":"0.000001","completion":"0.000002"}},
                {"id":"fake/long-model","name":"Fake Labs: Fake Model Large Instruct (self-moderated)",
                "supported_parameters":["tools"],"context_length":128000,
                "pricing":{"prompt":"0.000003","completion":"0.000015"}}])J"));
            continue;
        }
        if (std::string(argv[i]) == "--relay") {
            relay = std::make_unique<vorlo::fakes::FakeRelay>();
            continue;
        }
        if (std::string(argv[i]) == "--market") {
            market = true;
            continue;
        }
        if (std::string(argv[i]) == "--paper" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto c = spec.find(':');
            if (c == std::string::npos) continue;
            paper.emplace_back(spec.substr(0, c), vorlo::c_strtod(spec.c_str() + c + 1, nullptr));
            continue;
        }
        if (std::string(argv[i]) == "--minutes" && i + 1 < argc) {
            minutes.emplace_back(argv[++i]);
            continue;
        }
        if (std::string(argv[i]) == "--history" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto c = spec.find(':');
            if (c == std::string::npos) continue;
            history.emplace_back(spec.substr(0, c), vorlo::c_strtod(spec.c_str() + c + 1, nullptr));
            continue;
        }
        if (std::string(argv[i]) == "--key" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto c = spec.find(':');
            if (c == std::string::npos) continue;
            keys.emplace_back(spec.substr(0, c), spec.substr(c + 1));
            continue;
        }
        if (std::string(argv[i]) == "--venue" && i + 1 < argc) {
            std::vector<std::string> f;
            std::istringstream spec(argv[++i]);
            for (std::string part; std::getline(spec, part, ':');) f.push_back(part);
            if (f.size() < 3) continue;
            auto venue = std::make_unique<vorlo::fakes::FakeVenueApi>(f[0], f[1], f[2],
                                                                      f.size() > 3 ? f[3] : "");
            venue->btc_contract();
            venues[f[0]] = std::move(venue);
            continue;
        }
        if (std::string(argv[i]) != "--account" || i + 1 >= argc) continue;
        std::string spec = argv[++i];
        vorlo::fakes::FakeAccount a;
        auto c1 = spec.find(':');
        if (c1 == std::string::npos) continue;
        a.email = spec.substr(0, c1);
        auto c2 = spec.find(':', c1 + 1);
        a.password = spec.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
        if (c2 != std::string::npos) a.display_name = spec.substr(c2 + 1);
        service.add_account(std::move(a));
    }
    if (market) {
        seed_market(service);
        binance = daily_bars();
    }
    if (!paper.empty()) {
        if (!binance) binance = std::make_unique<vorlo::fakes::FakeBinance>();
        if (!market) service.set_btc_macro({{"price", 65000.5}, {"trend", "up"}});
        for (const auto& [symbol, price] : paper)
            seed_paper(service, *binance, symbol, price, funding);
        for (const auto& symbol : minutes)
            for (const auto& [s, price] : paper)
                if (s == symbol) seed_minutes(*binance, symbol, price);
    }
    for (const auto& [symbol, price] : history) seed_history(service, binance.get(), symbol, price);
    if (!keys.empty() && !binance) binance = std::make_unique<vorlo::fakes::FakeBinance>();
    for (const auto& [key, secret] : keys) binance->add_hmac_key(key, secret);
    std::printf("%s\n", service.base_url().c_str());
    if (binance) std::printf("%s\n", binance->base_url().c_str());
    if (!venues.empty()) {
        std::string routes;
        for (const auto& [name, venue] : venues)
            for (const auto& [host, base] : venue->hosts())
                routes += (routes.empty() ? "" : ",") + host + "=" + base;
        std::printf("venues %s\n", routes.c_str());
    }
    if (telegram) std::printf("telegram %s\n", telegram->base_url().c_str());
    if (gateway) std::printf("gateway %s\n", gateway->base_url().c_str());
    if (relay) std::printf("relay %s\n", relay->base_url().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("alert ", 0) == 0) {
            const std::string id = service.post_alert(line.substr(6));
            std::printf("alert %s\n", id.c_str());
            std::fflush(stdout);
        } else if (line.rfind("venue ", 0) == 0) {
            std::printf("%s\n", venue_command(venues, line).c_str());
            std::fflush(stdout);
        } else if (line == "streams") {
            std::printf("streams %zu\n", service.open_streams());
        } else if (line.rfind("tg-start ", 0) == 0 && telegram) {
            const auto now_s = vorlo::system_clock().now_ms() / 1000;
            telegram->push_update(kChat, "/start " + line.substr(9), now_s);
            std::printf("tg-start ok\n");
        } else if (line == "tg-sent" && telegram) {
            Json texts = Json::array();
            for (const auto& m : telegram->sent())
                if (m.chat_id == kChat) texts.push_back(m.text);
            std::printf("tg-sent %s\n", texts.dump().c_str());
        } else if (line.rfind("reply ", 0) == 0 && gateway) {
            gateway->reply_text(line.substr(6));
            std::printf("reply ok\n");
        } else if (line.rfind("pair ", 0) == 0 && relay) {
            std::printf("%s\n", pair(*relay, line.substr(5)).c_str());
        } else if (line.rfind("release ", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::string version, package, signature;
            words >> version >> package >> signature;
            offer_release(service, version, package, signature);
            std::printf("release ok\n");
        } else {
            std::printf("unknown %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
