#include "fixture.h"
#include "lib/command_table.h"
#include "platform/command/registry.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "store/commands.h"

namespace vorlo::store::testing {
namespace {

using StoreCsv = StoreFixture;
using StoreCommands = StoreFixture;

constexpr const char* kTradesHeader =
    "id,signal_id,bot_kind,exchange_id,symbol,direction,entry,exit,leverage,capital,pnl_pct,pnl_"
    "quote,exit_reason,"
    "fr_at_open,ld_at_open,opened_at,closed_at,unlevered_net_pct,live,fill_entry,fill_exit,"
    "commission_usdt,"
    "sizing_mode,risk_pct,notional_usdt,effective_leverage,risk_capped,veto_reason_code,veto_"
    "reason_text,"
    "tp_target,tp_fallback_from,funding_pct,funding_missing\n";

TEST(StoreCsvField, GuardsFormulasAndQuotes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"BTCUSDT", "BTCUSDT"},
        {"a=b", "a=b"},
        {"-5 bps", "'-5 bps"},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1", "'+1"},
        {"@cmd", "'@cmd"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"+1, late", "\"'+1, late\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"a,b", "\"a,b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(trades::csv_field(c.in), c.out) << c.in;
}

TEST_F(StoreCsv, EmptyTablesGiveHeadersOnly) {
    EXPECT_EQ(*store_.export_csv(data()), kTradesHeader);
    EXPECT_EQ(*store_.export_skips_csv(data()),
              "at_ms,bot_kind,signal_id,symbol,direction,market,combo,reason,detail\n");
}

TEST_F(StoreCsv, TradeLineUsesCellForms) {
    TradeRecord t = sample_trade();
    t.symbol = "-BTC";
    t.pnl_quote = -12.5;
    t.capital = 1500;
    t.veto_reason_text = "late, very";
    t.veto_reason_code = "=x";
    t.funding_pct = 0.25;
    t.live = true;
    ASSERT_TRUE(store_.settle_close(data(), t, "sig-1", "tradingview").ok());
    // A recalculation does not change the export.
    ASSERT_TRUE(store_.save_recalc(data(), 1, TradeRecalc{1, "sl", 1, 1, 1, std::nullopt}, 1).ok());
    EXPECT_EQ(*store_.export_csv(data()),
              std::string(kTradesHeader) +
                  "1,sig-1,tradingview,binance,'-BTC,short,50000,49000,5,1500,9.5,-12.5,tp,,,"
                  "1700000040000,"
                  "1700000100000,,true,,,,fixed,,,,false,'=x,\"late, very\",,,0.25,false\n");
}

TEST_F(StoreCsv, SkipsAreNewestFirstAndGuarded) {
    ASSERT_TRUE(store_.open(data()).ok());
    exec(*raw(),
         "INSERT INTO signal_skips (at_ms, bot_kind, signal_id, symbol, direction, market, combo, "
         "reason, detail) "
         "VALUES (5, 'pine', 's1', 'BTCUSDT', 'long', 'futures', '+c', 'r1', 'multi\nline'),"
         " (6, 'pine', 's2', 'ETHUSDT', 'short', 'futures', 'c', 'r2', '@x');");
    EXPECT_EQ(*store_.export_skips_csv(data()),
              "at_ms,bot_kind,signal_id,symbol,direction,market,combo,reason,detail\n"
              "6,pine,s2,ETHUSDT,short,futures,c,r2,'@x\n"
              "5,pine,s1,BTCUSDT,long,futures,'+c,r1,\"multi\nline\"\n");

    exec(*raw(), "UPDATE signal_skips SET detail = x'00' WHERE signal_id = 's1'");
    EXPECT_EQ(store_.export_skips_csv(data()).error(), "storeQueryFailed");
}

class StoreCommandsFixture : public StoreFixture {
  protected:
    const DataDir& dir_fn() {
        if (!dir_) dir_.emplace(data());
        return *dir_;
    }
    static const DataDir& unavailable() {
        static const DataDir none(Err{"appDataDirUnavailable"});
        return none;
    }
    std::optional<DataDir> dir_;
};

TEST_F(StoreCommandsFixture, ListAndStats) {
    for (int i = 0; i < 60; ++i) {
        auto t = sample_trade("s" + std::to_string(i), 1'000'000 + static_cast<uint64_t>(i));
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());
    }
    auto list = commands::trades_list(dir_fn(), store_, std::nullopt);
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 50u);
    EXPECT_EQ((*list)[0]["signalId"], "s59");
    EXPECT_TRUE(commands::trades_list(dir_fn(), store_, 0u)->empty());

