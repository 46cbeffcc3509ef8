// The records description (command_records.json) against the back end: each
// record's writer writes every described member, with its type, in its order
// and nothing else; each reader reads every member, refuses a missing
// required one and takes each default; enumerations read exactly their texts.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/before_you_trade.h"
#include "app/endpoints.h"
#include "app/env.h"
#include "app/market_trend.h"
#include "app/presets_live.h"
#include "app/services/about.h"
#include "app/services/backup.h"
#include "app/services/cockpit.h"
#include "app/services/health.h"
#include "app/services/preflight.h"
#include "app/services/terms.h"
#include "app/settings_transfer/commands.h"
#include "app/update/update.h"
#include "assistant/manager.h"
#include "assistant/records.h"
#include "assistant/settings.h"
#include "bot/engine/user_trade.h"
#include "bot/manager/commands.h"
#include "bot/manager/live_terms.h"
#include "bot/model/bot_config.h"
#include "bot/model/enums.h"
#include "bot/model/open_position.h"
#include "bot/model/status.h"
#include "bot/pinebot/types.h"
#include "bot/strategy/backtest/result.h"
#include "bot/strategy/backtest_commands.h"
#include "bot/strategy/driver.h"
#include "bot/strategy/manager/budget.h"
#include "bot/strategy/manager/commands.h"
#include "bot/strategy/manager/presets.h"
#include "bot/strategy/manager/preview.h"
#include "bot/strategy/manager/views.h"
#include "bot/strategy/model/config.h"
#include "bot/strategy/model/enums.h"
#include "bot/strategy/model/notes.h"
#include "bot/strategy/presets.h"
#include "bot/strategy/robust.h"
#include "bot/strategy/stats.h"
#include "bot/strategy/store/backtest.h"
#include "bot/strategy/store/strategy_history.h"
#include "bot/strategy/store/strategy_pnl.h"
#include "bot/strategy_live/report.h"
#include "bot/strategy_live/views.h"
#include "exchange/account.h"
#include "exchange/foreign_fill_watch.h"
#include "exchange/model.h"
#include "exchange/open_orders.h"
#include "exchange/venue/caps.h"
#include "fakes/fake_shell.h"
#include "fakes/offline_transport.h"
#include "fakes/temp_dir.h"
#include "lib/app_state.h"
#include "lib/command_table.h"
#include "link/commands.h"
#include "link/session.h"
#include "membership/model.h"
#include "pine/host.h"
#include "platform/keychain.h"
#include "platform/runtime.h"
#include "records/description.h"
#include "records/typed.h"
#include "risk/model.h"
#include "riskview/manager.h"
#include "riskview/replay.h"
#include "riskview/whatif.h"
#include "store/trades.h"
#include "telegram/manager.h"
#include "telegram/settings.h"
#include "tvlink/api.h"
#include "tvlink/commands.h"
#include "tvlink/state.h"
#include "vault/activity.h"
#include "vault/commands.h"
#include "vault/model.h"

