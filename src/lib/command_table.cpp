// The page's 173 commands: name, JSON argument keys in the order they are
// read, run mode, result form and implementing subsystem.
#include <algorithm>

#include "lib/commands.h"

namespace vorlo::cmd {

namespace {
constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

CommandSpec row(std::string_view name, Mode mode, std::vector<ArgSpec> args, std::string_view result, int by) {
    CommandSpec s{name, mode, {}, std::move(args), result, by};
    for (const auto& a : s.args) s.keys.push_back(a.key);
    return s;
}

std::vector<CommandSpec> build() {
    std::vector<CommandSpec> t;
    t.reserve(173);
    t.push_back(row("skips_export_csv", S, {}, "string", 2));
    t.push_back(row("trades_export_csv", S, {}, "string", 2));
    t.push_back(row("trades_list", S, {{"limit", "u32", true}}, "array of TradeRecord", 2));
    t.push_back(row("trades_stats", S, {{"live", "boolean", true}}, "PnlStats", 2));
    t.push_back(row("trades_stats_by_bot", S, {{"live", "boolean", true}}, "array of BotStats", 2));
    t.push_back(row("app_hide_to_tray", S, {}, "null", 3));
    t.push_back(row("app_quit", S, {}, "null", 3));
    t.push_back(row("app_tray_labels", S, {{"open", "string", false}, {"quit", "string", false}}, "null", 3));
    t.push_back(row("get_endpoints", S, {}, "Endpoints", 3));
    t.push_back(row("get_health_snapshot", A, {}, "HealthSnapshot", 28));
    t.push_back(row("vault_activity", S, {}, "array of VaultEvent", 4));
    t.push_back(row("vault_add_credential", A, {{"input", "AddCredentialInput", false}}, "array of CredentialMeta", 4));
    t.push_back(row("vault_change_password", S, {{"current", "string", false}, {"newPassword", "string", false}}, "VaultStatus", 4));
    t.push_back(row("vault_create", S, {{"password", "string", false}}, "VaultStatus", 4));
    t.push_back(row("vault_ed25519_discard", S, {}, "null", 4));
    t.push_back(row("vault_ed25519_generate", S, {}, "string", 4));
    t.push_back(row("vault_ed25519_pending", S, {}, "string or null", 4));
    t.push_back(row("vault_list_credentials", S, {}, "array of CredentialMeta", 4));
    t.push_back(row("vault_lock", S, {}, "VaultStatus", 4));
    t.push_back(row("vault_recheck_credential", A, {{"exchangeId", "string", false}, {"label", "string", false}}, "array of CredentialMeta", 4));
    t.push_back(row("vault_remove_credential", S, {{"exchangeId", "string", false}, {"label", "string", false}}, "array of CredentialMeta", 4));
    t.push_back(row("vault_rename_credential", S, {{"exchangeId", "string", false}, {"label", "string", false}, {"newLabel", "string", false}}, "array of CredentialMeta", 4));
    t.push_back(row("vault_replace_credential", A, {{"input", "AddCredentialInput", false}}, "array of CredentialMeta", 4));
    t.push_back(row("vault_reset", S, {{"confirmation", "string", false}}, "VaultStatus", 4));
    t.push_back(row("vault_reveal_credential", S, {{"exchangeId", "string", false}, {"label", "string", false}, {"password", "string", false}}, "RevealedCredential", 4));
    t.push_back(row("vault_set_idle_minutes", S, {{"minutes", "u64", false}}, "VaultStatus", 4));
    t.push_back(row("vault_status", S, {}, "VaultStatus", 4));
    t.push_back(row("vault_touch", S, {}, "VaultStatus", 4));
    t.push_back(row("vault_unlock", S, {{"password", "string", false}}, "VaultStatus", 4));
    t.push_back(row("exchange_account", A, {{"exchangeId", "string", false}}, "FuturesAccount", 6));
    t.push_back(row("exchange_close_all", A, {{"exchangeId", "string", false}, {"confirmation", "string", false}}, "exchange::close::CloseAllReport", 6));
    t.push_back(row("exchange_close_position", A, {{"exchangeId", "string", false}, {"symbol", "string", false}, {"confirmation", "string", false}}, "null", 6));
    t.push_back(row("exchange_list", S, {}, "array of ExchangeInfo", 6));
    t.push_back(row("exchange_open_orders", A, {{"exchangeId", "string", false}}, "array of OpenOrderView", 6));
    t.push_back(row("exchange_status", A, {{"exchangeId", "string", false}, {"symbol", "string", false}}, "ExchangeStatus", 6));
    t.push_back(row("exchange_symbols", A, {{"exchangeId", "string", false}, {"futures", "boolean", false}}, "array of string", 6));
    t.push_back(row("foreign_fill_ack", S, {}, "ForeignFillView", 6));
    t.push_back(row("foreign_fill_set_enabled", S, {{"on", "boolean", false}}, "ForeignFillView", 6));
    t.push_back(row("foreign_fill_status", S, {}, "ForeignFillView", 6));
    t.push_back(row("bot_close_live_and_paper", A, {{"kind", "BotKind", false}}, "BotDeskStatus", 7));
    t.push_back(row("bot_close_position", A, {{"signalId", "string", false}, {"kind", "BotKind", false}}, "BotDeskStatus", 7));
    t.push_back(row("bot_configure", S, {{"config", "BotConfig", false}}, "BotDeskStatus", 7));
    t.push_back(row("bot_default_config", S, {{"kind", "BotKind", false}, {"exchangeId", "string", false}}, "BotConfig", 7));
    t.push_back(row("bot_delete", S, {{"kind", "BotKind", false}}, "BotDeskStatus", 7));
    t.push_back(row("bot_end_pilot", S, {{"kind", "BotKind", false}}, "BotDeskStatus", 7));
    t.push_back(row("bot_live_terms", S, {{"kind", "BotKind", false}}, "LiveTerms", 7));
    t.push_back(row("bot_set_live", S, {{"kind", "BotKind", false}, {"enabled", "boolean", false}, {"confirmation", "string", false}, {"atRiskUsdt", "number", true}}, "BotDeskStatus", 7));
    t.push_back(row("bot_start", S, {{"kind", "BotKind", false}}, "BotDeskStatus", 7));
    t.push_back(row("bot_status", S, {}, "BotDeskStatus", 7));
    t.push_back(row("bot_stop", S, {{"kind", "BotKind", false}}, "BotDeskStatus", 7));
    t.push_back(row("live_stop_all", A, {}, "LiveStopReport", 7));
    t.push_back(row("bot_open_trade", A, {{"request", "TradeRequest", false}}, "OpenPosition", 9));
    t.push_back(row("bot_preview_trade", A, {{"request", "TradeRequest", false}}, "TradePreview", 9));
    t.push_back(row("membership_login", A, {{"email", "string", false}, {"password", "string", false}}, "MembershipView", 11));
    t.push_back(row("membership_logout", S, {}, "MembershipView", 11));
    t.push_back(row("membership_refresh", A, {}, "MembershipView", 11));
    t.push_back(row("membership_restore", A, {}, "MembershipView", 11));
    t.push_back(row("membership_status", S, {}, "MembershipView", 11));
    t.push_back(row("before_you_trade", A, {{"refresh", "boolean", true}, {"lang", "string", true}}, "BeforeYouTradeView", 12));
    t.push_back(row("byt_open_link", S, {{"url", "string", false}, {"lang", "string", true}}, "null", 12));
    t.push_back(row("market_trend", A, {}, "MarketTrend", 12));
    t.push_back(row("presets_live", A, {}, "PresetsLive", 12));
    t.push_back(row("risk_get", S, {}, "RiskState", 13));
    t.push_back(row("risk_set_balance", S, {{"balance", "number", false}}, "RiskState", 13));
    t.push_back(row("risk_set_close_on_stop", S, {{"close", "boolean", false}}, "RiskState", 13));
    t.push_back(row("risk_set_daily_loss", S, {{"pct", "number", true}}, "RiskState", 13));
    t.push_back(row("risk_set_level", S, {{"level", "RiskLevel", false}}, "RiskState", 13));
    t.push_back(row("risk_set_view_thresholds", S, {{"thresholds", "ViewThresholds", false}}, "RiskState", 13));
    t.push_back(row("riskview_get", A, {{"refresh", "boolean", true}}, "RiskViewSnapshot", 13));
    t.push_back(row("riskview_replay", A, {}, "ReplayReport", 13));
    t.push_back(row("riskview_whatif", A, {{"candidate", "Candidate", false}}, "WhatIf", 13));
    t.push_back(row("strategy_apply_stop", A, {{"id", "string", false}}, "ApplyStopView", 16));
    t.push_back(row("strategy_archive", A, {{"id", "string", false}}, "null", 16));
    t.push_back(row("strategy_budget_floor", A, {{"config", "StrategyConfig", false}}, "BudgetFloor", 16));
    t.push_back(row("strategy_close", A, {{"id", "string", false}, {"mode", "string", false}}, "StrategyBotView", 16));
    t.push_back(row("strategy_close_all", A, {{"reason", "string", true}}, "bot::strategy::commands::CloseAllReport", 16));
    t.push_back(row("strategy_create", A, {{"config", "StrategyConfig", false}}, "StrategyBotView", 16));
    t.push_back(row("strategy_cycles", S, {{"id", "string", false}, {"limit", "u32", true}}, "array of CycleRow", 16));
    t.push_back(row("strategy_default", S, {{"kind", "StrategyKind", false}, {"exchangeId", "string", false}, {"symbol", "string", false}}, "StrategyConfig", 16));
    t.push_back(row("strategy_detail", S, {{"id", "string", false}}, "StrategyDetail", 16));
    t.push_back(row("strategy_equity", S, {{"id", "string", false}, {"fromMs", "u64", true}}, "array of EquityRow", 16));
    t.push_back(row("strategy_export_csv", S, {}, "ExportPaths", 16));
    t.push_back(row("strategy_fills", S, {{"id", "string", false}, {"limit", "u32", true}}, "array of FillRow", 16));
    t.push_back(row("strategy_list", S, {}, "array of StrategyBotView", 16));
    t.push_back(row("strategy_notes", S, {}, "array of StrategyNote", 16));
    t.push_back(row("strategy_orders", S, {{"id", "string", false}}, "array of OrderRow", 16));
    t.push_back(row("strategy_pnl", S, {{"limit", "u32", true}}, "StrategyPnl", 16));
    t.push_back(row("strategy_preview", A, {{"config", "StrategyConfig", false}, {"lastPrice", "number", true}, {"botId", "string", true}}, "PreviewDto", 16));
    t.push_back(row("strategy_risk_get", S, {}, "StrategyRiskView", 16));
    t.push_back(row("strategy_risk_set", A, {{"portfolioDdPct", "number", true}, {"budgetCapPct", "number", true}, {"rearm", "boolean", true}}, "StrategyRiskView", 16));
    t.push_back(row("strategy_start", A, {{"id", "string", false}}, "StrategyBotView", 16));
    t.push_back(row("strategy_stats", S, {{"scope", "string", false}, {"id", "string", true}}, "StrategyStats", 16));
    t.push_back(row("strategy_stop", A, {{"id", "string", false}}, "StrategyBotView", 16));
    t.push_back(row("strategy_tails", S, {}, "array of BotTailView", 16));
    t.push_back(row("strategy_update", A, {{"id", "string", false}, {"config", "StrategyConfig", false}}, "StrategyBotView", 16));
    t.push_back(row("strategy_validate", S, {{"config", "StrategyConfig", false}}, "ValidationReport", 16));
    t.push_back(row("backtest_budget_floor", A, {{"config", "StrategyConfig", false}, {"symbol", "string", false}, {"market", "MarketKind", false}, {"startMs", "u64", false}, {"endMs", "u64", false}}, "BudgetFloor", 18));
    t.push_back(row("backtest_delete", S, {{"id", "string", false}}, "null", 18));
    t.push_back(row("backtest_delete_all", S, {}, "integer", 18));
    t.push_back(row("backtest_get", S, {{"id", "string", false}}, "BacktestRun", 18));
    t.push_back(row("backtest_list", S, {}, "array of BacktestRunSummary", 18));
    t.push_back(row("backtest_multi_start", A, {{"config", "StrategyConfig", false}, {"symbol", "string", false}, {"market", "MarketKind", false}, {"interval", "string", false}, {"startMs", "u64", false}, {"endMs", "u64", false}, {"starts", "u32", true}, {"runToken", "string", true}}, "MultiStartDto", 18));
    t.push_back(row("backtest_run", A, {{"config", "StrategyConfig", false}, {"symbol", "string", false}, {"market", "MarketKind", false}, {"interval", "string", false}, {"startMs", "u64", false}, {"endMs", "u64", false}, {"runToken", "string", true}, {"holdoutPct", "number", true}}, "BacktestRun", 18));
    t.push_back(row("crash_replay", A, {{"config", "StrategyConfig", false}}, "CrashReplayDto", 18));
    t.push_back(row("grid_suggest", A, {{"config", "StrategyConfig", false}}, "GridSuggestDto", 18));
    t.push_back(row("strategy_presets", S, {}, "array of PresetView", 18));
    t.push_back(row("strategy_arm_live", A, {{"id", "string", false}, {"confirmation", "string", false}, {"atRiskUsdt", "number", true}}, "array of LiveView", 19));
    t.push_back(row("strategy_create_live", A, {{"config", "StrategyConfig", false}, {"confirmation", "string", false}, {"venue", "string", true}, {"atRiskUsdt", "number", true}}, "StrategyBotView", 19));
    t.push_back(row("strategy_end_pilot", S, {{"id", "string", false}}, "array of LiveView", 19));
    t.push_back(row("strategy_live_report", S, {{"id", "string", false}}, "DiffReport", 19));
    t.push_back(row("strategy_live_status", S, {}, "array of LiveView", 19));
    t.push_back(row("strategy_live_terms", S, {{"config", "StrategyConfig", false}, {"venue", "string", true}}, "LiveTerms", 19));
    t.push_back(row("strategy_set_live", A, {{"id", "string", false}, {"enabled", "boolean", false}, {"confirmation", "string", false}, {"venue", "string", true}, {"atRiskUsdt", "number", true}}, "array of LiveView", 19));
    t.push_back(row("pine_compile", A, {{"source", "string", false}}, "CompileInfo", 22));
    t.push_back(row("pine_default_config", S, {}, "BotConfig", 22));
    t.push_back(row("pine_get_config", S, {}, "BotConfig or null", 22));
    t.push_back(row("pine_results", A, {{"limit", "u32", true}}, "array of PineResult", 22));
    t.push_back(row("pine_save_config", S, {{"config", "BotConfig", false}}, "BotConfig", 22));
    t.push_back(row("pine_start", A, {}, "PineStatus", 22));
    t.push_back(row("pine_status", A, {}, "PineStatus", 22));
    t.push_back(row("pine_stop", A, {}, "PineStatus", 22));
    t.push_back(row("tv_create_url", A, {}, "CreatedUrl", 23));
    t.push_back(row("tv_results", S, {}, "array of AlertResult", 23));
    t.push_back(row("tv_revoke", A, {}, "TvStatus", 23));
    t.push_back(row("tv_send_test", A, {}, "TvStatus", 23));
    t.push_back(row("tv_set_notice", A, {{"notifyOffline", "boolean", true}, {"offlineAfterS", "u32", true}}, "TvStatus", 23));
    t.push_back(row("tv_set_prefs", A, {{"prefs", "tvlink::Prefs", false}}, "TvStatus", 23));
    t.push_back(row("tv_status", A, {}, "TvStatus", 23));
    t.push_back(row("tv_symbol_minimum", A, {{"symbol", "string", false}}, "SymbolMinimum", 23));
    t.push_back(row("telegram_link_code", S, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_official_link", A, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_official_open", S, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_official_unlink", A, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_remove", S, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_set_mode", A, {{"mode", "telegram::Mode", false}}, "TelegramStatus", 24));
    t.push_back(row("telegram_set_prefs", S, {{"prefs", "telegram::Prefs", false}}, "TelegramStatus", 24));
    t.push_back(row("telegram_set_token", A, {{"token", "string", false}}, "TelegramStatus", 24));
    t.push_back(row("telegram_start_over", S, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_status", A, {}, "TelegramStatus", 24));
    t.push_back(row("telegram_test", A, {}, "TelegramStatus", 24));
    t.push_back(row("link_begin_pairing", S, {}, "PairingView", 25));
    t.push_back(row("link_cancel_pairing", A, {}, "null", 25));
    t.push_back(row("link_pairing_status", S, {}, "PairingView or null", 25));
    t.push_back(row("link_relay_health", A, {}, "boolean", 25));
    t.push_back(row("link_state", A, {}, "LinkStateView", 25));
    t.push_back(row("assistant_clear_conversation", S, {}, "AssistantStatus", 26));
    t.push_back(row("assistant_models", A, {{"refresh", "boolean", true}}, "array of ModelInfo", 26));
    t.push_back(row("assistant_open_keys_page", S, {}, "null", 26));
    t.push_back(row("assistant_remove_key", S, {}, "AssistantStatus", 26));
    t.push_back(row("assistant_reset_prompt", S, {}, "AssistantStatus", 26));
    t.push_back(row("assistant_restore_prompt", S, {{"savedAtMs", "u64", false}}, "AssistantStatus", 26));
    t.push_back(row("assistant_save_prompt", S, {{"text", "string", false}}, "AssistantStatus", 26));
    t.push_back(row("assistant_send", A, {{"text", "string", false}}, "AssistantStatus", 26));
    t.push_back(row("assistant_set_key", S, {{"key", "string", false}}, "AssistantStatus", 26));
    t.push_back(row("assistant_set_model", S, {{"model", "string", false}}, "AssistantStatus", 26));
    t.push_back(row("assistant_status", S, {}, "AssistantStatus", 26));
    t.push_back(row("app_check_update", A, {}, "UpdateCheck", 28));
    t.push_back(row("app_info", S, {}, "AppInfo", 28));
    t.push_back(row("app_install_update", A, {{"confirmation", "string", false}}, "null", 28));
    t.push_back(row("app_version", S, {}, "string", 28));
    t.push_back(row("backup_list", S, {}, "array of BackupEntry", 28));
    t.push_back(row("backup_now", S, {}, "BackupEntry", 28));
    t.push_back(row("backup_open_dir", S, {}, "null", 28));
    t.push_back(row("cockpit_exchange", A, {{"exchangeId", "string", false}}, "PingResult", 28));
    t.push_back(row("cockpit_server", A, {}, "PingResult", 28));
    t.push_back(row("live_preflight", A, {{"venue", "string", true}}, "Preflight", 28));
    t.push_back(row("open_data_dir", S, {}, "null", 28));
    t.push_back(row("open_help_link", S, {{"link", "HelpLink", false}}, "null", 28));
    t.push_back(row("settings_export_file", S, {{"stamp", "string", false}}, "string", 28));
    t.push_back(row("settings_export_open_dir", S, {}, "null", 28));
    t.push_back(row("settings_import", A, {{"json", "string", false}}, "ImportReport", 28));
    t.push_back(row("terms_accept", S, {}, "TermsStatus", 28));
    t.push_back(row("terms_status", S, {}, "TermsStatus", 28));
    return t;
}
}  // namespace

const std::vector<CommandSpec>& command_table() {
    static const std::vector<CommandSpec> table = build();
    return table;
}

const CommandSpec* find_spec(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    const auto& t = command_table();
    auto it = std::find_if(t.begin(), t.end(), [&](const CommandSpec& s) { return s.name == name; });
    return it == t.end() ? nullptr : &*it;
}

}  // namespace vorlo::cmd
