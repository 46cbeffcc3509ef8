#include "bot/strategy/store/strategy_csv.h"

#include <optional>
#include <type_traits>

#include "bot/strategy/store/strategy_history.h"
#include "platform/text.h"
#include "store/store.h"
#include "store/trades.h"

namespace vorlo::store::strategy {

namespace {

constexpr uint32_t kEveryCycle = 4'294'967'295u;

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

Result<std::pair<std::string, std::string>> export_csv(Db& db) {
    std::string cycles =
        "bot_id,seq,opened_at,closed_at,exit_reason,anchor_price,size_factor,avg_entry,"
        "max_notional,so_filled,grid_closing_fills,realized_quote,fees_quote,funding_quote,"
        "pnl_pct_budget,max_adverse_pct,funding_unknown,paper\n";
    VORLO_ASSIGN_OR_RETURN(auto rows, list_cycles(db, std::nullopt, kEveryCycle));
    for (const auto& r : rows)
        line(cycles, r.bot_id, r.seq, r.opened_at, r.closed_at, r.exit_reason, r.anchor_price,
             r.size_factor, r.avg_entry, r.max_notional, r.so_filled, r.grid_closing_fills,
             r.realized_quote, r.fees_quote, r.funding_quote, r.pnl_pct_budget, r.max_adverse_pct,
             std::string(r.funding_unknown ? "true" : "false"));

    std::string fills =
        "bot_id,seq,client_id,ts,price,qty,liquidity,fee_quote,realized_quote,kind,paper\n";
    auto st = db.prepare(
        "SELECT bot_id, seq, client_id, ts, price, qty, liquidity, fee_quote, realized_quote, "
        "kind FROM strategy_fills ORDER BY ts ASC, id ASC");
    if (!st) return Err{restore_check::err(st.error())};
    for (;;) {
        auto row = st->step();
        if (!row) return Err{restore_check::err(row.error())};
        if (!*row) break;
        std::string bot, client, liquidity, kind;
        uint32_t seq = 0;
        int64_t ts = 0;
        double price = 0, qty = 0, fee = 0, realized = 0;
        VORLO_TRY(col(*st, 0, bot));
        VORLO_TRY(col(*st, 1, seq));
        VORLO_TRY(col(*st, 2, client));
        VORLO_TRY(col(*st, 3, ts));
        VORLO_TRY(col(*st, 4, price));
        VORLO_TRY(col(*st, 5, qty));
        VORLO_TRY(col(*st, 6, liquidity));
        VORLO_TRY(col(*st, 7, fee));
        VORLO_TRY(col(*st, 8, realized));
        VORLO_TRY(col(*st, 9, kind));
        line(fills, bot, seq, client, ts, price, qty, liquidity, fee, realized, kind);
    }
    return std::make_pair(std::move(cycles), std::move(fills));
}

}  // namespace vorlo::store::strategy