namespace vorlo::records {

#define VORLO_ENUM_COUNT(E, n)                 \
    template <>                                \
    struct EnumCount<E> {                      \
        static constexpr unsigned value = (n); \
    }
VORLO_ENUM_COUNT(bot::strategy::model::StrategyKind, 2);
VORLO_ENUM_COUNT(bot::strategy::model::Side, 3);
VORLO_ENUM_COUNT(bot::strategy::model::MarketKind, 2);
VORLO_ENUM_COUNT(bot::strategy::model::CrossDir, 2);
VORLO_ENUM_COUNT(bot::strategy::model::Spacing, 2);
VORLO_ENUM_COUNT(bot::strategy::model::BotRunState, 5);
VORLO_ENUM_COUNT(bot::strategy::model::ExitReason, 15);
VORLO_ENUM_COUNT(bot::strategy::model::OrderSide, 2);
VORLO_ENUM_COUNT(bot::strategy::model::OrderType, 3);
VORLO_ENUM_COUNT(bot::model::TradeMode, 2);
VORLO_ENUM_COUNT(bot::model::SizingMode, 2);
VORLO_ENUM_COUNT(bot::model::PineTimeframe, 4);
VORLO_ENUM_COUNT(bot::model::PineAction, 4);
VORLO_ENUM_COUNT(bot::model::TakeProfitTarget::Kind, 4);
VORLO_ENUM_COUNT(bot::strategy::model::OrderRole::Kind, 7);
VORLO_ENUM_COUNT(bot::strategy::model::StartCondition::Type, 2);
VORLO_ENUM_COUNT(bot::strategy::model::GridRange::Type, 2);
VORLO_ENUM_COUNT(link::LinkState::Kind, 5);
VORLO_ENUM_COUNT(signal::Direction, 2);
VORLO_ENUM_COUNT(risk::model::RiskLevel, 5);
VORLO_ENUM_COUNT(telegram::Mode, 2);
VORLO_ENUM_COUNT(vault::KeyType, 2);
VORLO_ENUM_COUNT(vault::CredentialPermission, 3);
VORLO_ENUM_COUNT(vault::AgeSource, 2);
VORLO_ENUM_COUNT(vault::VaultState, 3);
VORLO_ENUM_COUNT(vault::VaultAction, 9);
VORLO_ENUM_COUNT(app::health::HealthLevel, 4);
VORLO_ENUM_COUNT(app::health::VaultState, 3);
VORLO_ENUM_COUNT(exchange::OrderRole, 3);
VORLO_ENUM_COUNT(riskview::exposure::Source, 4);
VORLO_ENUM_COUNT(riskview::exposure::Dir, 3);
VORLO_ENUM_COUNT(riskview::stress::CheckKey, 3);
VORLO_ENUM_COUNT(riskview::stress::Level, 4);
VORLO_ENUM_COUNT(pine::TriggerKind, 2);
VORLO_ENUM_COUNT(exchange::caps::IsolatedMode, 4);
VORLO_ENUM_COUNT(exchange::caps::StopMove, 3);
VORLO_ENUM_COUNT(exchange::caps::StopStyle, 2);
VORLO_ENUM_COUNT(exchange::caps::KeyFields, 2);
VORLO_ENUM_COUNT(exchange::caps::LiveStatus, 3);
#undef VORLO_ENUM_COUNT

template <>
struct Fill<bot::model::BotKind> {
    static constexpr bool custom = true;
    static constexpr bool built = true;
    static void apply(bot::model::BotKind& x, Filler& f) {
        x = bot::model::BotKind::kAll[f.pick % bot::model::BotKind::kCount];
    }
};

template <>
struct Fill<bot::strategy::model::OrderState> {
    static constexpr bool custom = true;
    static constexpr bool built = true;
    static void apply(bot::strategy::model::OrderState& x, Filler& f) {
        x = static_cast<bot::strategy::model::OrderState::Value>(f.pick % 8);
    }
};

template <>
struct Fill<bot::strategy::model::StrategyParams> {
    static constexpr bool custom = true;
    static constexpr bool built = true;
    static void apply(bot::strategy::model::StrategyParams& x, Filler& f) { fill(x.v, f); }
};

// Filled member by member, but not a written record when default-built.
template <class T>
struct NotBuilt {
    static constexpr bool custom = true;
    static constexpr bool built = false;
    static void apply(T& x, Filler& f) {
        boost::pfr::for_each_field(x, [&f](auto& m) { fill(m, f); });
    }
};
template <>
struct Fill<bot::strategy::commands::PresetView> : NotBuilt<bot::strategy::commands::PresetView> {};
template <>
struct Fill<bot::strategy::commands::StrategyDetail>
    : NotBuilt<bot::strategy::commands::StrategyDetail> {};

// Records that carry a nested record as JSON text get that record's fill.
template <>
struct Fill<app::before_you_trade::View> {
    static constexpr bool custom = true;
    static constexpr bool built = true;
    static void apply(app::before_you_trade::View& x, Filler& f) {
        x.payload = Json::object();
        x.payload["note"] = "s" + std::to_string(f.take());
        fill(x.fetched_at_ms, f);
        fill(x.stale, f);
        fill(x.error, f);
    }
};

template <>
struct Fill<bot::strategy::commands::PresetSource> {
    static constexpr bool custom = true;
    static constexpr bool built = false;
    static void apply(bot::strategy::commands::PresetSource& x, Filler& f) {
        fill(x.id, f);
        fill(x.verdict, f);
        fill(x.fail_reasons, f);
        fill(x.situation, f);
        fill(x.note, f);
        fill(x.config, f);
        fill(x.capital_model, f);
        x.universe = write(filled<bot::strategy::presets::Universe>(f.pick));
        x.history = write(filled<bot::strategy::presets::HistoricalSimulation>(f.pick));
    }
};

template <>
struct Fill<store::backtest::BacktestRun> {
    static constexpr bool custom = true;
    static constexpr bool built = false;
    static void apply(store::backtest::BacktestRun& x, Filler& f) {
        fill(x.id, f);
        fill(x.created_at, f);
        fill(x.config, f);
        fill(x.symbol, f);
        fill(x.market, f);
        fill(x.interval, f);
        fill(x.start_ms, f);
        fill(x.end_ms, f);
        fill(x.data, f);
        x.result = write(filled<bot::strategy::backtest::BacktestResult>(f.pick));
        if (f.pick % 2 == 0) x.holdout = write(filled<bot::strategy::robust::Holdout>(f.pick));
    }
};

template <>
struct Fill<exchange::ExchangeInfo> {
    static constexpr bool custom = true;
    static constexpr bool built = false;
    static void apply(exchange::ExchangeInfo& x, Filler& f) {
        fill(x.id, f);
        fill(x.name, f);
        fill(x.supportsFutures, f);
        fill(x.supportsSpot, f);
        x.venue = write(filled<exchange::caps::VenueView>(f.pick));
    }
};

// Records that hold an enumeration's text in a plain string: filled member
// by member, then that member set to one of the described texts.
std::string text_of(std::string_view enumeration, const Filler& f) {
    const auto* texts = description().enumeration(enumeration);
    return texts ? (*texts)[f.pick % texts->size()] : std::string();
}

#define VORLO_FILL_THEN(T, BUILT, ...)                                    \
    template <>                                                           \
    struct Fill<T> {                                                      \
        static constexpr bool custom = true;                              \
        static constexpr bool built = BUILT;                              \
        static void apply(T& x, Filler& f) {                              \
            boost::pfr::for_each_field(x, [&f](auto& m) { fill(m, f); }); \
            __VA_ARGS__;                                                  \
        }                                                                 \
    }
VORLO_FILL_THEN(bot::strategy::StrategyBotView, false, x.run_state = text_of("BotRunState", f));
VORLO_FILL_THEN(bot::model::BotDeskStatus, true, x.btc_regime = text_of("BtcRegime", f));
VORLO_FILL_THEN(app::preflight::Check, false, x.verdict = text_of("PreflightVerdict", f));
VORLO_FILL_THEN(app::preflight::Preflight, false, x.overall = text_of("PreflightVerdict", f));
VORLO_FILL_THEN(riskview::replay::ReplayWindow, false, x.status = text_of("ReplayStatus", f));
VORLO_FILL_THEN(tvlink::commands::TvStatus, true, x.transport = text_of("TvTransport", f));
VORLO_FILL_THEN(tvlink::AlertResult, true, x.mode = text_of("TradeMode", f));
VORLO_FILL_THEN(assistant::ChatEntry, false, x.role = text_of("ChatRole", f));
VORLO_FILL_THEN(assistant::BotDraft, false, x.bot_type = text_of("StrategyKind", f));
VORLO_FILL_THEN(bot::strategy::driver::Waiting, false, x.reason = text_of("WaitingReason", f));
VORLO_FILL_THEN(bot::strategy::commands::BudgetFloor, false,
                x.symbol_rules = text_of("SymbolRules", f));
VORLO_FILL_THEN(bot::strategy::validate::DcaPreview, false,
                x.worst_loss_basis = text_of("WorstLossBasis", f));
VORLO_FILL_THEN(tvlink::commands::SymbolMinimum, false,
                x.status = text_of("SymbolMinimumStatus", f));
#undef VORLO_FILL_THEN

namespace {

namespace st = bot::strategy;

Case telegram_status_case();

std::vector<Case> cases() {
    return {
        typed<store::TradeRecord>("TradeRecord"),
        typed<store::PnlStats>("PnlStats"),
        typed<store::BotStats>("BotStats"),
        typed<app::endpoints::Endpoints>("Endpoints"),
        typed<app::health::HealthSnapshot>("HealthSnapshot"),
        typed<vault::VaultEvent>("VaultEvent"),
        typed<vault::AddCredentialInput>("AddCredentialInput"),
        typed<vault::CredentialMeta>("CredentialMeta"),
        typed<vault::VaultStatus>("VaultStatus"),
        typed<vault::RevealedCredential>("RevealedCredential"),
        typed<exchange::FuturesAccount>("FuturesAccount"),
        typed<exchange::ExchangeInfo>("ExchangeInfo"),
        typed<exchange::OpenOrderView>("OpenOrderView"),
        typed<exchange::ExchangeStatus>("ExchangeStatus"),
        typed<exchange::ForeignFillView>("ForeignFillView"),
        typed<bot::model::BotKind>("BotKind"),
        typed<bot::model::BotDeskStatus>("BotDeskStatus"),
        typed<bot::model::BotConfig>("BotConfig"),
        typed<bot::LiveTerms>("LiveTerms"),
        typed<bot::commands::LiveStopReport>("LiveStopReport"),
        typed<bot::engine::TradeRequest>("TradeRequest"),
        typed<bot::model::OpenPosition>("OpenPosition"),
        typed<bot::engine::TradePreview>("TradePreview"),
        typed<membership::model::MembershipView>("MembershipView"),
        typed<app::before_you_trade::View>("BeforeYouTradeView"),
        typed<app::market_trend::MarketTrend>("MarketTrend"),
        typed<app::presets_live::PresetsLive>("PresetsLive"),
        typed<risk::model::RiskState>("RiskState"),
        typed<risk::model::RiskLevel>("RiskLevel"),
        typed<risk::model::ViewThresholds>("ViewThresholds"),
        typed<riskview::RiskViewSnapshot>("RiskViewSnapshot"),
        typed<riskview::replay::ReplayReport>("ReplayReport"),
        typed<riskview::whatif::Candidate>("Candidate"),
        typed<riskview::whatif::WhatIf>("WhatIf"),
        typed<st::commands::ApplyStopView>("ApplyStopView"),
        typed<st::model::StrategyConfig>("StrategyConfig"),
        typed<st::commands::BudgetFloor>("BudgetFloor"),
        typed<st::StrategyBotView>("StrategyBotView"),
        typed<st::commands::CloseAllReport>("bot::strategy::commands::CloseAllReport"),
        typed<store::strategy::CycleRow>("CycleRow"),
        typed<st::model::StrategyKind>("StrategyKind"),
        typed<st::commands::StrategyDetail>("StrategyDetail"),
        typed<store::strategy::EquityRow>("EquityRow"),
        typed<st::commands::ExportPaths>("ExportPaths"),
        typed<store::strategy::FillRow>("FillRow"),
        typed<st::model::StrategyNote>("StrategyNote"),
        typed<store::strategy::OrderRow>("OrderRow"),
        typed<store::strategy::StrategyPnl>("StrategyPnl"),
        typed<st::validate::PreviewDto>("PreviewDto"),
        typed<st::commands::StrategyRiskView>("StrategyRiskView"),
        typed<st::stats::StrategyStats>("StrategyStats"),
        typed<st::commands::BotTailView>("BotTailView"),
        typed<st::commands::ValidationReport>("ValidationReport"),
        typed<st::model::MarketKind>("MarketKind"),
        typed<store::backtest::BacktestRun>("BacktestRun"),
        typed<store::backtest::BacktestRunSummary>("BacktestRunSummary"),
        typed<st::backtests::MultiStartDto>("MultiStartDto"),
        typed<st::backtests::CrashReplayDto>("CrashReplayDto"),
        typed<st::backtests::GridSuggestDto>("GridSuggestDto"),
        typed<st::commands::PresetView>("PresetView"),
        typed<bot::strategy_live::LiveView>("LiveView"),
        typed<bot::strategy_live::DiffReport>("DiffReport"),
        typed<pine::CompileInfo>("CompileInfo"),
        typed<bot::pinebot::PineResult>("PineResult"),
        typed<bot::pinebot::PineStatus>("PineStatus"),
        typed<tvlink::api::CreatedUrl>("CreatedUrl"),
        typed<tvlink::AlertResult>("AlertResult"),
        typed<tvlink::commands::TvStatus>("TvStatus"),
        typed<tvlink::Prefs>("tvlink::Prefs"),
        typed<tvlink::commands::SymbolMinimum>("SymbolMinimum"),
        typed<telegram::Mode>("telegram::Mode"),
        typed<telegram::Prefs>("telegram::Prefs"),
        typed<link::PairingView>("PairingView"),
        typed<link::LinkState>("LinkStateView"),
        typed<assistant::ModelInfo>("ModelInfo"),
        typed<app::update::UpdateCheck>("UpdateCheck"),
        typed<app::about::AppInfo>("AppInfo"),
        typed<app::backup::BackupEntry>("BackupEntry"),
        typed<app::cockpit::PingResult>("PingResult"),
        typed<app::preflight::Preflight>("Preflight"),
        typed<app::about::HelpLink>("HelpLink"),
        typed<app::settings_transfer::ImportReport>("ImportReport"),
        typed<app::terms::TermsStatus>("TermsStatus"),
        telegram_status_case(),
        typed<st::model::DcaParams>("DcaParams"),
        typed<st::model::GridParams>("GridParams"),
        typed<st::model::GridRange>("GridRange"),
        typed<st::model::StartCondition>("StartCondition"),
        typed<st::model::OrderRole>("StrategyOrderRole"),
        typed<bot::model::TakeProfitTarget>("TakeProfitTarget"),
        typed<telegram::Categories>("Categories"),
        typed<st::presets::Universe>("Universe"),
        typed<st::presets::HistoricalSimulation>("HistoricalSimulation"),
        typed<st::backtest::BacktestResult>("BacktestResult"),
        typed<st::robust::Holdout>("Holdout"),
        typed<assistant::ChatEntry>("ChatEntry"),
        typed<assistant::PromptVersion>("PromptVersion"),
    };
}

// Where two JSON values first differ, for a readable failure.
std::string first_difference(const Json& want, const Json& got, const std::string& path = "$") {
    if (want.is_number() && got.is_number())
        return want == got ? "" : path + ": want " + want.dump() + ", got " + got.dump();
    if (want.type() != got.type()) return path + ": want " + want.dump() + ", got " + got.dump();
    if (want.is_object()) {
        auto a = want.begin();
        auto b = got.begin();
        for (; a != want.end() && b != got.end(); ++a, ++b) {
            if (a.key() != b.key())
                return path + ": want member \"" + a.key() + "\", got \"" + b.key() + "\"";
            auto d = first_difference(a.value(), b.value(), path + "." + a.key());
            if (!d.empty()) return d;
        }
        if (a != want.end()) return path + ": member \"" + a.key() + "\" is not written back";
        if (b != got.end()) return path + ": member \"" + b.key() + "\" is written back unasked";
        return "";
    }
    if (want.is_array()) {
        if (want.size() != got.size())
            return path + ": want " + want.dump() + ", got " + got.dump();
        for (size_t i = 0; i < want.size(); ++i) {
            auto d = first_difference(want[i], got[i], path + "[" + std::to_string(i) + "]");
            if (!d.empty()) return d;
        }
        return "";
    }
    return want == got ? "" : path + ": want " + want.dump() + ", got " + got.dump();
}

const Description& desc() {
    return description();
}

Type named(std::string_view name) {
    return desc().parse_type(name);
}

// What the page reads back of a sample: its input members left out.
Json without_inputs(const Type& t, const Json& v) {
    using K = Type::Kind;
    if (v.is_null()) return v;
    if (t.kind == K::Array || t.kind == K::Map) {
        Json out = v;
        for (auto it = out.begin(); it != out.end(); ++it)
            it.value() = without_inputs(t.items[0], it.value());
        return out;
    }
    if (t.kind == K::Tuple) {
        Json out = v;
        for (size_t i = 0; i < out.size(); ++i) out[i] = without_inputs(t.items[i], out[i]);
        return out;
    }
    if (t.kind != K::Named) return v;
    const Record* r = desc().record(t.name);
    if (!r) return v;
    const std::vector<Member>* ms = &r->members;
    if (r->is_union())
        for (const auto& var : r->variants)
            if (v.at(r->tag) == var.text) ms = &var.members;
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) {
        const Member* m = nullptr;
        for (const auto& x : *ms)
            if (x.key == it.key()) m = &x;
        if (m && m->input) continue;
        out[it.key()] = m ? without_inputs(m->type, it.value()) : it.value();
    }
    return out;
}

// Every member of every record in a sample, with where it sits.
struct Site {
    Json::json_pointer at;
    const Record* record;
    const Member* member;  // nullptr: the tag of a union
};

// A record nested in another that has a case of its own is probed there:
// some readers carry such a member whole for a later reader.
void sites_of(const Type& t, const Json& v, const Json::json_pointer& at,
              const std::set<std::string>& own, std::vector<Site>& out) {
    using K = Type::Kind;
    if (v.is_null()) return;
    if (t.kind == K::Array || t.kind == K::Tuple) {
        for (size_t i = 0; i < v.size(); ++i)
            sites_of(t.kind == K::Array ? t.items[0] : t.items[i], v[i], at / i, own, out);
        return;
    }
    if (t.kind == K::Map) {
        for (auto it = v.begin(); it != v.end(); ++it)
            sites_of(t.items[0], it.value(), at / it.key(), own, out);
        return;
    }
    if (t.kind != K::Named) return;
    const Record* r = desc().record(t.name);
    if (!r) return;
    if (!at.empty() && own.count(r->name)) return;
    const std::vector<Member>* ms = &r->members;
    if (r->is_union()) {
        out.push_back(Site{at / r->tag, r, nullptr});
        for (const auto& var : r->variants)
            if (v.at(r->tag) == var.text) ms = &var.members;
    }
    for (const auto& m : *ms) {
        out.push_back(Site{at / m.key, r, &m});
        if (v.contains(m.key)) sites_of(m.type, v.at(m.key), at / m.key, own, out);
    }
}

bool mentions(const std::string& error, const std::string& key) {
    return error.find("missing field `" + key + "`") != std::string::npos;
}

constexpr unsigned kPicks = 8;

TEST(RecordContract, EveryRecordTheTableNamesHasItsCase) {
    // Built from live state: checked in the answers of a fresh application.
    std::set<std::string> have{"AssistantStatus"};
    for (const auto& c : cases()) {
        EXPECT_TRUE(desc().record(c.name) || desc().enumeration(c.name))
            << c.name << " is run here but not described";
        EXPECT_TRUE(c.written || c.reread) << c.name << " has neither a writer nor a reader";
        have.insert(c.name);
    }
    for (const auto& row : command_table().rows()) {
        std::vector<std::string> names;
        for (const auto& a : row.args) names.push_back(std::string(a.type));
        std::string r(row.result);
        for (std::string_view p : {"array of "})
            if (r.starts_with(p)) r = r.substr(p.size());
        if (r.ends_with(" or null")) r = r.substr(0, r.size() - 8);
        names.push_back(r);
        for (const auto& n : names) {
            if (!desc().record(n) && !desc().enumeration(n)) continue;
            EXPECT_TRUE(have.count(n)) << row.name << ": " << n << " has no case here";
        }
    }
}

// The written forms of every case, checked against the description; every
// member of every record that something writes is written at least once.
TEST(RecordContract, WritersWriteEveryMemberWithItsTypeInItsOrder) {
    std::set<std::string> seen;
    std::set<std::string> written_records;
    for (const auto& c : cases()) {
        if (!c.written) continue;
        const Type t = named(c.name);
        size_t i = 0;
        for (const Json& v : c.written()) {
            for (const auto& p : desc().check_written(t, v, &seen))
                ADD_FAILURE() << c.name << " (instance " << i << ") " << p;
            ++i;
        }
    }
    for (const auto& s : seen) written_records.insert(s.substr(0, s.find_first_of(".#")));
    for (const auto& r : written_records)
        for (const auto& n : desc().coverage_names(r))
            EXPECT_TRUE(seen.count(n)) << n << " is never written (or always null)";
}

// Each reader takes a sample built from the description; its writer gives
// back the same text. A member left out is refused when required and takes
// its default when it has one; null is taken only where the description
// allows it.
TEST(RecordContract, ReadersReadEveryMemberAndItsDefault) {
    // Taken whole and read later by the record's own reader, which refuses null.
    const std::set<std::string> carried{"Candidate.config"};
    std::set<std::string> own;
    for (const auto& c : cases())
        if (c.reread) own.insert(c.name);
    for (const auto& c : cases()) {
        if (!c.reread) continue;
        const Type t = named(c.name);
        for (unsigned pick = 0; pick < kPicks; ++pick) {
            SCOPED_TRACE(c.name + " sample " + std::to_string(pick));
            const Json sample = desc().sample(t, pick);
            auto back = c.reread(json::from_json(sample));
            ASSERT_TRUE(back.ok()) << back.error() << "\n" << sample.dump();
            if (*back) {
                EXPECT_EQ(first_difference(without_inputs(t, sample), **back), "") << sample.dump();
            } else if (c.unread) {
                auto left = c.unread(json::from_json(sample));
                ASSERT_TRUE(left.ok());
                EXPECT_TRUE(left->empty())
                    << "read no value into " << ::testing::PrintToString(*left) << "\n"
                    << sample.dump();
            }
            std::vector<Site> sites;
            sites_of(t, sample, Json::json_pointer(), own, sites);
            for (const Site& s : sites) {
                const std::string name =
                    s.record->name + "." + (s.member ? s.member->key : s.record->tag);
                Json less = sample;
                less[s.at.parent_pointer()].erase(s.at.back());
                auto r = c.reread(json::from_json(less));
                const Member* m = s.member;
                const bool required = !m || (!m->may_be_missing() && !m->def && !m->type.nullable);
                if (required) {
                    EXPECT_FALSE(r.ok()) << name << " left out is read";
                    if (!r.ok()) {
                        EXPECT_TRUE(mentions(r.error(), s.at.back())) << name << ": " << r.error();
                    }
                } else if (m->may_be_missing() || m->def) {
                    EXPECT_TRUE(r.ok()) << name << " left out is refused: " << r.error();
                    if (r.ok() && *r) {
                        const Json& got = **r;
                        const bool there = got.contains(s.at);
                        if (m->def && !(m->omitted && !there)) {
                            EXPECT_TRUE(there && got.at(s.at) == *m->def)
                                << name << " left out reads as "
                                << (there ? got.at(s.at).dump() : "nothing") << ", its default is "
                                << m->def->dump();
                        } else if (!m->def) {
                            EXPECT_TRUE(!there || got.at(s.at).is_null())
                                << name << " left out reads as " << got.at(s.at).dump();
                        }
                    }
                }
                if (!m || m->type.kind == Type::Kind::Any || carried.count(name)) continue;
                Json nul = sample;
                nul[s.at] = nullptr;
                auto rn = c.reread(json::from_json(nul));
                if (m->type.nullable || m->optional)
                    EXPECT_TRUE(rn.ok()) << name << " null is refused: " << rn.error();
                else
                    EXPECT_FALSE(rn.ok()) << name << " null is read";
            }
        }
    }
}

// The status view of the Telegram feature, from its inner state.
Case telegram_status_case() {
    Case c{.name = "TelegramStatus", .written = {}, .reread = {}, .unread = {}};
    c.written = [] {
        std::vector<Json> out;
        telegram::Inner plain;
        out.push_back(plain.view(0));
        for (bool official_linked : {false, true}) {
            telegram::Inner in;
            in.settings = filled<telegram::Settings>();
            in.settings.official_linked = official_linked;
            in.last_sent_at = 11;
            in.token = SecretString("123:abc");
            in.linking = telegram::Linking{.code = "CODE", .expiry_ms = 100};
            in.last_error = "telegramFailed";
            in.official_linking = telegram::LinkReply{
                .code = "C", .bot = "b", .deep_link = "d", .expires_at_ms = 100};
            in.official_bot = "bot";
            in.check_error = "tgDown";
            in.unreadable_note = "note";
            in.queued = 3;
            in.blocked = in.paused = in.unavailable = true;
            in.available = true;
            in.signed_in = true;
            out.push_back(in.view(50));
        }
        return out;
    };
    return c;
}

// Answers of commands that a fresh application gives without reaching
// anything outside, for the records that are built from live state.
struct Answer {
    std::string command;
    Json value;
};

std::vector<Answer> fresh_answers() {
    fakes::TempDir dir;
    Runtime runtime;
    fakes::FakeShell shell;
    MemorySecretStore secrets;
    fakes::OfflineTransport offline;
    AppState state(AppEnv{.runtime = runtime,
                          .shell = shell,
                          .secrets = secrets,
                          .data_dir = DataDir(dir.path()),
                          .settings = {.env = app::fixed_env({}), .testnet = false},
                          .exchange_transport = &offline});
    auto& r = state.commands;
    std::vector<Answer> out;
    auto ask = [&](std::string name, Json args = Json::object()) {
        auto v = r.call(name, args);
        EXPECT_TRUE(v.ok()) << name << ": " << v.error();
        if (v.ok()) out.push_back(Answer{std::move(name), std::move(*v)});
    };
    for (const char* n :
         {"get_endpoints",     "vault_status",        "vault_activity",       "bot_status",
          "membership_status", "strategy_list",       "strategy_notes",       "strategy_risk_get",
          "strategy_presets",  "strategy_tails",      "strategy_live_status", "strategy_pnl",
          "backtest_list",     "pine_default_config", "pine_get_config",      "pine_status",
          "tv_results",        "link_state",          "link_pairing_status",  "app_info",
          "terms_status",      "backup_list",         "exchange_list",        "foreign_fill_status",
          "trades_list",       "trades_stats",        "trades_stats_by_bot",  "assistant_status"})
        ask(n);
    for (const char* kind : {"futures", "tradingview", "pine"})
        ask("bot_default_config", Json{{"kind", kind}, {"exchangeId", "binance"}});
    for (const char* kind : {"dca", "grid"}) {
        ask("strategy_default",
            Json{{"kind", kind}, {"exchangeId", "binance"}, {"symbol", "BTCUSDT"}});
        if (!out.empty()) ask("strategy_validate", Json{{"config", out.back().value}});
    }
    ask("strategy_stats", Json{{"scope", "all"}});
    ask("assistant_set_model", Json{{"model", "vendor/model"}});
    ask("assistant_save_prompt", Json{{"text", "Be brief."}});
    return out;
}

Type result_type(std::string_view form) {
    if (form == "integer") return named("i64");
    return named(form);
}

TEST(RecordContract, FreshAnswersHaveTheirResultForms) {
    std::set<std::string> seen;
    for (const auto& a : fresh_answers()) {
        const auto* row = command_table().find(a.command);
        ASSERT_NE(row, nullptr) << a.command;
        if (row->result == "null") continue;
        for (const auto& p : desc().check_written(result_type(row->result), a.value, &seen))
            ADD_FAILURE() << a.command << " " << p;
    }
    for (const auto& n : desc().coverage_names("AssistantStatus"))
        EXPECT_TRUE(seen.count(n)) << n << " is never written (or always null)";
}

// An enumeration's reader takes exactly the described texts.
TEST(RecordContract, EnumerationReadersTakeTheDescribedTexts) {
    for (const auto& c : cases()) {
        const auto* texts = desc().enumeration(c.name);
        if (!texts || !c.reread) continue;
        for (const auto& text : *texts) {
            auto r = c.reread(json::from_json(Json(text)));
            ASSERT_TRUE(r.ok()) << c.name << " " << text << ": " << r.error();
            if (*r) {
                EXPECT_EQ(**r, Json(text)) << c.name;
            }
        }
        auto r = c.reread(json::from_json(Json("notAText")));
        ASSERT_FALSE(r.ok()) << c.name;
        // "unknown variant `x`, expected one of `a`, `b`" names the reader's texts.
        std::vector<std::string> named_texts;
        const std::string& e = r.error();
        for (size_t at = e.find("expected"); at != std::string::npos;) {
            size_t open = e.find('`', at);
            if (open == std::string::npos) break;
            size_t close = e.find('`', open + 1);
            named_texts.push_back(e.substr(open + 1, close - open - 1));
            at = close + 1;
        }
        EXPECT_EQ(named_texts, *texts) << c.name << ": " << e;
    }
}
}  // namespace
}  // namespace vorlo::records
