#include "bot/strategy/store/strategy_csv.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "bot/strategy/store/strategy_history.h"
#include "platform/text.h"
#include "store/store.h"
#include "store/trades.h"

namespace vorlo::store::strategy {

namespace {

template <class T>
Status col(const Stmt& st, int i, T& out) {
    if (auto r = st.read(i, out); !r) return Err{restore_check::err(r.error())};
    return {};
}

std::string cell(const std::string& text) {
    return trades::csv_field(text);
}
std::string cell(double v) {
    return num_text(v);
}
template <class T>
requires std::is_integral_v<T> std::string cell(T v) {
    return std::to_string(v);
}
template <class T>
std::string cell(const std::optional<T>& v) {
    return v ? cell(*v) : std::string();
}

template <class... A>
void line(std::string& out, const A&... cells) {
    ((out += cell(cells), out += ','), ...);
    out += "1\n";
}

}  // namespace

Result<std::pair<std::string, std::string>> export_csv(Db& db, const trades::Between& between) {
    std::string cycles =
        "bot_id,seq,opened_at,closed_at,exit_reason,anchor_price,size_factor,avg_entry,"
        "max_notional,so_filled,grid_closing_fills,realized_quote,fees_quote,funding_quote,"
        "pnl_pct_budget,max_adverse_pct,funding_unknown,paper\n";
    VORLO_ASSIGN_OR_RETURN(auto rows, every_cycle(db, std::nullopt, between));
    for (const auto& r : rows)
        line(cycles, r.bot_id, r.seq, r.opened_at, r.closed_at, r.exit_reason, r.anchor_price,
             r.size_factor, r.avg_entry, r.max_notional, r.so_filled, r.grid_closing_fills,
             r.realized_quote, r.fees_quote, r.funding_quote, r.pnl_pct_budget, r.max_adverse_pct,
             std::string(r.funding_unknown ? "true" : "false"));
    if (between) between();

    // Oldest first, one time in the order stored: pages in the order of the
    // ids (no index gives the time order), each line sorted into place.
    struct Line {
        int64_t ts = 0, id = 0;
        std::string text;
    };
    std::vector<Line> lines;
    int64_t after = std::numeric_limits<int64_t>::min();
    auto st = trades::read_pages_as_is(
        [&]() -> Result<Stmt> {
            VORLO_ASSIGN_OR_RETURN(
                auto page,
                db.prepare("SELECT bot_id, seq, client_id, ts, price, qty, liquidity, fee_quote, "
                           "realized_quote, kind, id FROM strategy_fills WHERE id > ?1 ORDER BY "
                           "id LIMIT ?2"));
            page.bind(1, after).bind(2, int64_t{trades::kPageRows});
            return page;
        },
        [&](const Stmt& row) -> Status {
            std::string bot, client, liquidity, kind;
            uint32_t seq = 0;
            int64_t ts = 0;
            double price = 0, qty = 0, fee = 0, realized = 0;
            VORLO_TRY(col(row, 0, bot));
            VORLO_TRY(col(row, 1, seq));
            VORLO_TRY(col(row, 2, client));
            VORLO_TRY(col(row, 3, ts));
            VORLO_TRY(col(row, 4, price));
            VORLO_TRY(col(row, 5, qty));
            VORLO_TRY(col(row, 6, liquidity));
            VORLO_TRY(col(row, 7, fee));
            VORLO_TRY(col(row, 8, realized));
            VORLO_TRY(col(row, 9, kind));
            VORLO_TRY(col(row, 10, after));
            Line l{ts, after, {}};
            line(l.text, bot, seq, client, ts, price, qty, liquidity, fee, realized, kind);
            lines.push_back(std::move(l));
            return {};
        },
        between);
    if (!st) return Err{restore_check::err(st.error())};
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.ts != b.ts ? a.ts < b.ts : a.id < b.id;
    });
    size_t size = 0;
    for (const auto& l : lines) size += l.text.size();
    std::string fills =
        "bot_id,seq,client_id,ts,price,qty,liquidity,fee_quote,realized_quote,kind,paper\n";
    fills.reserve(fills.size() + size);
    for (const auto& l : lines) fills += l.text;
    return std::make_pair(std::move(cycles), std::move(fills));
}

}  // namespace vorlo::store::strategy
