// The risk view manager with a fake clock and an in-memory candle history:
// bar fetches and their token rules, the beta cache, refresh freshness, the
// alert lines, what-if and crash replay.
#include <gtest/gtest.h>

#include <cmath>

#include "fakes/fake_clock.h"
#include "fixtures.h"
#include "riskview/commands.h"
#include "riskview/cycles.h"
#include "riskview/manager.h"

namespace vorlo::riskview::testing {
namespace {

using history::Candle;
using history::PageFailure;

// Exactly 500'000 hours, so a range ending at kNow ends on an hour boundary without rounding.
constexpr int64_t kNow = 1'800'000'000'000;

// Candle history of a few symbols: BTC hourly closes moving ±1 %, coins
// following it with a factor; counts the pages asked for.
struct History {
    // A symbol that is missing here fails with "historyBadRequest|x".
    std::map<std::string, double> follow{{"BTCUSDT", 1.0}, {"ETHUSDT", 2.0}};
    // Refusal depends on the token and not on a count: these symbols are refused for as long as
    // the token is "t1", so only a refresh to "t2" ends it.
    std::set<std::string> refuse_unauthorized_once;
    std::set<std::string> not_available;
    int pages = 0;
    std::vector<std::pair<std::string, std::string>> spans;

    // Depends on nothing but the hour, so pages fetched separately agree on the bars they share
    // and one bar's open equals the close before it.
    static double btc_close(int64_t t) {
        const int64_t h = t / int64_t(kHourMs);
        return 40000 * std::exp(0.01 * std::sin(double(h) * 1.7) + 0.002 * double(h % 7));
    }
    // The returned function keeps a pointer to this History. Later changes to the maps take effect
    // without a new fetch function, but the object must outlive whoever holds it.
    history::PageFetch fetch() {
        return [this](std::string_view token, std::string_view symbol, std::string_view,
                      std::string_view, std::string_view start,
                      std::string_view end) -> Result<std::vector<Candle>, PageFailure> {
            // Counted before any refusal, so failed pages are included in the totals that the
            // cache tests compare.
            ++pages;
            spans.emplace_back(start, end);
            const std::string sym(symbol);
            if (refuse_unauthorized_once.count(sym) && token == "t1")
                return Result<std::vector<Candle>, PageFailure>::err({"historyUnauthorized", true});
            // Looked up before follow, so a known symbol can lose its history in the middle of a
            // test.
            if (not_available.count(sym))
                return Result<std::vector<Candle>, PageFailure>::err({"historyNotAvailable"});
            auto it = follow.find(sym);
            if (it == follow.end())
                return Result<std::vector<Candle>, PageFailure>::err({"historyBadRequest|x"});
            const auto s = signal_ms(start), e = signal_ms(end);
            std::vector<Candle> out;
            // The end is excluded, so two spans that share a boundary neither repeat nor lose the
            // bar there.
            for (int64_t t = s; t < e; t += kHourMs) {
                const double prev = btc_close(t - kHourMs), cur = btc_close(t);
                const double k = it->second;
                // Raising the BTC ratio to the power k multiplies its log return by k, so the beta
                // comes out as k. Prices sit near 100 for every symbol, whatever mark a test gives
                // its position; only the returns matter.
                const double o = 100 * std::pow(prev / 40000, k),
                             c = 100 * std::pow(cur / 40000, k);
                out.push_back({t, o, std::max(o, c), std::min(o, c), c});
            }
            return out;
        };
    }
    // timegm reads the fields as UTC, so the result does not depend on the time zone of the
    // machine running the tests.
    static int64_t signal_ms(std::string_view text) {
        std::tm tm{};
        strptime(std::string(text).c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
        return int64_t(timegm(&tm)) * 1000;
    }
};

// The manager's dependencies are functions that capture the fixture, so a test can change status,
// token or hist and the next manager call sees it. The manager is declared after the members those
// functions use and is therefore destroyed before them.
class RiskView : public ::testing::Test {
  protected:
    RiskView() { rebuild(); }
    // Replaces the manager, and with it every cached beta and bar; positions, token, clock and
    // history stay as they are.
    void rebuild() {
        deps_sources = {};
        manager = std::make_unique<RiskViewManager>(RiskViewDeps{
            .sources = Sources{.bot_status = [this] { return status; },
                               .bot_config = {},
                               .open_cycles = {},
                               .live_mirror = {}},
            .session = {.fresh_token = [this] { return token; },
                        .refresh_after_unauthorized =
                            [this](std::string_view) {
                                // The token changes to "t2" even when refresh_ok is false; only
                                // the returned value tells the caller that the refresh failed.
                                ++refreshes;
                                token = "t2";
                                return refresh_ok;
                            },
                        .access_token = [this] { return token; }},
            .pages = hist.fetch(),
            .risk = [this] { return &risk; },
            .rules = rules,
            .send_line = [this](const std::string& l, bool live) { sent.emplace_back(l, live); },
            .open_strategy = open_strategy_candidate,
            .clock = clock});
    }
    // Adds the position with its mark, matched by signal id and bot kind. A position pushed
    // without a mark ends up unpriced.
    void hold(OpenPosition p, double mark) {
        status.open_positions.push_back(p);
        status.marks.push_back({.signal_id = p.signal_id, .bot_kind = p.bot_kind, .price = mark});
    }

