#pragma once
// Closed trades: the `trades` row, its JSON form, its readers, the statistics
// computed from it and the CSV cell guard.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/result.h"
#include "signal/terms.h"
#include "store/db.h"

namespace vorlo::store {

// A recalculated outcome of a paper trade, kept beside the trade.
struct TradeRecalc {
    double exit = 0;
    std::string exit_reason;
    uint64_t closed_at = 0;
    double pnl_pct = 0;
    double pnl_quote = 0;
    std::optional<double> unlevered_net_pct;
    bool operator==(const TradeRecalc&) const = default;
};

void to_json(Json& j, const TradeRecalc& r);

struct TradeRecord {
    int64_t id = 0;  // 0 until stored
    std::string signal_id;
    std::string bot_kind;
    std::string exchange_id = "binance";
    std::string symbol;
    signal::Direction direction = signal::Direction::Long;
    double entry = 0;
    double exit = 0;
    uint8_t leverage = 1;
    double capital = 0;
    double pnl_pct = 0;
    double pnl_quote = 0;
    std::string exit_reason;
    std::optional<double> fr_at_open;
    std::optional<double> ld_at_open;
    uint64_t opened_at = 0;
    uint64_t closed_at = 0;
    std::optional<double> unlevered_net_pct;
    bool live = false;
    std::optional<double> fill_entry;
    std::optional<double> fill_exit;
    std::optional<double> commission_usdt;
    std::string sizing_mode = "fixed";
    std::optional<double> risk_pct;
    std::optional<double> notional_usdt;
    std::optional<double> effective_leverage;
    bool risk_capped = false;
    // Read back from `pnl_quote` and `pnl_pct`; never written on their own.
    double pnl_usdt = 0;
    double pnl_pct_of_capital = 0;
    std::optional<std::string> veto_reason_code;
    std::optional<std::string> veto_reason_text;
    std::optional<std::string> tp_target;
    std::optional<std::string> tp_fallback_from;
    bool manual = false;                // joined from `manual_trades`
    std::optional<TradeRecalc> recalc;  // attached by the trade list only
    std::optional<double> funding_pct;
    bool funding_missing = false;

    bool operator==(const TradeRecord&) const = default;
};

// Keys in declared order; non-finite numbers as null; "manual", "recalc",
// "fundingPct" and "fundingMissing" only when set.
void to_json(Json& j, const TradeRecord& t);

// Closed-trade figures.
struct PnlStats {
    uint32_t total_trades = 0;
    uint32_t wins = 0;
    uint32_t losses = 0;
    std::optional<double> win_rate;
    double net_pnl_quote = 0;
    double avg_pnl_pct = 0;
    std::optional<double> profit_factor;
    double max_drawdown_quote = 0;
    double today_pnl_quote = 0;
};

struct BotStats {
    std::string bot_kind;
    PnlStats stats;
};

void to_json(Json& j, const PnlStats& s);
void to_json(Json& j, const BotStats& s);

namespace trades {

// Reads over a whole table go a page of rows at a time, each page a read of
// the file of its own, so a writer waits for one page at most, never for the
// whole table. `Between` runs between two pages, when nothing of the file is
// held.
inline constexpr uint32_t kPageRows = 1'000;
using Between = std::function<void()>;
// Reads page after page: `page` prepares the statement of the next one,
// bound to give at most kPageRows rows after the last row read, and `row`
// reads each row, until a page comes short. "storeQueryFailed" when a page cannot
// be prepared, "storeRowMalformed" for a row that does not read.
Status read_pages(const std::function<Result<Stmt>()>& page,
                  const std::function<Status(const Stmt&)>& row, const Between& between);
// The same, with an error in the database's own words (or the row's).
Status read_pages_as_is(const std::function<Result<Stmt>()>& page,
                        const std::function<Status(const Stmt&)>& row, const Between& between);

// The one reader of whole trade rows, newest close first, trades of one close
// time in the order they were stored. "storeQueryFailed" when the query
// cannot be prepared, "storeRowMalformed" for any row that does not read as
// its types.
Result<std::vector<TradeRecord>> list(Db& db, uint32_t limit);
// The same rows handed one at a time, none kept.
Status each(Db& db, uint32_t limit, const std::function<void(TradeRecord&)>& visit);
// The newest `limit` trades in the listing's order, a page at a time.
Status each_paged(Db& db, uint32_t limit, const std::function<void(TradeRecord&)>& visit,
                  const Between& between = {});

// Distinct (signal id, bot kind) of trades opened at or after `since`.
Result<std::vector<std::pair<std::string, std::string>>> recent_keys(Db& db, int64_t since);

// The entry of a trade of one bot kind, as its opening left it.
struct OpenedRow {
    std::string signal_id;
    uint64_t opened_at = 0;
    std::string symbol;
    double entry = 0;  // the fill when known, else the planned price
    bool operator==(const OpenedRow&) const = default;
};
// The trades of `bot_kind` opened at or after `since`, read through the
// index on the opening time (?1 the kind, ?2 the time).
inline constexpr std::string_view kOpenedSinceSql =
    "SELECT signal_id, opened_at, symbol, COALESCE(fill_entry, entry) FROM trades"
    " WHERE opened_at >= ?2 AND bot_kind = ?1";
Result<std::vector<OpenedRow>> opened_since(Db& db, std::string_view bot_kind, int64_t since);

// One closed trade as the statistics need it.
struct StatsRow {
    double pnl_quote = 0;
    double pnl_pct = 0;
    std::string exit_reason;
    uint64_t closed_at = 0;
};

// The running figures of rows folded in the order given (ascending close
// time), one step a row: a list is folded once, and the store keeps one fold
// per view that grows as trades close. "Today" is summed from the rows kept
// since `tail_from`, so the day can move on without folding anything again.
class StatsFold {
  public:
    explicit StatsFold(int64_t tail_from = 0) : tail_from_(static_cast<uint64_t>(tail_from)) {}
    void add(const StatsRow& r);
    // The figures, "today" counted from `day_start` (not before `tail_from`).
    PnlStats figures(int64_t day_start) const;
    // Forgets the rows kept for "today" that closed before `day_start`.
    void move_day(int64_t day_start);

