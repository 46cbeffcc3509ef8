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
// if need be).
//   vorlo_fake_service [--market] [--paper SYMBOL:PRICE]... [--key API_KEY:SECRET]...
//                      [--account EMAIL:PASSWORD[:DISPLAY NAME]]...
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_binance.h"
#include "fakes/fake_service.h"

namespace {

using vorlo::Json;

void seed_market(vorlo::fakes::FakeService& service) {
    service.set_btc_macro({{"price", 65000.5},
                           {"change_pct", 1.25},
                           {"trend", "up"},
                           {"trend_strength", 0.7},
                           {"market_phase", "markup"}});
    Json briefing = {{"schema", "before-you-trade/1"},
                     {"market", {{"btc_regime", {{"scanner_guard", true}, {"label", "calm"}}}}},
                     {"news", {{"lines", {{{"title", "a"}, {"url", "https://news.example/a"}}}}}}};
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

}  // namespace

int main(int argc, char** argv) {
    vorlo::fakes::FakeService service;
    std::unique_ptr<vorlo::fakes::FakeBinance> binance;
    bool market = false;
    Json funding = {{"rates", Json::array()}};
    std::vector<std::pair<std::string, double>> paper;
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--market") {
            market = true;
            continue;
        }
        if (std::string(argv[i]) == "--paper" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto c = spec.find(':');
            if (c == std::string::npos) continue;
            paper.emplace_back(spec.substr(0, c), std::strtod(spec.c_str() + c + 1, nullptr));
            continue;
        }
        if (std::string(argv[i]) == "--key" && i + 1 < argc) {
            std::string spec = argv[++i];
            auto c = spec.find(':');
            if (c == std::string::npos) continue;
            keys.emplace_back(spec.substr(0, c), spec.substr(c + 1));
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
    }
    if (!keys.empty() && !binance) binance = std::make_unique<vorlo::fakes::FakeBinance>();
    for (const auto& [key, secret] : keys) binance->add_hmac_key(key, secret);
    std::printf("%s\n", service.base_url().c_str());
    if (binance) std::printf("%s\n", binance->base_url().c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("alert ", 0) == 0) {
            const std::string id = service.post_alert(line.substr(6));
            std::printf("alert %s\n", id.c_str());
            std::fflush(stdout);
        } else if (line == "streams") {
            std::printf("streams %zu\n", service.open_streams());
            std::fflush(stdout);
        }
    }
    return 0;
}
