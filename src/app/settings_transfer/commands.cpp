/*
 * Moves bot settings between the running managers and a JSON file. An export gathers the saved
 * signal configurations and the strategy bots' configurations, turns them into text and writes
 * that under a stamped name. An import parses the text first, then applies signal entries and
 * creates strategy bots one by one, reporting a row for each entry. A failure of the file as a
 * whole is returned as an error, while a failure of one entry stays in its row and the rest go on.
 */
#include "app/settings_transfer/commands.h"

#include <array>
#include <map>
#include <set>
#include <utility>

#include "bot/strategy/manager/budget.h"
#include "bot/strategy/manager/commands.h"
#include "platform/files.h"
#include "platform/json_reader.h"
#include "platform/text.h"

namespace vorlo::app::settings_transfer {

namespace {

namespace fs = std::filesystem;
using bot::model::BotConfig;
using bot::model::BotKind;
using bot::strategy::model::StrategyConfig;

// An absent value is written as null, so a row has the same members whether it succeeded or not.
Json opt_text(const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
}

ImportRow unreadable_row(const std::string& code) {
    return ImportRow{.code = code};
}

// A kind with nothing saved is skipped, but one that does not read ends the export with an error
// naming that kind, so a file never silently lacks a saved configuration.
Result<std::vector<BotConfig>> saved_signal_configs(const TransferEnv& env, const fs::path& dir) {
    std::vector<BotConfig> out;
    for (auto kind : {BotKind::Futures, BotKind::Spot, BotKind::Pump}) {
        const std::string key = "bot_config." + std::string(BotKind(kind).text());
        VORLO_ASSIGN_OR_RETURN(auto text, env.store.get_meta(dir, key));
        if (!text) continue;
        auto cfg = json::read_text<BotConfig>(*text);
        // The kind inside the text must also match the key it was stored under.
        if (!cfg || cfg->kind != BotKind(kind))
            return Err{err_code("exportConfigUnreadable", BotKind(kind).text())};
        out.push_back(std::move(*cfg));
    }
    return out;
}

// Rows come out in entry order, one per entry, so the caller can match them by position.
std::vector<ImportRow> import_signals(const TransferEnv& env,
                                      std::vector<Entry<BotConfig>> entries) {
    std::vector<ImportRow> rows;
    std::set<std::string> seen;
    for (auto& e : entries) {
        if (auto* code = std::get_if<std::string>(&e)) {
            rows.push_back(unreadable_row(*code));
            continue;
        }
        auto& cfg = std::get<BotConfig>(e);
        // Cleared before the configuration is handed on, whatever the file says.
        cfg.live = false;
        ImportRow row{.kind = std::string(cfg.kind.text())};
        // The kind is marked as seen before it is applied, so the first entry of a kind is the
        // only one tried. With two futures entries the second is a duplicate even if the first was
        // refused.
        if (!seen.insert(*row.kind).second) {
            row.code = "importDuplicateKind";
        } else if (auto st = env.apply_config(std::move(cfg)); !st) {
            row.code = st.error();
        } else {
            row.ok = true;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Works in two passes: the first collects the symbol lists the entries need, the second builds,
// checks and stores one bot per readable entry.
std::vector<ImportRow> import_strategies(const TransferEnv& env,
                                         const std::vector<Entry<StrategyConfig>>& entries) {
    namespace sc = bot::strategy::commands;
    auto& senv = env.strategy;
    // Fetched one after the other before the first bot is made.
    std::map<std::pair<std::string, bool>, std::vector<std::string>> lists;
    for (const auto& e : entries) {
        const auto* cfg = std::get_if<StrategyConfig>(&e);
        if (!cfg) continue;
        const bool futures = cfg->market == bot::strategy::model::MarketKind::Futures;
        auto key = std::make_pair(cfg->exchange_id, futures);
        // One fetch per exchange and market: three futures entries and one spot entry of the same
        // exchange need two lists. Without a symbol source the list is empty.
        if (!lists.contains(key))
            lists.emplace(key, senv.symbols ? senv.symbols(cfg->exchange_id, futures)
                                            : std::vector<std::string>{});
    }
    const uint8_t ceiling = senv.limits().max_leverage;
    const uint64_t now = senv.now_ms();
    // Kept by hand from here on, and raised only when a bot was stored. Starting at 3, the entries
    // good, refused, good are checked against 3, 4 and 4.
    size_t count = senv.manager.bots().size();
    // Read once, like the leverage ceiling and the time, so all entries of one import are measured
    // by the same figures.
    const double limit = sc::budget_limit(senv);

    std::vector<ImportRow> rows;
    for (const auto& e : entries) {
        if (const auto* code = std::get_if<std::string>(&e)) {
            rows.push_back(unreadable_row(*code));
            continue;
        }
        const auto& cfg = std::get<StrategyConfig>(e);
        ImportRow row{.kind = std::string(bot::strategy::model::text(cfg.kind())),
                      .name = trim_ws_copy(cfg.name),
                      .symbol = cfg.symbol};
        const bool futures = cfg.market == bot::strategy::model::MarketKind::Futures;
        // The lambda confines the early returns of the macros to this entry; without it the first
        // refused bot would end the whole import. Storing comes last, so an entry refused by the
        // earlier checks is not persisted.
        auto made = [&]() -> Result<std::string> {
            VORLO_ASSIGN_OR_RETURN(auto bot, sc::new_stopped_bot(cfg, ceiling, count, now, limit));
            // The first pass made a list for this key, so the lookup finds it and adds nothing.
            VORLO_TRY(sc::symbol_in(lists[{cfg.exchange_id, futures}], bot.config));
            return sc::persist_new_bot(senv, std::move(bot), now);
        }();
        if (made) {
            row.ok = true;
            row.id = std::move(*made);
            ++count;
        } else {
            row.code = made.error();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

void to_json(Json& j, const ImportRow& r) {
    j = Json::object();
    j["kind"] = opt_text(r.kind);
    j["name"] = opt_text(r.name);
    j["symbol"] = opt_text(r.symbol);
    j["ok"] = r.ok;
    j["code"] = opt_text(r.code);
    j["id"] = opt_text(r.id);
}

void to_json(Json& j, const ImportReport& r) {
    j = Json::object();
    j["signalBots"] = r.signal_bots;
    j["strategyBots"] = r.strategy_bots;
}

// The length is tested first, which keeps s[8] in range. "20250131-0945" passes; "20250131_0945"
// and "2025-01-31" do not. Only the shape counts, not whether the date exists. As digits and one
// dash are all that pass, the stamp cannot bring a path separator into the file name.
bool stamp_valid(std::string_view s) {
    if (s.size() != 13 || s[8] != '-') return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (i != 8 && (s[i] < '0' || s[i] > '9')) return false;
    return true;
}

Result<std::string> export_file(const TransferEnv& env, std::string_view stamp) {
    const auto& dir = env.data_dir.path();
    if (!dir) return Err{dir.error()};
    VORLO_ASSIGN_OR_RETURN(auto signals, saved_signal_configs(env, *dir));
    std::vector<StrategyConfig> strategies;
    for (auto& b : env.strategy.manager.bots()) strategies.push_back(std::move(b.config));
    const int64_t now = env.clock.now_ms();
    const std::string text =
        export_json(build_export(std::move(signals), std::move(strategies),
                                 std::string(env.app_version), now < 0 ? 0 : uint64_t(now)));
    // Checked after the configurations, so a broken saved one is reported first.
    if (!stamp_valid(stamp)) return Err{"exportNameInvalid"};
    const fs::path folder = *dir / kExportsFolder;
    if (!files::ensure_private_dir(folder)) return Err{"exportWriteFailed"};
    const fs::path file = folder / ("ovald-fenu-bots-" + std::string(stamp) + ".json");
    if (!files::write_private_atomic(file, text)) return Err{"exportWriteFailed"};
    // The path goes back to the page as JSON text, so bytes that are not UTF-8 are replaced; the
    // result is for display and may then differ from the real name.
    return utf8_lossy(file.native());
}

Status export_open_dir(const TransferEnv& env) {
    const auto& dir = env.data_dir.path();
    if (!dir) return Err{dir.error()};
    const fs::path folder = *dir / kExportsFolder;
    // Ensured here too, so the folder can be opened before the first export.
    if (!files::ensure_private_dir(folder)) return Err{"exportWriteFailed"};
    return env.opener.open(folder.native());
}

// Parsing finishes before anything is applied, so a rejected file changes nothing. After that
// there is no rollback: entries that succeeded stay, even when later ones fail.
Result<ImportReport> import_settings(const TransferEnv& env, std::string_view text) {
    VORLO_ASSIGN_OR_RETURN(auto file, parse_import(text));
    ImportReport report;
    report.signal_bots = import_signals(env, std::move(file.signal_bots));
    report.strategy_bots = import_strategies(env, file.strategy_bots);
    return report;
}

void register_transfer_commands(cmd::Registry& registry, TransferEnv env) {
    registry.add("settings_export_file", [env](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto stamp, a.req<std::string>("stamp"));
        VORLO_ASSIGN_OR_RETURN(auto path, export_file(env, stamp));
        return Json(path);
    });
    registry.add("settings_export_open_dir", [env](const cmd::Args&) -> Result<Json> {
        VORLO_TRY(export_open_dir(env));
        return Json(nullptr);
    });
    registry.add("settings_import", [env](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto text, a.req<std::string>("json"));
        VORLO_ASSIGN_OR_RETURN(auto report, import_settings(env, text));
        return Json(report);
    });
}

}  // namespace vorlo::app::settings_transfer