  private:
    uint64_t tail_from_;
    std::vector<std::pair<uint64_t, double>> tail_;  // close time, quote P&L
    double cum_ = 0, peak_ = 0, max_dd_ = 0, gross_profit_ = 0, gross_loss_ = 0;
    double sum_quote_ = 0, sum_pct_ = 0;
    uint32_t count_ = 0, wins_ = 0, losses_ = 0;
};

// Folds rows given in ascending close time; `day_start` bounds "today".
PnlStats aggregate(const std::vector<StatsRow>& rows, int64_t day_start);

// Stored-view rows of one book, ascending close time (trades of one close
// time newest stored first), a page at a time.
Result<std::vector<StatsRow>> stats_scoped(Db& db, bool live, const Between& between = {});

// The realised P&L of one book's trades closed at or after `since`, summed
// in close order as aggregate() sums "today" (?1 the book, ?2 the time). Read
// through the index on the close time: only those trades, never the history.
inline constexpr std::string_view kClosedSinceSql =
    "SELECT pnl_quote FROM trades WHERE closed_at >= ?2 AND live = ?1 ORDER BY closed_at ASC";
Result<double> pnl_closed_since(Db& db, bool live, int64_t since);

// Guards a text cell: a leading formula character gets an apostrophe, and a
// cell with a comma, quote or line break is quoted.
std::string csv_field(std::string_view text);

// The trades CSV text (stored outcomes, listing order): the header line, then
// one line per trade.
std::string csv_text(const std::vector<TradeRecord>& rows);
std::string csv_header();
void append_csv_line(std::string& out, const TradeRecord& t);

// The statements of a close, inside the caller's transaction: the trade row,
// its manual mark and the removal of the open position.
Status settle_in(Db& db, const TradeRecord& t, const std::string& signal_id,
                 const std::string& bot_kind);
// Whether a trade of this position and open time is already recorded.
Result<bool> is_settled(Db& db, const std::string& signal_id, const std::string& bot_kind,
                        int64_t opened_at);

}  // namespace trades

namespace manual {
Status migrate(Db& db);
// Sets `manual` on each trade that has a mark; the marks are read a page at
// a time.
Result<std::vector<TradeRecord>> mark(Db& db, std::vector<TradeRecord> rows,
                                      const trades::Between& between = {});
}  // namespace manual

}  // namespace vorlo::store