    int deps_sources = 0;
    fakes::FakeClock clock{kNow};
    History hist;
    std::optional<std::string> token = "t1";
    bool refresh_ok = true;
    int refreshes = 0;
    risk::RiskManager risk;
    EngineRules rules;
    bot::model::BotDeskStatus status;
    std::vector<std::pair<std::string, bool>> sent;
    std::unique_ptr<RiskViewManager> manager;
};

TEST_F(RiskView, BarsComeInSpansThatMeetAndNeedASignedInUser) {
    const uint64_t start = 1'600'000'000'000 / kHourMs * kHourMs;
    // 9'500 hours is more than one page may span and fits in two.
    const uint64_t end = start + 9'500 * kHourMs;
    auto bars =
        history::fetch_bars({.fresh_token = [] { return std::optional<std::string>("t1"); }},
                            hist.fetch(), "BTCUSDT", MarketKind::Futures, start, end, kNow);
    ASSERT_TRUE(bars.ok()) << bars.error();
    EXPECT_EQ(bars->size(), 9'500u);
    ASSERT_EQ(hist.spans.size(), 2u);
    // With half-open pages, an end equal to the next start gives every hour exactly once, hence
    // the 9'500 bars.
    EXPECT_EQ(hist.spans[0].second, hist.spans[1].first);
    EXPECT_EQ(history::utc_text(start + history::kMaxSpanMs), hist.spans[0].second);

    auto none =
        history::fetch_bars({.fresh_token = [] { return std::optional<std::string>(); }},
                            hist.fetch(), "BTCUSDT", MarketKind::Futures, start, start, kNow);
    // Even an empty range, with start equal to end, reports the missing sign-in.
    EXPECT_EQ(none.error(), "historySignIn");
}

TEST_F(RiskView, OneRefreshAfterAnUnauthorisedPage) {
    hist.refuse_unauthorized_once = {"BTCUSDT"};
    const uint64_t start = uint64_t(kNow) / kHourMs * kHourMs - 10 * kHourMs;
    history::Session s{.fresh_token = [this] { return token; },
                       .refresh_after_unauthorized =
                           [this](std::string_view) {
                               ++refreshes;
                               token = "t2";
                               return refresh_ok;
                           },
                       .access_token = [this] { return token; }};
    auto ok = history::fetch_bars(s, hist.fetch(), "BTCUSDT", MarketKind::Futures, start,
                                  start + 10 * kHourMs, kNow);
    // The page is refused for "t1", the session refreshes once, and the same page asked for again
    // with "t2" returns all ten bars.
    EXPECT_EQ(ok->size(), 10u);
    EXPECT_EQ(refreshes, 1);
    // Back to the refused token, now with a refresh that fails; the caller then gets the refusal
    // of the page as its error.
    token = "t1";
    refresh_ok = false;
    auto refused = history::fetch_bars(s, hist.fetch(), "BTCUSDT", MarketKind::Futures, start,
                                       start + kHourMs, kNow);
    EXPECT_EQ(refused.error(), "historyUnauthorized");
}

TEST_F(RiskView, BetasAreCachedAndBtcCostsNothing) {
    // Asked for on the spot market, where BTC still gets the unit beta without a page.
    auto btc = manager->beta("BTCUSDT", MarketKind::Spot, kNow);
    EXPECT_EQ(*btc, beta::unit());
    EXPECT_EQ(hist.pages, 0);
    auto eth = manager->beta("ETHUSDT", MarketKind::Futures, kNow);
    ASSERT_TRUE(eth.ok()) << eth.error();
    EXPECT_NEAR(eth->beta, 2, 1e-6);
    EXPECT_EQ(eth->samples, 719u);
    const int after_first = hist.pages;
    // One page of BTC and one of ETH; the 720 hourly bars of each give 719 paired returns.
    EXPECT_EQ(after_first, 2);
    (void)manager->beta("ETHUSDT", MarketKind::Futures, kNow + 21'599'999);
    EXPECT_EQ(hist.pages, after_first);
    // A failure is kept for 15 minutes; "historySignIn" never.
    EXPECT_EQ(manager->beta("XYZUSDT", MarketKind::Futures, kNow).error(), "historyBadRequest|x");
    const int pages = hist.pages;
    (void)manager->beta("XYZUSDT", MarketKind::Futures, kNow + 899'999);
    EXPECT_EQ(hist.pages, pages);
    token.reset();
    EXPECT_EQ(manager->beta("SOLUSDT", MarketKind::Futures, kNow).error(), "historySignIn");
    // ETH and the failed XYZ. BTC never enters the cache, and the sign-in failure of SOL is not
    // kept, so it can succeed as soon as the user signs in.
    EXPECT_EQ(manager->cached_betas(), 2u);
}

TEST_F(RiskView, TheBetaCacheIsBounded) {
    // None of these symbols has a history, so every entry is a kept failure; failures count
    // towards the bound like real betas.
    for (size_t i = 0; i < kMaxCacheEntries + 20; ++i)
        (void)manager->beta("C" + std::to_string(i) + "USDT", MarketKind::Futures, kNow);
    EXPECT_EQ(manager->cached_betas(), kMaxCacheEntries);
}

TEST_F(RiskView, GetRefreshesOnlyWhenAMinuteOld) {
    auto first = manager->get(false);
    EXPECT_EQ(first.computed_at, uint64_t(kNow));
    EXPECT_TRUE(first.exposures.empty());
    EXPECT_EQ(Json(first)["betaDays"], 30);
    clock.advance(59'999);
    // At 59'999 ms the old snapshot is returned; one more millisecond makes it a full minute old
    // and it is computed again.
    EXPECT_EQ(manager->get(false).computed_at, uint64_t(kNow));
    clock.advance(1);
    EXPECT_EQ(manager->get(false).computed_at, uint64_t(kNow + 60'000));
    EXPECT_EQ(manager->get(true).computed_at, uint64_t(kNow + 60'000));
}

TEST_F(RiskView, PricedRowsFirstAndAnAlertOncePerDanger) {
    // With beta 2, a 20 % BTC fall takes ETH from 3000 to 1800, through the stop at 2000. At
    // leverage 2 that loses about 67 % of the capital before fees.
    auto a = position(Direction::Long, 3000, 2000, 5000, 100, 2);
    a.signal_id = "a";
    hold(a, 3000);
    auto b = position(Direction::Long, 3000, 2000, 5000, 100, 2);
    b.signal_id = "b";
    // Has no mark. Putting it first shows that the snapshot orders its rows by priced and unpriced
    // rather than keeping the order of the book.
    status.open_positions.insert(status.open_positions.begin(), b);  // unpriced, first
    auto snap = manager->refresh();
    ASSERT_EQ(snap.exposures.size(), 2u);
    EXPECT_EQ(snap.exposures[0].id, "pos:tradingview:a");
    EXPECT_EQ(snap.unpriced, 1u);
    EXPECT_TRUE(snap.exposures[0].beta);
    // The unpriced position is listed but left out of the paper totals.
    EXPECT_EQ(snap.paper.exposures, 1u);
    // 100 % long, one coin, and the stop hit at −20 %: three lines, once.
    ASSERT_EQ(sent.size(), 3u);  // one book in danger on all three checks
    EXPECT_EQ(sent[0].first,
              "Portfolio risk: 100% of the capital in bots is long (threshold 80%).");
    // The flag passed with the line is false because the danger is in the paper book.
    EXPECT_FALSE(sent[0].second);
    EXPECT_TRUE(snap.paper.checks[0].since_ms);
    clock.advance(60'000);
    (void)manager->refresh();
    // A minute later the same dangers still stand, so no line is repeated.
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(RiskView, WhatIfOnAnEmptyBook) {
    // The spaces and lower case in the symbol must be normalised, or it would not be recognised as
    // BTC with the unit beta.
    whatif::TradeCandidate t{.bot_kind = BotKind::TradingView,
                             .symbol = " btcusdt ",
                             .direction = Direction::Long,
                             .entry = 100,
                             .take_profit = 200,
                             .stop_loss = 50,
                             .capital = 100,
                             .notional_usdt = 100,
                             .effective_leverage = 1,
                             .leverage = 0};
    auto w = manager->whatif(t);
    EXPECT_FALSE(w.error) << *w.error;
    EXPECT_EQ(w.before->capital, 0);
    // With no capital in the book there is nothing to divide by, so the percentage is absent
    // rather than 0.
    EXPECT_FALSE(w.before->pct_of_capital);
    ASSERT_TRUE(w.after);
    EXPECT_EQ(w.after->capital, 100);
    EXPECT_EQ(w.after->included, 1u);
    // BTC has beta 1: the shock bar closes at 80; leverage 0 counts as 1.
    EXPECT_NEAR(*w.candidate_pnl, -20, 0.5);
    // The two are equal only because the capital is 100.
    EXPECT_NEAR(*w.after->pct_of_capital, *w.candidate_pnl, 1e-9);
    EXPECT_EQ(*w.candidate_beta, beta::unit());
    EXPECT_EQ(Json(w)["live"], false);

    // A trade without a stop is refused, but the state before it is still reported; only the part
    // that needs the candidate is missing.
    t.stop_loss = 0;
    auto bad = manager->whatif(t);
    EXPECT_EQ(bad.error, "whatifTradeIncomplete");
    EXPECT_TRUE(bad.before);
    EXPECT_FALSE(bad.after);
    EXPECT_EQ(Json(bad)["candidatePnl"], nullptr);

    // The config is empty as well, so this error shows that the price is checked before the config
    // is read.
    auto no_price = manager->whatif(whatif::StrategyCandidate{.config = {}, .price = 0});
    EXPECT_EQ(no_price.error, "whatifNoPrice");
}

TEST_F(RiskView, WhatIfCandidatesAreReadByTheirType) {
    auto read = [](const char* text) { return json::read_text<whatif::Candidate>(text); };
    EXPECT_NE(read(R"({"type":"swap"})").error().find("unknown variant"), std::string::npos);
    // An empty config passes at this stage; its content is checked only when the candidate is
    // evaluated.
    EXPECT_NE(read(R"({"type":"strategy","config":{}})").error().find("missing field `price`"),
              std::string::npos);
    EXPECT_NE(read(R"({"type":"trade","type":"trade"})").error().find("duplicate field"),
              std::string::npos);
    // The unknown key "extra" is ignored, while a repeated key is an error.
    auto t = read(R"({"type":"trade","botKind":"spot","symbol":"ETHUSDT","direction":"short",)"
                  R"("entry":1,"takeProfit":1,"stopLoss":2,"capital":5,"notionalUsdt":5,)"
                  R"("effectiveLeverage":1,"leverage":3,"extra":0})");
    ASSERT_TRUE(t.ok()) << t.error();
    EXPECT_EQ(std::get<whatif::TradeCandidate>(*t).leverage, 3);
}

TEST_F(RiskView, ReplayWithoutSignInAndWithAShortHistory) {
    token.reset();
    auto r = manager->replay();
    ASSERT_EQ(r.windows.size(), 5u);
    // The replay itself succeeds and each window carries the reason.
    for (const auto& w : r.windows) EXPECT_EQ(w.error, "historySignIn");
    token = "t1";
    // The sign-in failures were not kept, so the same manager fetches every window now.
    auto ok = manager->replay();
    for (const auto& w : ok.windows) {
        EXPECT_EQ(w.status, "ok") << w.id;
        // No positions are held, so a window has a BTC move but no paper result.
        EXPECT_FALSE(w.paper);
        EXPECT_TRUE(w.btc_move_pct);
    }
    const int pages = hist.pages;
    (void)manager->replay();
    EXPECT_EQ(hist.pages, pages);  // every window's bars are kept for the run
}

TEST_F(RiskView, ReplayPricesACoinWithoutHistoryThroughItsBeta) {
    hist.follow["NEWUSDT"] = 1.5;
    auto p = position(Direction::Long, 10, 1, 100, 100, 1);
    p.symbol = "NEWUSDT";
    hold(p, 10);
    // Must come before the beta call below, since a new manager starts without cached betas.
    rebuild();
    (void)manager->beta("NEWUSDT", MarketKind::Futures, kNow);  // 30 days of history
    // Set only after the beta is cached. In the other order there would be no beta from which to
    // estimate the coin.
    hist.not_available = {"NEWUSDT"};                           // none for the crash windows
    auto r = manager->replay();
    ASSERT_EQ(r.windows[0].status, "ok");
    ASSERT_TRUE(r.windows[0].paper);
    // An estimated exposure is also counted as included, so the two numbers overlap.
    EXPECT_EQ(r.windows[0].paper->estimated, 1u);
    EXPECT_EQ(r.windows[0].paper->included, 1u);
}

}  // namespace
}  // namespace vorlo::riskview::testing

namespace vorlo::riskview::testing {
namespace {

TEST_F(RiskView, AStrategyCandidateOpensItsCycleAndIsShocked) {
    auto w = manager->whatif(
        whatif::StrategyCandidate{.config = dca_config(" ethusdt ", 1000, 2), .price = 3000});
    ASSERT_FALSE(w.error) << *w.error;
    EXPECT_NEAR(w.candidate_beta->beta, 2, 1e-6);
    EXPECT_LT(*w.candidate_pnl, 0);
    // The capital is the budget itself, not the budget times the leverage of 2.
    EXPECT_EQ(w.after->capital, 1000);
    auto high = manager->whatif(
        whatif::StrategyCandidate{.config = dca_config("ETHUSDT", 1000, 5), .price = 3000});
    // The part after the bar names the field at fault.
    EXPECT_EQ(high.error, "leverageAboveCeiling|leverage");  // cautious allows 2
}

TEST_F(RiskView, AStrategyCandidateIsCheckedLikeANewBot) {
    // Read into the typed config so that single fields can be changed, then written back to JSON
    // for each candidate.
    auto c = json::read_doc<bot::strategy::model::StrategyConfig>(dca_config("ETHUSDT", 1000, 2))
                 .value();
    c.exchange_id = "bybit";
    auto w = manager->whatif(
        whatif::StrategyCandidate{.config = json::from_json(Json(c)), .price = 3000});
    EXPECT_EQ(w.error, "exchangeUnsupported|exchangeId");
    // Restored so that the exchange no longer fails and the budget is the only fault left.
    c.exchange_id = "binance";
    // One base order and three safety orders of equal weight share the budget: 8 / 4 = 2 each, or
    // 4 at leverage 2.
    c.budget = 8;  // four orders of 4 at 2x
    w = manager->whatif(
        whatif::StrategyCandidate{.config = json::from_json(Json(c)), .price = 3000});
    EXPECT_EQ(w.error, "budgetBelowMinNotional|budget");
}

}  // namespace
}  // namespace vorlo::riskview::testing
