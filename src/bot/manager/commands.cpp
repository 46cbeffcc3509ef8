#include "bot/manager/commands.h"

#include <algorithm>
#include <cmath>

#include "exchange/market_data.h"
#include "exchange/orders.h"
#include "exchange/venue/unified_venues.h"
#include "platform/crypto.h"
#include "platform/text.h"

namespace vorlo::bot::commands {

namespace {

using model::PineAction;
using model::TradeMode;

Json status_json(const BotDeskStatus& s) {
    Json j;
    model::to_json(j, s);
    return j;
}

bool has_live_position(const std::vector<OpenPosition>& positions, BotKind kind) {
    return std::any_of(positions.begin(), positions.end(),
                       [&](const OpenPosition& p) { return p.bot_kind == kind && p.live; });
}

// The Pine part as it is saved: trimmed texts, the script's digest, clean
// symbol and trigger lists, the capital derived from the budget.
Status normalize_pine(const std::optional<BotConfig>& saved, TradeMode sent_mode, BotConfig& c) {
    if (!c.pine) return Err{"pineSettingsMissing"};
    auto& pine = *c.pine;
    pine.name = trim_ws_copy(pine.name);
    pine.script_hash = crypto::sha256_hex(pine.script);
    std::vector<std::string> symbols;
    for (const auto& s : pine.symbols) {
        std::string up = ascii_upper(trim_ws(s));
        if (up.empty() || std::find(symbols.begin(), symbols.end(), up) != symbols.end()) continue;
        symbols.push_back(std::move(up));
    }
    pine.symbols = std::move(symbols);
    std::erase_if(pine.triggers, [](const auto& e) {
        return e.second == PineAction::Ignore || trim_ws(e.first).empty();
    });
    auto trim_opt = [](std::optional<std::string>& v) {
        if (!v) return;
        v = trim_ws_copy(*v);
        if (v->empty()) v.reset();
    };
    trim_opt(pine.stop_input);
    trim_opt(pine.target_input);
    VORLO_TRY(pine.validate());
    if (c.max_positions == 0) return Err{"botMaxPositionsMin"};
    c.capital = std::floor(pine.budget_usdt / c.max_positions * 100) / 100;
    c.sizing = model::SizingMode::Fixed;
    c.symbols = pine.symbols;
    const bool live =
        (saved && saved->pine && saved->mode == TradeMode::Live) || sent_mode == TradeMode::Live;
    if (live && !pine.stop_pct) return Err{"pineLiveStopRequired"};
    if (!pine.stop_pct || !std::isfinite(*pine.stop_pct) || !(*pine.stop_pct > 0))
        return Err{"pineStopRequired"};
    return {};
}

// One entry at max size must fit the budget: its margin at the leverage the
// entries are placed with (the bot's, capped by the risk level's), rounded up
// to the cent as the page shows it. Refused below that with the rule's own
// code and the minimum.
Status check_budget_minimum(const BotConfig& c, uint8_t max_leverage) {
    const model::TvSettings* tv = c.kind == BotKind::TradingView && c.tv ? &*c.tv : nullptr;
    const model::PineSettings* pine = c.kind == BotKind::Pine && c.pine ? &*c.pine : nullptr;
    if (!tv && !pine) return {};
    const double budget = tv ? tv->budget_usdt : pine->budget_usdt;
    const double size = tv ? tv->max_size_usdt : pine->max_size_usdt;
    const uint8_t capped = max_leverage > 0 ? std::min(c.leverage, max_leverage) : c.leverage;
    const uint8_t lev = std::max<uint8_t>(capped, 1);
    const double min = std::ceil(size / lev * 100 - 1e-9) / 100;
    if (!(budget < min - 1e-9)) return {};
    return Err{err_code(tv ? "tvBudgetBelowEntryMargin" : "pineBudgetBelowEntryMargin",
                        fixed_text(min, 2))};
}

Json plain_json(BotConfig c) {
    c.live = false;
    c.mode = TradeMode::Paper;
    Json j;
    model::to_json(j, c);
    return j;
}

}  // namespace

bool script_terms_changed(const BotConfig& a, const BotConfig& b) {
    if (a.kind != BotKind::Pine && b.kind != BotKind::Pine) return false;
    if (a.pine.has_value() != b.pine.has_value()) return true;
    if (!a.pine) return false;
    const auto& x = *a.pine;
    const auto& y = *b.pine;
    return !(model::PineSettings::same_script_terms(x, y) && x.budget_usdt == y.budget_usdt &&
             x.max_size_usdt == y.max_size_usdt);
}

std::pair<TradeMode, bool> saved_mode(const std::optional<BotConfig>& saved, const BotConfig& c,
                                      bool imported, bool has_live_pos) {
    if (imported || !saved) return {has_live_pos ? TradeMode::Live : TradeMode::Paper, false};
    const auto& p = *saved;
    const bool tv_same =
        (!p.tv && !c.tv) || (p.tv && c.tv && p.tv->budget_usdt == c.tv->budget_usdt &&
                             p.tv->max_size_usdt == c.tv->max_size_usdt);
    const bool keep = p.live && p.capital == c.capital && p.leverage == c.leverage &&
                      p.max_positions == c.max_positions && p.exchange_id == c.exchange_id &&
                      tv_same && !script_terms_changed(p, c);
    return {p.mode, keep};
}

bool settings_changed(const BotConfig& c, const BotConfig& saved) {
    return plain_json(c) != plain_json(saved);
}

Status exchange_change_refusal(const std::optional<BotConfig>& saved, const BotConfig& c,
                               const std::vector<OpenPosition>& positions) {
    if (!saved || saved->exchange_id == c.exchange_id) return {};
    for (const auto& p : positions)
        if (p.bot_kind == c.kind && p.live)
            return Err{err_code("botHasLivePositions", p.exchange_id)};
    if (saved->live || saved->mode == TradeMode::Live)
        return Err{err_code("liveExchangeLocked", saved->exchange_id)};
    return {};
}

Status apply_config(BotManager& bots, BotConfig config, bool imported) {
    const BotKind kind = config.kind;
    if (kind.retired()) return Err{"signalsRetired"};
    const TradeMode sent_mode = config.mode;
    auto saved = bots.config_for(kind);
    VORLO_ASSIGN_OR_RETURN(config, bots.engine().normalize_config(saved, std::move(config)));
    if (kind == BotKind::Pine) {
        VORLO_TRY(normalize_pine(saved, sent_mode, config));
    } else {
        config.pine.reset();
    }
    VORLO_TRY(config.validate());
    if (config.max_positions > kMaxPositions)
        return Err{err_code("botMaxPositionsRange", "1\u2013" + std::to_string(kMaxPositions))};
    VORLO_TRY(check_budget_minimum(config, bots.risk().max_leverage()));
    VORLO_TRY(check_capital_cap(config, bots.risk().max_capital_quote()));
    const auto* venue = exchange::exchange_spec(config.exchange_id);
    if (!venue) return Err{err_code("exchangeUnknown", config.exchange_id)};
    if (!venue->futures) return Err{err_code("exchangeNoFutures", config.exchange_id)};

    saved = bots.config_for(kind);
    const auto positions = bots.positions_snapshot();
    VORLO_TRY(exchange_change_refusal(saved, config, positions));
    const bool live_pos = has_live_position(positions, kind);
    std::tie(config.mode, config.live) = saved_mode(saved, config, imported, live_pos);
    const bool disarm = saved && saved->live && !config.live;
    const bool changed = saved && settings_changed(config, *saved);
    VORLO_TRY(bots.store_config(config));
    if (imported) bots.set_pilot(kind, 0);
    if (disarm) {
        bots.disarm_and_stop(kind);
        bots.push_skip(kNoMarket, "liveDisarmedStopped", std::string(kind.text()));
    }
    if (changed) (void)bots.clear_settings_verdicts(kind);
    return {};
}

BotConfig default_config(BotKind kind, std::string exchange_id, double cap) {
    BotConfig c = BotConfig::new_default(kind, std::move(exchange_id));
    if (!std::isfinite(cap) || !(cap > 0)) {
        c.capital = 100;
    } else {
        c.capital = std::min(100.0, cap >= 1 ? std::floor(cap) : std::floor(cap * 100) / 100);
    }
    if (!std::isfinite(c.capital) || !(c.capital > 0)) {
        c.risk_per_trade_pct = 1;
    } else {
        const double r = std::ceil(0.506 / c.capital * 100 * 10 - 0.000000001) / 10;
        c.risk_per_trade_pct = std::clamp(r, 1.0, 5.0);
    }
    return c;
}

// --- Live arming --------------------------------------------------------------

Result<BotDeskStatus> bot_set_live(BotManager& bots, vault::VaultManager& vault, BotKind kind,
                                   bool enabled, std::string_view confirmation,
                                   std::optional<double> at_risk_usdt) {
    auto saved = bots.config_for(kind);
    if (!saved) return Err{"botSaveFirst"};
    const auto positions = bots.positions_snapshot();
    BotConfig config = *saved;
    if (!enabled) {
        // Off at once, whatever the disk says; a save the store refuses is
        // noted and written again.
        const bool has_live = has_live_position(positions, kind);
        bots.disarm_and_stop(kind);
        bots.set_pilot(kind, 0);
        config.live = false;
        config.mode = has_live ? TradeMode::Live : TradeMode::Paper;
        bots.keep_config(config);
        return bots.status();
    }
    if (kind.retired()) return Err{"signalsRetired"};
    const bool sandbox = exchange::sandbox_from_env();
    if (!exchange::has_order_path(config.exchange_id)) return Err{"liveFuturesBinanceOnly"};
    VORLO_TRY(exchange::live_venue_check_in(config.exchange_id, sandbox));
    if (trim_ws(confirmation) != kLiveWord) return Err{err_code("liveConfirmRequired", kLiveWord)};
    if (auto blocked = bots.trading_blocked()) return Err{*blocked};
    if (kind == BotKind::TradingView &&
        (!config.tv || !config.tv->passphrase_hash || config.tv->passphrase_hash->empty()))
        return Err{"tvLiveNeedsPassphrase"};
    if (kind == BotKind::Pine && (!config.pine || !config.pine->stop_pct))
        return Err{"pineLiveStopRequired"};
    for (const auto& p : positions)
        if (p.bot_kind == kind && !p.live) return Err{"liveHasPaperPositions"};
    {
        auto cred = vault.credential(config.exchange_id);
        if (!cred) return Err{"liveNeedsTradeKey"};
        if (cred->permission != vault::CredentialPermission::TradeOnly)
            return Err{"liveNeedsVerifiedKey"};
    }  // the key's secrets are wiped as it goes
    const LiveTerms terms = signal_terms(config, bots.risk().max_leverage());
    VORLO_TRY(confirmed(terms, at_risk_usdt));

    uint32_t pilot = kPilotCount;
    if (config.mode == TradeMode::Live)
        if (auto stored = bots.saved_pilot(kind)) pilot = std::min(*stored, kPilotCount);
    config.live = true;
    config.mode = TradeMode::Live;
    VORLO_TRY(bots.store_config(config, pilot));
    bots.set_armed_terms(kind, terms);
    return bots.status();
}

Result<LiveTerms> bot_live_terms(BotManager& bots, BotKind kind) {
    auto saved = bots.config_for(kind);
    if (!saved) return Err{"botSaveFirst"};
    return signal_terms(*saved, bots.risk().max_leverage());
}

BotDeskStatus bot_end_pilot(BotManager& bots, BotKind kind) {
    bots.set_pilot(kind, 0);
    bots.save_pilot_left(kind);
    return bots.status();
}

Json to_json(const LiveStopReport& r) {
    Json j = Json::object();
    j["signalStopped"] = r.signal_stopped;
    j["strategyStopped"] = r.strategy_stopped;
    return j;
}

LiveStopReport live_stop_all(BotManager& bots,
                             const std::function<uint32_t()>& stop_live_strategies) {
    LiveStopReport r;
    for (BotKind kind : BotKind::kAll) {
        auto c = bots.config_for(kind);
        if (!c || !(c->live || c->mode == TradeMode::Live)) continue;
        if (bots.disarm_and_stop(kind)) ++r.signal_stopped;
        bots.set_pilot(kind, 0);
    }
    if (stop_live_strategies) r.strategy_stopped = stop_live_strategies();
    return r;
}

// --- Run and close ---------------------------------------------------------------

std::vector<std::string> own_live_rows(const std::vector<OpenPosition>& positions, BotKind kind) {
    std::vector<std::string> out;
    for (const auto& p : positions)
        if (p.bot_kind == kind && p.live) out.push_back(p.signal_id);
    return out;
}

Result<BotDeskStatus> close_position_as(BotManager& bots, const std::string& signal_id,
                                        BotKind kind, const std::string& reason) {
    if (!bots.has_position(signal_id, kind)) return Err{"positionNotFound"};
    bots.engine().close_now(signal_id, reason, kind);
    if (bots.has_position(signal_id, kind)) return Err{"closeNotConfirmed"};
    return bots.status();
}

Result<BotDeskStatus> bot_close_live_and_paper(BotManager& bots, BotKind kind) {
    auto saved = bots.config_for(kind);
    if (!saved) return Err{"botSaveFirst"};
    bots.disarm_and_stop(kind);
    bots.set_pilot(kind, 0);
    for (const auto& id : own_live_rows(bots.positions_snapshot(), kind))
        bots.engine().close_now(id, "manual", kind);
    const size_t remaining = own_live_rows(bots.positions_snapshot(), kind).size();
    BotConfig config = *saved;
    config.live = false;
    config.mode = remaining > 0 ? TradeMode::Live : TradeMode::Paper;
    bots.keep_config(config);
    if (remaining > 0) return Err{err_code("closeNotConfirmed", std::to_string(remaining))};
    return bots.status();
}

BotDeskStatus bot_status(BotManager& bots) {
    auto s = bots.status();
    s.trading_blocked = bots.trading_blocked();
    return s;
}

// --- Registration --------------------------------------------------------------------

void register_bot_commands(cmd::Registry& r, BotCommandEnv env) {
    auto& bots = env.bots;
    auto& vault = env.vault;
    r.add("bot_configure", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto config, a.req<BotConfig>("config"));
        VORLO_TRY(apply_config(bots, std::move(config), false));
        return status_json(bots.status());
    });
    r.add("bot_default_config", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_ASSIGN_OR_RETURN(auto exchange_id, a.req<std::string>("exchangeId"));
        Json j;
        model::to_json(
            j, default_config(kind, std::move(exchange_id), bots.risk().max_capital_quote()));
        return j;
    });
    r.add("bot_set_live", [&bots, &vault](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_ASSIGN_OR_RETURN(auto enabled, a.req<bool>("enabled"));
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        VORLO_ASSIGN_OR_RETURN(auto at_risk, a.opt<double>("atRiskUsdt"));
        VORLO_ASSIGN_OR_RETURN(auto s,
                               bot_set_live(bots, vault, kind, enabled, confirmation, at_risk));
        return status_json(s);
    });
    r.add("bot_live_terms", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_ASSIGN_OR_RETURN(auto terms, bot_live_terms(bots, kind));
        Json j;
        to_json(j, terms);
        return j;
    });
    r.add("bot_end_pilot", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        return status_json(bot_end_pilot(bots, kind));
    });
    r.add("live_stop_all",
          [&bots, stop = env.stop_live_strategies](const cmd::Args&) -> Result<Json> {
              return to_json(live_stop_all(bots, stop));
          });
    r.add("bot_start", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_TRY(bots.start(kind));
        return status_json(bots.status());
    });
    r.add("bot_stop", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        bots.stop(kind);
        return status_json(bots.status());
    });
    r.add("bot_delete", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_TRY(bots.delete_bot(kind));
        return status_json(bots.status());
    });
    r.add("bot_status",
          [&bots](const cmd::Args&) -> Result<Json> { return status_json(bot_status(bots)); });
    r.add("bot_close_position", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto signal_id, a.req<std::string>("signalId"));
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_ASSIGN_OR_RETURN(auto s, close_position_as(bots, signal_id, kind, "manual"));
        return status_json(s);
    });
    r.add("bot_close_live_and_paper", [&bots](const cmd::Args& a) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto kind, a.req<BotKind>("kind"));
        VORLO_ASSIGN_OR_RETURN(auto s, bot_close_live_and_paper(bots, kind));
        return status_json(s);
    });
}

}  // namespace vorlo::bot::commands
