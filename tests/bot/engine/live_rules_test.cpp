/*
 * Feeds plain values to the decision functions behind live trading and compares their answers,
 * with no exchange, desk or clock involved. The cases run roughly in the order a trade meets them:
 * sizing, levels after the fill, reading order states, reconciling the book with the account,
 * moving the stop to break-even and booking the close. Passphrase checks and config clean-up come
 * last. Small builders supply the rules, positions and orders, and a test changes just the fields
 * its case turns on. Many expectations pin error codes as exact strings, so renaming a code breaks
 * them.
 */
#include "bot/engine/live_rules.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bot/engine/engine_test_util.h"
#include "bot/engine/live_manage.h"
#include "bot/engine/reconcile.h"
#include "bot/engine/settle.h"
#include "bot/engine/tv_trade.h"

namespace vorlo::bot::engine {
namespace {

using binance::BinanceKeyCheckError;

// At the price of 27345.6 used below, one step of 0.001 is worth about 27.35, so the 100 minimum
// notional binds long before the minimum quantity does: the least sendable amount is 0.004.
SymbolRules btc_rules() {
    SymbolRules r;
    r.step_size = 0.001;
    r.min_qty = 0.001;
    r.min_notional = 100;
    r.tick_size = 0.1;
    return r;
}

TEST(EntryQty, NotionalsAndPilots) {
    const double px = 27345.6;
    // 500 / 27345.6 = 0.01828, cut down to the step gives 0.018; rounding up would spend more than
    // was asked.
    EXPECT_NEAR(*entry_qty(false, btc_rules(), 500, px), 0.018, 1e-12);
    // With the pilot flag the same 500 shrinks to the least the rules allow: 100 / 27345.6 =
    // 0.00366, rounded up to 0.004 because 0.003 would fall short of the minimum notional.
    EXPECT_NEAR(*entry_qty(true, btc_rules(), 500, px), 0.004, 1e-12);
    EXPECT_EQ(entry_qty(true, btc_rules(), 80, px).error(), "liveQtyBelowMinimum");
    // 90 buys 0.003 after the cut to the step, worth about 82. The amount is refused rather than
    // raised, since raising it would exceed the notional asked for.
    EXPECT_EQ(entry_qty(false, btc_rules(), 90, px).error(), "liveQtyBelowMinimum");
    SymbolRules small{std::nullopt, 1, 1, 0.0001, 5, true};
    // A pilot is not just the full size under another name: 10'000 / 0.5123 would be 19'519 units,
    // while the pilot takes 97, worth about 49.69.
    EXPECT_EQ(*entry_qty(true, small, 10'000, 0.5123), 97);
    auto capped = btc_rules();
    capped.market_max_qty = 120;
    // Uncapped this would be about 182.8 BTC; the market order limit cuts it to 120 instead of
    // refusing the entry.
    EXPECT_EQ(*entry_qty(false, capped, 5'000'000, px), 120);
    SymbolRules unit{std::nullopt, 1, 1, 1, 0, true};
    // The cut to whole steps forgives floating-point noise: 2.9999999999 counts as 3, but 2.99999
    // is a real shortfall and drops to 2.
    EXPECT_EQ(*entry_qty(false, unit, 2.9999999999, 1), 3);
    EXPECT_EQ(*entry_qty(false, unit, 2.99999, 1), 2);
    // The pilot lowered the amount and the market cap leaves nothing.
    SymbolRules capped_out{0.5, 1, 1, 1, 0, true};
    EXPECT_EQ(entry_qty(true, capped_out, 10'000, 60).error(), "livePilotBelowMinimum");
}

TEST(FillLevels, Recomputed) {
    using D = signal::Direction;
    // The target comes first and the stop second, and the results keep that order as `first` and
    // `second`. Percentages are taken from the fill price of 100, so a long gets 102 and 99, and a
    // short the mirror image, 98 and 101.
    const LevelPair pct{Level::pct(2), Level::pct(1)};
    auto l = levels_after_fill(D::Long, pct, 5, 100, 0.001);
    ASSERT_TRUE(l);
    EXPECT_NEAR(l->first, 102, 1e-12);
    EXPECT_NEAR(l->second, 99, 1e-12);
    auto s = levels_after_fill(D::Short, pct, 5, 100, 0.001);
    EXPECT_NEAR(s->first, 98, 1e-12);
    EXPECT_NEAR(s->second, 101, 1e-12);
    // At leverage 20 the whole margin is gone after a move of about 5 %, which is just where the
    // stop at 95 sits, so it could not act before liquidation.
    EXPECT_EQ(
        levels_after_fill(D::Long, {Level::price(110), Level::price(95)}, 20, 100, 0.001).error(),
        "liveStopBeyondLiquidation");
    // Leverage 2 leaves the stop at 95 plenty of room, so the refusal can come from nothing but
    // the target: 90 lies below the fill of a long.
    EXPECT_EQ(
        levels_after_fill(D::Long, {Level::price(90), Level::price(95)}, 2, 100, 0.001).error(),
        "tradeTargetWrongSide");
}

TEST(Lookup, Classification) {
    using R = binance::BinanceResult<OrderState>;
    // A failed lookup proves nothing about the order, so it must stay Unknown: reading it as
    // NotFilled could leave a real position without an owner.
    EXPECT_EQ(unknown_entry_lookup(R(BinanceKeyCheckError::unknown())).kind, LookupKind::Unknown);
    EXPECT_EQ(unknown_entry_lookup(R(OrderState{1, "EXPIRED", 0, 0, false})).kind,
              LookupKind::NotFilled);
    // Statuses are matched by exact case. A spelling that is not recognised stays Unknown even
    // though the executed amount is 0.
    EXPECT_EQ(unknown_entry_lookup(R(OrderState{1, "expired", 0, 0, false})).kind,
              LookupKind::Unknown);
    // A partial fill already is a position, so it counts as Filled, with the 0.3 executed as its
    // size.
    auto part = unknown_entry_lookup(R(OrderState{7, "PARTIALLY_FILLED", 0.3, 27000, true}));
    EXPECT_EQ(part.kind, LookupKind::Filled);
    EXPECT_EQ(part.fill.executedQty, 0.3);
}

TEST(Triggers, Rounding) {
    // Triggers go to the nearest tick, unlike quantities, which are cut down: 27345.67 is 273456.7
    // ticks, so 273457 ticks, or 27345.7.
    EXPECT_DOUBLE_EQ(round_to_tick(27345.67, 0.1), 27345.7);
    EXPECT_DOUBLE_EQ(round_to_tick(0.123456789, 0.00001), 0.12346);
    // A tick of 0 gives 0 instead of dividing by it, and the next check shows that 0 is never
    // sendable, so unusable rules cannot turn into a trigger price.
    EXPECT_EQ(round_to_tick(100, 0), 0);
    EXPECT_FALSE(sendable_trigger(0));
    EXPECT_FALSE(sendable_trigger(std::nan("")));
    // In doubles 0.3 / 0.1 comes out just under 3, so a bare floor would lose a whole step and
    // answer 0.2.
    EXPECT_DOUBLE_EQ(floor_to_steps(0.3, 0.1), 0.3);
}

TEST(SetupCodes, Mapping) {
    EXPECT_EQ(setup_failure_skip(BinanceKeyCheckError::rejected(-1121, "")),
              "liveSymbolNotTrading");
    EXPECT_EQ(setup_failure_skip(BinanceKeyCheckError::rejected(-4028, "")),
              "liveLeverageRejected");
    EXPECT_EQ(setup_failure_skip(BinanceKeyCheckError::rejected(-4047, "")),
              "liveMarginTypeRejected");
    // A rate limit says nothing about the symbol, leverage or margin type, so it shares the
    // general code with a network failure.
    EXPECT_EQ(setup_failure_skip(BinanceKeyCheckError::rejected(-1003, "")),
              "liveExchangeCheckFailed");
    EXPECT_EQ(setup_failure_skip(BinanceKeyCheckError::network_unavailable()),
              "liveExchangeCheckFailed");
}

// Keeps the defaults of `paper_long`, on which later tests rely: a long on "binance" with its
// entry at 100.
model::OpenPosition live_long(const char* id, const char* symbol) {
    auto p = testing::paper_long();
    p.signal_id = id;
    p.symbol = symbol;
    p.live = true;
    return p;
}

TEST(ReconcilePlans, ClosedMismatchedUntracked) {
    std::vector<model::OpenPosition> book{live_long("a", "BTCUSDT"), live_long("b", "ETHUSDT")};
    // A paper position must never be matched with the account: it is not reported closed when the
    // account is empty, nor does it claim the SOLUSDT amount found there below.
    auto paper = live_long("c", "SOLUSDT");
    paper.live = false;
    book.push_back(paper);
    EXPECT_EQ(plan_reconcile_on("binance", book, {}).closed, (std::vector<std::string>{"a", "b"}));
    // BTCUSDT is held short (-0.5) against a long in the book, so it is mismatched, not closed.
    // ETHUSDT is listed with amount 0, which means the same as not being listed.
    auto plan =
        plan_reconcile_on("binance", book, {{"BTCUSDT", -0.5}, {"ETHUSDT", 0}, {"SOLUSDT", 1}});
    EXPECT_EQ(plan.closed, std::vector<std::string>{"b"});
    EXPECT_EQ(plan.mismatched, std::vector<std::string>{"BTCUSDT"});
    EXPECT_EQ(plan.untracked, std::vector<std::string>{"SOLUSDT"});
    // The book's positions belong to another venue, so an empty answer from this one closes none
    // of them.
    EXPECT_TRUE(plan_reconcile_on("okx", book, {}).closed.empty());
}

// `t` serves as both order id and update time, so a larger `t` makes the order the more recent
// one.
binance::RecentOrder order(std::string id, double qty, int64_t t, bool buy = true) {
    binance::RecentOrder o;
    o.clientOrderId = std::move(id);
    o.orderId = t;
    o.isBuy = buy;
    o.executedQty = qty;
    o.avgPrice = 100;
    o.updateTime = t;
    return o;
}

// Only an id among the known own ones is the system's entry: the shape of
// its ids ("oe" and 32 hex digits) is a second install's as much as its own.
TEST(Attribution, OwnEntries) {
    const std::string hex32 = "oe0123456789abcdef0123456789abcdef";
    ASSERT_EQ(hex32.size(), 34u);
    const std::string upper = "oe0123456789ABCDEF0123456789ABCDEF";
    const std::vector<std::string> known = {hex32, upper};
    using Orders = std::vector<binance::RecentOrder>;
    // `amount` is the signed position size, positive for a long, so a sell cannot explain 0.3. In
    // the case with two orders the own one fits exactly, yet the newer foreign fill at time 6
    // decides.
    const struct {
        const char* name;
        Orders recent;
        std::vector<std::string> own;
        double amount;
        bool attributed;
    } cases[] = {
        {"known", {order(hex32, 0.3, 5)}, known, 0.3, true},
        {"known, upper case", {order(upper, 0.3, 5)}, known, 0.3, true},
        {"known, as Gate holds it", {order("t-oeabc", 0.3, 5)}, {"t-oeabc"}, 0.3, true},
        {"known, as WOO X holds it",
         {order("81985529216486", 0.3, 5)},
         {"81985529216486"},
         0.3,
         true},
        {"our shape alone", {order(hex32, 0.3, 5)}, {}, 0.3, false},
        {"our shape, others known", {order(hex32, 0.3, 5)}, {upper}, 0.3, false},
        {"beyond the tolerance", {order(hex32, 0.30000001, 5)}, known, 0.3, false},
        {"only the latest filled order is judged",
         {order(hex32, 0.3, 5), order("web_x", 0.3, 6)},
         known,
         0.3,
         false},
        {"the other side", {order(hex32, 0.3, 5, false)}, known, 0.3, false},
        {"no amount", {order(hex32, 0.3, 5)}, known, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attribute_position(c.recent, c.own, c.amount).has_value(), c.attributed);
    }
}

TEST(UntrackedActions, Decisions) {
    // The signal is a long from 100 with its stop at 95 and target at 110; the checks below change
    // one input at a time around that.
    EntryAttribution a{"oe1", 1, 100, 1, 1};
    auto s = testing::long_signal(100, 95, 110);
    // Without an attribution the position may be the user's own, so it is reported and never
    // closed, however complete the signal is.
    EXPECT_EQ(untracked_action(std::nullopt, s, true, {}, 5, 1), UntrackedAction::Report);
    EXPECT_EQ(untracked_action(a, std::nullopt, true, {}, 5, 1), UntrackedAction::Flatten);
    // A price of 94 is already past the stop at 95, so there is nothing left to protect; at 96 the
    // stop still has room and the position is adopted.
    EXPECT_EQ(untracked_action(a, s, true, 94.0, 5, 1), UntrackedAction::Flatten);
    EXPECT_EQ(untracked_action(a, s, true, 96.0, 5, 1), UntrackedAction::Adopt);
    EXPECT_EQ(untracked_action(a, s, true, 96.0, 10, 1), UntrackedAction::Adopt);  // 5 % < 6.75 %
    // The stop distance of 5 % that fits at leverage 10 is too wide at 20, where liquidation would
    // come first.
    EXPECT_EQ(untracked_action(a, s, true, 96.0, 20, 1), UntrackedAction::Flatten);
    EXPECT_EQ(untracked_action(a, s, false, 96.0, 5, 1), UntrackedAction::Flatten);
}

TEST(ProtectiveStates, Reading) {
    using R = binance::BinanceResult<std::string>;
    EXPECT_EQ(protective_state(R(std::string("NEW"))), ProtectiveState::Resting);
    EXPECT_EQ(protective_state(R(std::string("TRIGGERING"))), ProtectiveState::Fired);
    EXPECT_EQ(protective_state(R(std::string("CANCELLED"))), ProtectiveState::Gone);
    // An unfamiliar spelling is Unclear rather than Fired or Gone, so no one acts on a guess about
    // whether the stop still protects.
    EXPECT_EQ(protective_state(R(std::string("Triggered"))), ProtectiveState::Unclear);
    // Only the answer that the order does not exist proves it gone; a refused cancel, -2011,
    // leaves that open.
    EXPECT_EQ(protective_state(R(BinanceKeyCheckError::rejected(-2013, ""))),
              ProtectiveState::Gone);
    EXPECT_EQ(protective_state(R(BinanceKeyCheckError::rejected(-2011, ""))),
              ProtectiveState::Unclear);
    EXPECT_EQ(parse_reset_at(std::string(" 12\n")), 12u);
    EXPECT_EQ(parse_reset_at(std::string("+5")), 5u);
    // Text that is not wholly a number reads as 0, the same as no value. "-5" must not wrap round
    // to a huge unsigned time.
    for (auto bad : {"-5", "+", "12a", ""}) EXPECT_EQ(parse_reset_at(std::string(bad)), 0u) << bad;
    EXPECT_EQ(parse_reset_at(std::nullopt), 0u);
}

TEST(Breakeven, ModesAndSteps) {
    EXPECT_EQ(breakeven_move("binance", false), StopMoveMode::StopBeside);
    EXPECT_EQ(breakeven_move("deribit", false), StopMoveMode::InPlace);
    // The flag matters on some venues only: it switches bybit to moving the stop in place, while
    // kraken keeps placing first and cancelling after.
    EXPECT_EQ(breakeven_move("bybit", false), StopMoveMode::PlaceThenCancel);
    EXPECT_EQ(breakeven_move("bybit", true), StopMoveMode::InPlace);
    EXPECT_EQ(breakeven_move("kraken", true), StopMoveMode::PlaceThenCancel);
    auto p = live_long("a", "BTCUSDT");
    EXPECT_TRUE(plan_breakeven_move(p, false).empty());
    p.breakeven_armed = true;
    using K = StopAction::Kind;
    EXPECT_EQ(plan_breakeven_move(p, false),
              (std::vector<StopAction>{{K::PlaceQuantityStop, 0, 100}}));
    // The new stop is placed before the old one, id 9, is cancelled; the other order would leave
    // the position bare in between, or for good if placing failed.
    p.stop_algo_id = 9;
    EXPECT_EQ(plan_breakeven_move(p, false),
              (std::vector<StopAction>{{K::PlaceQuantityStop, 0, 100}, {K::CancelStop, 9, 0}}));
    EXPECT_EQ(plan_breakeven_move(p, true), (std::vector<StopAction>{{K::MoveStop, 9, 100}}));
    // Once the move is recorded the plan is empty, so a repeated call cannot place a second stop.
    p.stop_at_breakeven = true;
    EXPECT_TRUE(plan_breakeven_move(p, true).empty());
}

TEST(Settlement, Records) {
    auto p = live_long("a", "BTCUSDT");
    p.qty = 2;
    p.partial_qty = 0.5;
    p.partial_price = 120;
    // The exit blends the partial take with the rest: (1.5 × 110 + 0.5 × 120) / 2 = 112.5.
    EXPECT_DOUBLE_EQ(fallback_summary(p, 110, true).exit_price, 112.5);
    // An unknown commission stays unset in the record, but the profit is still reduced by an
    // estimate: 2 × 9 = 18 less 0.1 % of the entry value 202, so 17.798.
    auto t = live_trade_record(p, LiveFillSummary{false, 0, 101, 110, 2, false}, "sl", 9);
    EXPECT_EQ(t.commission_usdt, std::nullopt);
    EXPECT_EQ(t.fill_exit, std::nullopt);
    EXPECT_NEAR(t.pnl_quote, 2 * 9 - 202 * 0.001, 1e-9);
    EXPECT_NEAR(*t.unlevered_net_pct, 9.0 / 101 * 100 - 0.1 - 0.02, 1e-9);
    auto zero = p;
    // With no capital there is nothing to divide by: the percentage becomes 0 and the leverage is
    // left unset, instead of infinity or NaN reaching the record.
    zero.capital = 0;
    auto z = live_trade_record(zero, LiveFillSummary{true, 0.2, 100, 110, 1, true}, "tp", 9);
    EXPECT_EQ(z.pnl_pct, 0);
    EXPECT_EQ(z.effective_leverage, std::nullopt);
    EXPECT_EQ(z.fill_exit, 110);
    auto k = key_reset_book_record(p, 9);
    EXPECT_EQ(k.exit_reason, "keyResetBookClose");
    EXPECT_EQ(k.pnl_pct, 0);
    EXPECT_FALSE(k.fill_entry);
    auto early = p;
    // An opening this close to zero must give a search start of 0, not an unsigned value wrapped
    // round below it.
    early.opened_at = 30'000;
    EXPECT_EQ(settle_search_start(early), 0u);
}

TEST(TvPassphrase, MatchIsRememberedUntilTheHashOrTheVaultChanges) {
    using tv_passphrase::Verdict;
    // The verdict alone cannot tell a remembered match from a fresh one, so the calls that reach
    // the real check are counted.
    int derivations = 0;
    tv_passphrase::MatchCache cache(
        [&](const model::TvSettings& tv, const std::optional<std::string>& given) {
            ++derivations;
            return tv_passphrase::check(tv, given);
        });
    model::TvSettings tv;
    tv.passphrase_hash = *tv_passphrase::hash("open sesame");
    const auto given = [](const char* s) { return std::optional<std::string>(s); };

    EXPECT_EQ(cache.check(tv, given("open sesame"), 0), Verdict::Match);
    EXPECT_EQ(derivations, 1);
    // The spaces around the text are ignored before the memory is asked, so this is the same
    // passphrase and costs no derivation.
    EXPECT_EQ(cache.check(tv, given(" open sesame "), 0), Verdict::Match);
    EXPECT_EQ(derivations, 1);
    // A wrong one is derived and refused; the match stays remembered.
    EXPECT_EQ(cache.check(tv, given("open sesame!"), 0), Verdict::Mismatch);
    EXPECT_EQ(cache.check(tv, std::nullopt, 0), Verdict::Mismatch);
    EXPECT_EQ(cache.check(tv, given("open sesame"), 0), Verdict::Match);
    // One for the first match and one for each of the two refusals; refusals are not remembered,
    // and the last match came from memory.
    EXPECT_EQ(derivations, 3);

    // Each of these drops it, so the next alert is derived again.
    const std::vector<std::function<void()>> drops = {
        [&] { tv.passphrase_hash = *tv_passphrase::hash("open sesame"); },
        [&] { cache.forget(); },
    };
    // Hashing the same words again gives a different text because of its salt, so that drop shows
    // the memory is tied to the stored hash and not to the passphrase.
    for (const auto& drop : drops) {
        drop();
        const int before = derivations;
        EXPECT_EQ(cache.check(tv, given("open sesame"), 0), Verdict::Match);
        EXPECT_EQ(derivations, before + 1);
    }
    // The last argument goes from 0 to 1: the first check under the new value derives again, the
    // second is answered from memory, hence one more in all.
    const int before = derivations;
    EXPECT_EQ(cache.check(tv, given("open sesame"), 1), Verdict::Match);  // the vault locked
    EXPECT_EQ(cache.check(tv, given("open sesame"), 1), Verdict::Match);
    EXPECT_EQ(derivations, before + 1);

    // A new passphrase: the old one no longer matches, even from memory.
    tv.passphrase_hash = *tv_passphrase::hash("new words");
    EXPECT_EQ(cache.check(tv, given("open sesame"), 1), Verdict::Mismatch);
    EXPECT_EQ(cache.check(tv, given("new words"), 1), Verdict::Match);
}

TEST(TvPassphrase, HashCheckAndNormalise) {
    auto h1 = tv_passphrase::hash(" secret ");
    auto h2 = tv_passphrase::hash("secret");
    ASSERT_TRUE(h1 && h2);
    // Both hash the same trimmed word, so they differ by their random salt alone; hashes can be
    // verified but never compared with each other.
    EXPECT_NE(*h1, *h2);
    model::TvSettings tv;
    tv.passphrase_hash = *h1;
    EXPECT_EQ(tv_passphrase::check(tv, std::string("  secret")), tv_passphrase::Verdict::Match);
    EXPECT_EQ(tv_passphrase::check(tv, std::string("nope")), tv_passphrase::Verdict::Mismatch);
    EXPECT_EQ(tv_passphrase::check(tv, std::nullopt), tv_passphrase::Verdict::Mismatch);
    auto bad = tv;
    // Keeps the last two `$` fields of the real hash behind different cost settings. Even the
    // right passphrase must not match then, nor with a surplus field added at the end.
    bad.passphrase_hash =
        "argon2id$v=19$m=4096,t=2,p=1$" + h1->substr(h1->rfind('$', h1->rfind('$') - 1) + 1);
    EXPECT_EQ(tv_passphrase::check(bad, std::string("secret")), tv_passphrase::Verdict::Mismatch);
    bad.passphrase_hash = *h1 + "$x";
    EXPECT_EQ(tv_passphrase::check(bad, std::string("secret")), tv_passphrase::Verdict::Mismatch);
    model::TvSettings legacy;
    // An old SHA-256 value is never compared; its presence alone gives LegacyOnly, which keeps it
    // apart from having no passphrase at all.
    legacy.passphrase_sha256 = "abc";
    EXPECT_EQ(tv_passphrase::check(legacy, std::string("x")), tv_passphrase::Verdict::LegacyOnly);
    EXPECT_EQ(tv_passphrase::check(model::TvSettings{}, std::string("x")),
              tv_passphrase::Verdict::NotSet);

    auto cfg = model::BotConfig::new_default(model::BotKind::TradingView, "binance");
    cfg.max_positions = 3;
    cfg.tv = model::TvSettings{};
    cfg.tv->budget_usdt = 100;
    cfg.symbols = {" btcusdt", "BTCUSDT", "", "ethusdt", "btcusdt"};
    HashFn fake = [](std::string_view p) -> Result<std::string> { return "H:" + std::string(p); };
    cfg.tv->passphrase = " pass ";
    cfg.tv->passphrase_hash = "sent by the page";
    auto n = normalize_config(std::nullopt, cfg, fake);
    ASSERT_TRUE(n) << n.error();
    // The hash sent along is ignored in favour of one made here, and the plain passphrase is
    // removed so that it is not stored.
    EXPECT_EQ(n->tv->passphrase_hash, "H:pass");
    EXPECT_FALSE(n->tv->passphrase);
    // The budget is split over the positions: 100 / 3, to the cent.
    EXPECT_DOUBLE_EQ(n->capital, 33.33);
    // Symbols are trimmed and upper-cased and blanks dropped. Only neighbouring repeats merge, so
    // the BTCUSDT after ETHUSDT stays.
    EXPECT_EQ(n->symbols, (std::vector<std::string>{"BTCUSDT", "ETHUSDT", "BTCUSDT"}));
    auto keep = cfg;
    // An absent passphrase means unchanged: the hash of the previous config is kept and the
    // incoming "other" is ignored. A blank one, below, means clear it.
    keep.tv->passphrase.reset();
    keep.tv->passphrase_hash = "other";
    EXPECT_EQ(normalize_config(*n, keep, fake)->tv->passphrase_hash, "H:pass");
    auto clear = cfg;
    clear.tv->passphrase = "   ";
    EXPECT_FALSE(normalize_config(*n, clear, fake)->tv->passphrase_hash);
    auto was_live = *n;
    // The previous config's mode is what counts here: clearing is refused when it was live, though
    // the same request passed just above.
    was_live.mode = model::TradeMode::Live;
    EXPECT_EQ(normalize_config(was_live, clear, fake).error(), "tvPassphraseClearLive");
    auto long_pass = cfg;
    // 64 characters is the last length allowed; the error carries the limit after the bar.
    long_pass.tv->passphrase = std::string(65, 'a');
    EXPECT_EQ(normalize_config(std::nullopt, long_pass, fake).error(), "tvPassphraseTooLong|64");
    long_pass.tv->passphrase = std::string(64, 'a');
    EXPECT_TRUE(normalize_config(std::nullopt, long_pass, fake));
    auto zero = cfg;
    zero.max_positions = 0;
    EXPECT_FALSE(normalize_config(std::nullopt, zero, fake));
    auto other = model::BotConfig::new_default(model::BotKind::Futures, "binance");
    // Settings of this kind belong to TradingView bots only and are dropped from any other kind
    // tried here, a Futures one.
    other.tv = model::TvSettings{};
    EXPECT_FALSE(normalize_config(std::nullopt, other, fake)->tv);

    std::vector<model::OpenPosition> book{live_long("a", "ethusdt")};
    book[0].bot_kind = model::BotKind::Pine;
    // The holder is found although the book writes the symbol in lower case. A TradingView
    // position is not another's, so the second check finds none.
    EXPECT_EQ(other_holder(book, "ETHUSDT"), model::BotKind::Pine);
    book[0].bot_kind = model::BotKind::TradingView;
    EXPECT_EQ(other_holder(book, "ETHUSDT"), std::nullopt);
}

}  // namespace
}  // namespace vorlo::bot::engine
