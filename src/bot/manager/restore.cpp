/*
 * Rebuilds the bot registry from the store at start-up, in two stages. The planning function reads
 * configurations and position rows, repairs a few stored entries on the way, and returns a plan
 * without touching the manager. The manager's method first loads the recent signals, the
 * kill-switch day and the vault reset time, then applies the plan and starts the listed bots.
 * Order matters: configurations and positions must be in memory before a bot starts. Store
 * failures do not abort the sequence; they mostly become skip notes.
 */
#include "bot/manager/restore.h"

#include <map>

#include "bot/manager/manager.h"
#include "platform/json_reader.h"
#include "platform/text.h"
#include "store/trades.h"

namespace vorlo::bot {

namespace restore {

namespace {

const std::string kDash(kNoMarket);

// A row that cannot be read counts as live when its body is no JSON at all
// or says "live": true.
bool may_be_live(const std::string& body) {
    auto v = json::parse(body);
    if (!v) return true;
    // Valid JSON that is no object, such as [1], counts as not live, and so does an object whose
    // "live" is missing or not a boolean, such as {"live": 1}.
    if (!v->is_object()) return false;
    const json::Value* live = v->find("live");
    return live && live->type == json::Type::Bool && live->b;
}

}  // namespace

// Takes no manager lock and returns no error: what goes wrong is a note in the plan. It does write
// to the store, deleting settled rows and saving the trade-mode mapping.
Plan plan(store::StoreManager& store, const std::filesystem::path& dir) {
    Plan out;
    auto note = [&out](std::string symbol, std::string code, std::optional<std::string> detail) {
        out.notes.push_back(Note{std::move(symbol), std::move(code), std::move(detail)});
    };

    // 1. Configurations.
    std::set<model::BotKind> armed_at_shutdown;
    for (model::BotKind kind : model::BotKind::kAll) {
        auto text = store.get_meta(dir, config_key(kind));
        if (!text) {
            note(kDash, "storeReadFailed", text.error());
            continue;
        }
        // Nothing stored under this key: the kind was not configured, which deserves no note.
        if (!*text) continue;
        auto config = json::read_text<model::BotConfig>(**text);
        // The kind inside the text must match the key it was read from, or one bot's settings
        // would be installed for another.
        if (!config || config->kind != kind) {
            note(kDash, "restoreRowUnreadable", std::string(kind.text()) + " config");
            continue;
        }
        // Remembered before the flag is cleared, because step 4 needs to know who was armed. Each
        // configuration comes back disarmed.
        if (config->live) armed_at_shutdown.insert(kind);
        config->live = false;
        // An invalid configuration is noted but still kept in the plan.
        if (auto st = config->validate(); !st) note(kDash, "restoreConfigInvalid", st.error());
        out.configs.push_back(std::move(*config));
    }

    // 2. Positions.
    std::vector<model::OpenPosition> kept;
    if (auto rows = store.load_positions(dir); !rows) {
        note(kDash, "storeReadFailed", rows.error());
    } else {
        for (const auto& row : *rows) {
            const std::string label = row.bot_kind + " " + row.signal_id;
            auto pos = json::read_text<model::OpenPosition>(row.body);
            if (!pos) {
                // A possibly live row blocks its kind from resuming. If the kind text does not
                // parse either, nothing can be blocked, but the label still reaches the unreadable
                // list.
                if (may_be_live(row.body)) {
                    note(kDash, "restoreLiveBlocked", label);
                    if (auto k = model::BotKind::parse(row.bot_kind)) out.blocked.insert(*k);
                    out.unreadable_live.push_back(label);
                } else {
                    note(kDash, "restoreRowUnreadable", label);
                }
                continue;
            }
            auto settled = store.is_settled(dir, pos->signal_id, std::string(pos->bot_kind.text()),
                                            static_cast<int64_t>(pos->opened_at));
            // When the check itself fails, the position is noted and falls through to the kept
            // ones: an open position must not vanish over a failed read.
            if (!settled) {
                note(pos->symbol, "storeReadFailed", settled.error());
            } else if (*settled) {
                if (auto st = store.delete_position(dir, row.signal_id, row.bot_kind); !st)
                    note(pos->symbol, "storeWriteFailed", st.error());
                // Dropped from the book even if the delete failed; the row is then met again at
                // the next start.
                note(pos->symbol, "settledPositionDropped", std::nullopt);
                continue;
            }
            kept.push_back(std::move(*pos));
        }
    }

    // 3. Kinds that hold or may hold live positions.
    std::set<model::BotKind> live_kinds = out.blocked;
    for (const auto& p : kept)
        if (p.live) live_kinds.insert(p.bot_kind);

    // 4. The one-time mapping of armed or live-holding bots to live trade mode.
    if (auto mapped = store.get_meta(dir, kTradeModeMappedKey); !mapped) {
        note(kDash, "storeReadFailed", mapped.error());
    } else if (!*mapped) {
        // Runs before step 5 so that a bot holding live rows is already in live mode when they are
        // sorted. Example: a paper configuration that was armed at shutdown becomes Live here,
        // while its live flag stays false.
        for (auto& c : out.configs) {
            if (c.mode == model::TradeMode::Live) continue;
            if (!armed_at_shutdown.count(c.kind) && !live_kinds.count(c.kind)) continue;
            c.mode = model::TradeMode::Live;
            auto text = c.to_stored_text();
            Status st =
                text ? store.set_meta(dir, config_key(c.kind), *text) : Status(Err{text.error()});
            if (!st) note(kDash, "storeWriteFailed", st.error());
            note(kDash, "liveBotMapped", std::string(c.kind.text()));
        }
        if (auto st = store.set_meta(dir, kTradeModeMappedKey, "1"); !st)
            note(kDash, "storeWriteFailed", st.error());
    }

    // 5. Live rows of bots that do not trade live stay out of the book.
    std::map<model::BotKind, model::TradeMode> mode_of;
    for (const auto& c : out.configs) mode_of.emplace(c.kind, c.mode);
    for (auto& p : kept) {
        auto it = mode_of.find(p.bot_kind);
        // Paper rows pass whatever the mode. A live row needs a configuration in live mode; a kind
        // without a configuration has no entry here, so its live rows are withheld, listed and
        // block the kind, while the stored rows remain.
        if (!p.live || (it != mode_of.end() && it->second == model::TradeMode::Live)) {
            out.positions.push_back(std::move(p));
            continue;
        }
        const std::string label = std::string(p.bot_kind.text()) + " " + p.signal_id;
        note(p.symbol, "liveRowOnPaperBot", label);
        out.unreadable_live.push_back(label);
        out.blocked.insert(p.bot_kind);
    }
    return out;
}

}  // namespace restore

void BotManager::restore() {
    const auto& dir = env_.data_dir.path();
    auto& store = env_.store;
    const std::string dash(kNoMarket);

    // 1. Signals traded in the last 7 days are not taken again.
    if (dir) {
        const uint64_t now = now_ms();
        // Guards the unsigned subtraction: with a clock at 1000 ms the difference would wrap to a
        // huge number, so the period starts at 0.
        const int64_t since = now > restore::kJudgedPeriodMs
                                  ? static_cast<int64_t>(now - restore::kJudgedPeriodMs)
                                  : 0;
        auto keys = store.with_connection(
            *dir, [since](store::Db& db) { return store::trades::recent_keys(db, since); });
        if (!keys) {
            push_skip(dash, "storeReadFailed", keys.error());
        } else {
            // Locked only after the store has answered, so the ledger lock is not held across the
            // read.
            std::lock_guard lock(ledger_mu_);
            for (const auto& [signal_id, kind_text] : *keys)
                if (auto k = BotKind::parse(kind_text)) (void)ledger_.judge(*k, signal_id);
        }
    }

    // 2. The kill-switch day.
    if (dir) {
        auto day = store.get_meta(*dir, std::string(kTrippedDayKey));
        if (!day) {
            push_skip(dash, "storeReadFailed", day.error());
        } else if (*day) {
            // Text that is no number leaves the day as it was.
            if (auto v = parse_u64(**day)) tripped_day_.store(*v);
        }
    }

    // 3. The last vault key reset for live trading (0 when none or unreadable).
    if (dir) {
        auto at = store.get_meta(*dir, "vault_reset_live_at");
        uint64_t v = 0;
        if (at && *at)
            if (auto n = parse_u64(**at)) v = *n;
        vault_reset_at_.store(v);
    }
    // Without a data directory there is nothing to read, so no bot resumes and the loop is not
    // started here.
    if (!dir) return;

    // 4. Configurations and positions.
    auto p = restore::plan(store, *dir);
    for (auto& n : p.notes) push_skip(n.symbol, n.code, std::move(n.detail));
    for (const auto& c : p.configs) configure(c);
    {
        std::lock_guard lock(ledger_mu_);
        // Signals with an open position are judged too, as the recent trades of step 1 need not
        // include them.
        for (const auto& pos : p.positions) (void)ledger_.judge(pos.bot_kind, pos.signal_id);
    }
    // Read before the positions are moved out on the next line.
    const bool loaded = !p.positions.empty();
    replace_positions(std::move(p.positions));
    set_unreadable_live(std::move(p.unreadable_live));

    // 5. The bots that ran when the app last closed. A failed read is a note
    // like every other failed read, so the user learns why nothing resumed.
    auto listed = store.get_meta(*dir, std::string(kRunningKindsKey));
    if (!listed) {
        push_skip(dash, "storeReadFailed", listed.error());
    } else if (*listed) {
        bool retired_listed = false;
        std::set<BotKind> others;
        for (BotKind k : parse_running(**listed)) {
            if (!k.retired()) others.insert(k);
        }
        for (BotKind k : parse_running(**listed)) {
            if (!k.retired()) continue;
            retired_listed = true;
            push_skip(dash, "botNotResumed", std::string(k.text()) + " signalsRetired");
        }
        // Walks the text read above, so whatever a start writes to the stored list cannot change
        // this loop.
        for (BotKind k : parse_running(**listed)) {
            if (k.retired()) continue;
            if (p.blocked.count(k)) {
                push_skip(dash, "botNotResumed", std::string(k.text()) + " restoreLiveBlocked");
                continue;
            }
            if (auto st = start(k); !st)
                push_skip(dash, "botNotResumed", std::string(k.text()) + " " + st.error());
        }
        if (retired_listed) {
            // Written after the starts, so this list has the last word. It drops only retired
            // kinds: one that was blocked or failed to start stays listed for the next launch.
            if (auto st = store.set_meta(*dir, std::string(kRunningKindsKey), running_body(others));
                !st)
                push_skip(dash, "storeWriteFailed", st.error());
            std::lock_guard lock(configs_mu_);
            // Forgets the remembered list, whether or not the write succeeded, so it is treated as
            // unknown.
            stored_running_.reset();  // written here, not by the running set
        }
    }

    // 6. Open positions are managed even when no bot resumed.
    if (loaded) ensure_loop();
}

}  // namespace vorlo::bot