    auto stats = commands::trades_stats(dir_fn(), store_, std::nullopt);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ((*stats)["totalTrades"], 60);
    EXPECT_EQ((*commands::trades_stats(dir_fn(), store_, true))["totalTrades"], 0);
    auto by_bot = commands::trades_stats_by_bot(dir_fn(), store_, std::nullopt);
    ASSERT_TRUE(by_bot.ok());
    EXPECT_EQ((*by_bot)[0]["botKind"], "tradingview");

    EXPECT_EQ(commands::trades_list(unavailable(), store_, std::nullopt).error(),
              "appDataDirUnavailable");
    EXPECT_EQ(commands::trades_export_csv(unavailable(), store_).error(), "appDataDirUnavailable");
}

TEST_F(StoreCommandsFixture, EmptyStoreStatsByBotIsAnEmptyArray) {
    auto by_bot = commands::trades_stats_by_bot(dir_fn(), store_, std::nullopt);
    ASSERT_TRUE(by_bot.ok());
    EXPECT_EQ(by_bot->dump(), "[]");
}

TEST_F(StoreCommandsFixture, ExportsWriteTheirFiles) {
    auto first = commands::trades_export_csv(dir_fn(), store_);
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->get<std::string>(), (data() / "trades-export.csv").string());
    EXPECT_EQ(*files::read_file(data() / "trades-export.csv"), kTradesHeader);

    ASSERT_TRUE(store_.settle_close(data(), sample_trade(), "sig-1", "tradingview").ok());
    auto second = commands::trades_export_csv(dir_fn(), store_);
    EXPECT_EQ(*second, *first);
    EXPECT_NE(*files::read_file(data() / "trades-export.csv"), kTradesHeader);

    auto skips = commands::skips_export_csv(dir_fn(), store_);
    ASSERT_TRUE(skips.ok());
    EXPECT_EQ(skips->get<std::string>(), (data() / "skipped-signals-export.csv").string());
}

TEST_F(StoreCommandsFixture, UnwritableTargetIsCsvWriteFailed) {
    std::filesystem::create_directories(data() / "skipped-signals-export.csv");
    EXPECT_EQ(commands::skips_export_csv(dir_fn(), store_).error(), "csvWriteFailed");
}

TEST_F(StoreCommandsFixture, FailedExportLeavesTheEarlierFile) {
    ASSERT_TRUE(commands::trades_export_csv(dir_fn(), store_).ok());
    exec(*raw(),
         "INSERT INTO trades (signal_id, bot_kind, symbol, direction, entry, exit, leverage, "
         "capital, "
         "pnl_pct, pnl_quote, exit_reason, opened_at, closed_at) VALUES ('x', 'pine', 'X', 'up', "
         "1, 1, 1, "
         "1, 1, 1, 'tp', 1, 1)");
    EXPECT_EQ(commands::trades_export_csv(dir_fn(), store_).error(), "storeRowMalformed");
    EXPECT_EQ(*files::read_file(data() / "trades-export.csv"), kTradesHeader);
}

TEST_F(StoreCommandsFixture, RegisteredCommandsReadTheirArguments) {
    SerialLane lane{"test-commands"};
    cmd::Registry registry{command_table(), lane};
    commands::register_store_commands(registry, store_, dir_fn());
    for (const char* name : {"trades_list", "trades_stats", "trades_stats_by_bot",
                             "trades_export_csv", "skips_export_csv"})
        EXPECT_TRUE(registry.has(name)) << name;

    auto paper = sample_trade("p");
    auto live = sample_trade("l");
    live.live = true;
    for (const auto& t : {paper, live})
        ASSERT_TRUE(store_.settle_close(data(), t, t.signal_id, t.bot_kind).ok());

    EXPECT_EQ(registry.call("trades_list")->size(), 2u);
    EXPECT_EQ(registry.call("trades_list", {{"limit", 1}})->size(), 1u);
    EXPECT_EQ(registry.call("trades_stats", {{"live", nullptr}})->at("totalTrades"), 2);
    EXPECT_EQ(registry.call("trades_stats")->at("totalTrades"), 2);
    EXPECT_EQ(registry.call("trades_stats", {{"live", false}})->at("totalTrades"), 1);
    EXPECT_EQ(registry.call("trades_stats_by_bot", {{"live", true}})->size(), 1u);
    EXPECT_TRUE(registry.call("trades_export_csv")->is_string());

    auto bad = registry.call("trades_list", {{"limit", -1}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("invalid args `limit` for command `trades_list`: ", 0), 0u)
        << bad.error();
    EXPECT_FALSE(registry.call("trades_stats", {{"live", "yes"}}).ok());
}

}  // namespace
}  // namespace vorlo::store::testing
