/*
 * Answers whether a venue is ready for live trading, as a list of checks and one overall verdict.
 * The work has two phases: live_preflight gathers facts from the bots, mirrors, vault and exchange
 * into Inputs, and evaluate turns those facts into checks without asking anything further. A
 * failed reading therefore does not abort the run but becomes a failing or warning check. The sole
 * error that live_preflight itself returns is for a venue without an order path.
 */
#include "app/services/preflight.h"

#include <utility>

#include "exchange/orders.h"
#include "platform/text.h"
#include "vault/model.h"

namespace vorlo::app::preflight {

namespace {

// Unlike warn and fail, the code is optional here, since a passed check may have nothing to
// explain.
Check ok(std::string id, std::optional<std::string> code = std::nullopt,
         std::optional<std::string> value = std::nullopt) {
    return {std::move(id), "ok", std::move(code), std::move(value)};
}
Check warn(std::string id, std::string code, std::optional<std::string> value = std::nullopt) {
    return {std::move(id), "warn", std::move(code), std::move(value)};
}
Check fail(std::string id, std::string code, std::optional<std::string> value = std::nullopt) {
    return {std::move(id), "fail", std::move(code), std::move(value)};
}

std::string two_decimals(double v) {
    return fixed_text(v, 2);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

// A known permission settles the check by itself; only without one does the vault state explain
// why no key is there.
Check key_check(const Inputs& in) {
    if (in.permission) {
        if (*in.permission == vault::CredentialPermission::TradeOnly) return ok("key");
        return fail("key", "keyNotVerified");
    }
    switch (in.vault) {
        case VaultFact::Absent:
            return fail("key", "noVault");
        case VaultFact::Unlocked:
            return fail("key", "noKey");
        case VaultFact::Locked:
        case VaultFact::Unknown:
            // An unknown vault state is reported like a locked one, so a vault that could not be
            // asked still fails the check.
            break;
    }
    return fail("key", "vaultLocked");
}

Check key_safety_check(const KeySafetyFacts& k) {
    std::string value = std::to_string(k.age_days) + " d";
    // The combined case must come first, or a key that is both old and unrestricted would show
    // just one of its two problems. None of these findings fails the preflight; they only warn.
    if (k.no_ip_restriction && k.old) return warn("keySafety", "keyNoIpAndOld", value);
    if (k.no_ip_restriction) return warn("keySafety", "keyNoIpRestriction", value);
    if (k.old) return warn("keySafety", "keyOld", value);
    return ok("keySafety", std::nullopt, value);
}

Check clock_check(const std::optional<int64_t>& offset) {
    // No offset means the clock was never synchronised, which fails; a measured drift only warns.
    if (!offset) return fail("clock", "unreachable");
    // to_string already writes the minus sign, so only a positive offset needs one added: 250
    // gives "+250 ms", 0 gives "0 ms" and -40 gives "-40 ms". Both ends of the drift range still
    // pass.
    std::string value = (*offset > 0 ? "+" : "") + std::to_string(*offset) + " ms";
    if (*offset >= -kClockDriftMs && *offset <= kClockDriftMs)
        return ok("clock", std::nullopt, value);
    return warn("clock", "clockDrift", value);
}

Check account_check(const Inputs& in) {
    // The account holds one of three things: no key, an error code or balances. The first two must
    // be ruled out before std::get, which throws on the wrong alternative.
    if (std::holds_alternative<NoKey>(in.account)) return fail("account", "needsKey");
    if (const auto* code = std::get_if<std::string>(&in.account)) return fail("account", *code);
    const auto& b = std::get<Balances>(in.account);
    std::string value = two_decimals(b.available) + " / " + two_decimals(b.total) + " USDT";
    // The threshold applies to the available amount, not the total, so funds tied up elsewhere can
    // cause the warning. Exactly the threshold passes.
    if (b.available >= kLowBalanceUsdt) return ok("account", std::nullopt, value);
    return warn("account", "lowBalance", value);
}

Check position_mode_check(const Inputs& in) {
    if (std::holds_alternative<NoKey>(in.hedge_mode)) return fail("positionMode", "needsKey");
    if (const auto* code = std::get_if<std::string>(&in.hedge_mode))
        return fail("positionMode", *code);
    // The value is true for hedge mode, which fails the check; only one-way mode passes.
    if (std::get<bool>(in.hedge_mode)) return fail("positionMode", "hedgeMode");
    return ok("positionMode", "oneWay");
}

Check foreign_trades_check(const ForeignFacts& f) {
    // Alarms outrank the watch setting: with one present the check fails even if the watch is off
    // now.
    if (f.alarm_symbols.empty()) {
        if (f.watch_on) return ok("foreignTrades", "watching");
        return warn("foreignTrades", "watchOff");
    }
    // Only neighbouring repeats collapse: A, A, B, A becomes "A, B, A".
    std::vector<std::string> collapsed;
    for (const auto& s : f.alarm_symbols)
        if (collapsed.empty() || collapsed.back() != s) collapsed.push_back(s);
    return fail("foreignTrades", "foreignTrades", joined(collapsed));
}

Check regime_check(Regime r) {
    switch (r) {
        case Regime::Calm:
            return ok("btcRegime", "normal");
        case Regime::Break:
            return warn("btcRegime", "break");
        case Regime::Unknown:
            break;
    }
    return warn("btcRegime", "unknown");
}

// Numbers other than 0 and 1 become Unknown, which regime_check turns into a warning and not a
// pass.
Regime regime_of(uint8_t r) {
    if (r == 0) return Regime::Calm;
    if (r == 1) return Regime::Break;
    return Regime::Unknown;
}

}  // namespace

void to_json(Json& j, const Check& c) {
    j = Json::object();
    j["id"] = c.id;
    j["verdict"] = c.verdict;
    j["code"] = c.code ? Json(*c.code) : Json(nullptr);
    j["value"] = c.value ? Json(*c.value) : Json(nullptr);
}

void to_json(Json& j, const Preflight& p) {
    j = Json::object();
    j["checkedAtMs"] = p.checked_at_ms;
    j["venue"] = p.venue;
    j["checks"] = Json::array();
    for (const auto& c : p.checks) j["checks"].push_back(Json(c));
    j["overall"] = p.overall;
}

// The order of the pushes is the order in the list. Some checks are added only when their facts
// exist, so a reader must find a check by its id and not by its position.
std::vector<Check> evaluate(const Inputs& in) {
    std::vector<Check> out;
    // The test network is a warning, so it alone never makes the overall verdict "fail".
    out.push_back(in.production ? ok("endpoint", "production") : warn("endpoint", "testnet"));
    // A venue without an end-to-end run blocks with real money but only warns in the sandbox.
    if (exchange::ran_end_to_end(in.venue))
        out.push_back(ok("venue", "venueDryRun"));
    else
        out.push_back(Check{"venue", in.sandbox ? "warn" : "fail", "venueNotDryRun", std::nullopt});
    out.push_back(key_check(in));
    if (in.permission && in.key_safety) out.push_back(key_safety_check(*in.key_safety));
    out.push_back(clock_check(in.clock_offset_ms));
    out.push_back(account_check(in));
    out.push_back(position_mode_check(in));
    // Without a read account the positions are unknown, so the check is left out instead of
    // claiming zero; the account check already carries the failure.
    if (std::holds_alternative<Balances>(in.account)) {
        // The conditional yields a temporary, a copy or an empty list, and binding it to a const
        // reference keeps it alive to the end of this block.
        const auto& symbols =
            in.foreign_positions ? *in.foreign_positions : std::vector<std::string>{};
        if (symbols.empty())
            out.push_back(ok("positions", std::nullopt, "0"));
        else
            out.push_back(warn("positions", "foreignPositions", joined(symbols)));
    }
    if (exchange::foreign_fills_watched(in.venue) && in.foreign)
        out.push_back(foreign_trades_check(*in.foreign));
    out.push_back(in.daily_stop_tripped ? fail("killSwitch", "tripped") : ok("killSwitch"));
    out.push_back(regime_check(in.regime));
    // One halted mirror is enough to fail, and the value is then the halted count. Otherwise it
    // shows signal bots and mirrors apart: two bots and one mirror give "2 + 1".
    if (in.halted_mirrors > 0)
        out.push_back(fail("liveBots", "halted", std::to_string(in.halted_mirrors)));
    else
        out.push_back(
            ok("liveBots", std::nullopt,
               std::to_string(in.live_signal_bots) + " + " + std::to_string(in.live_mirrors)));
    return out;
}

// The first failure ends the search, while a warning must be remembered because a failure may
// still follow. An empty list gives "ok".
std::string overall(const std::vector<Check>& checks) {
    bool warned = false;
    for (const auto& c : checks) {
        if (c.verdict == "fail") return "fail";
        if (c.verdict == "warn") warned = true;
    }
    return warned ? "warn" : "ok";
}

// Translates a failed exchange request into the code shown by the account or position mode check.
// The label is used only for rejected credentials.
std::string code(const exchange::BinanceKeyCheckError& e, std::string_view label) {
    using Kind = exchange::ErrKind;
    switch (e.kind) {
        case Kind::InvalidCredentials:
            return exchange::key_rejected(e, label);
        case Kind::NetworkUnavailable:
            return "binanceUnreachable";
        case Kind::Rejected:
            // The exchange's own number is joined on directly: -1021 gives "binanceRefused-1021".
            return "binanceRefused" + std::to_string(e.code);
        case Kind::RateLimited:
            return "binanceRateLimited";
        case Kind::Unknown:
            break;
    }
    // Shared by the Unknown kind and by values outside the enumerators.
    return "binanceUnconfirmed";
}

Result<Preflight> live_preflight(const PreflightEnv& env, std::string_view venue) {
    // Refused before any fact is read, so an unsupported venue causes no vault or network access.
    if (!exchange::has_order_path(venue)) return Err{"venueUnsupported"};
    Inputs in;
    in.venue = std::string(venue);

    // An unset source leaves default facts, here and for the mirrors below.
    const BotFacts bots = env.bots ? env.bots() : BotFacts{};
    in.live_signal_bots = bots.live_signal_bots;
    in.daily_stop_tripped = bots.daily_stop_tripped;
    const MirrorCounts mirrors = env.mirrors ? env.mirrors() : MirrorCounts{};
    in.live_mirrors = mirrors.live;
    in.halted_mirrors = mirrors.halted;

    in.sandbox = env.sandbox ? env.sandbox() : false;
    // For a venue whose test network is told by address, an unset function counts as not
    // production. For the others production is the opposite of the sandbox flag, so an unset
    // sandbox function counts as production.
    in.production = exchange::test_network_by_address(venue)
                        ? (env.binance_is_production ? env.binance_is_production() : false)
                        : !in.sandbox;

    // Stays Unknown when no path function is set or the path does not resolve.
    in.vault = VaultFact::Unknown;
    if (env.vault_path) {
        if (auto path = env.vault_path(); path.ok()) {
            switch (env.vault.status(*path).state) {
                case vault::VaultState::Absent:
                    in.vault = VaultFact::Absent;
                    break;
                case vault::VaultState::Locked:
                case vault::VaultState::Unreadable:  // cannot be unlocked either
                    in.vault = VaultFact::Locked;
                    break;
                case vault::VaultState::Unlocked:
                    in.vault = VaultFact::Unlocked;
                    break;
            }
        }
    }
    in.regime = regime_of(bots.btc_regime);
    // The facts are filled only for watched venues; for the rest they stay empty and evaluate adds
    // no such check.
    if (exchange::foreign_fills_watched(venue))
        in.foreign = ForeignFacts{.alarm_symbols = {}, .watch_on = env.foreign_fill.enabled()};
    if (in.foreign)
        for (const auto& a : env.foreign_fill.alarms())
            in.foreign->alarm_symbols.push_back(a.symbol);

    // A failed synchronisation keeps the last good one.
    const auto& binance = env.exchange.binance();
    binance.sync_clock();
    // The flag is read first, because the offset means nothing until a synchronisation has
    // succeeded. If none has, the offset stays empty and the clock check fails.
    if (binance.state().clock_synced.load())
        in.clock_offset_ms = binance.state().clock_offset_ms.load();

    // The account and position mode are requested only with a credential. Without one the
    // permission also stays empty, and key_check falls back to the vault state.
    const auto credential = env.vault.credential(venue);
    if (credential) {
        in.permission = credential->permission;
        const auto safety = vault::key_safety(*credential, wall_ms(env.clock));
        in.key_safety = KeySafetyFacts{.age_days = safety.age_days,
                                       .no_ip_restriction = safety.no_ip_restriction,
                                       .old = safety.rotate};

        auto account = env.exchange.futures_account(*credential);
        if (account) {
            in.account = Balances{account->availableBalance, account->totalWalletBalance};
            std::vector<std::string> foreign;
            for (const auto& p : account->positions) {
                // A zero amount is not an open position. Short positions are negative and count
                // like long ones.
                if (p.positionAmt == 0) continue;
                bool held = false;
                // A position is foreign only if neither a live bot nor a mirror claims its symbol.
                // Mirrors are asked just for symbols the bots do not hold.
                for (const auto& s : bots.live_position_symbols) held = held || s == p.symbol;
                if (!held && env.mirror_owns_symbol) held = env.mirror_owns_symbol(p.symbol);
                if (!held) foreign.push_back(p.symbol);
            }
            in.foreign_positions = std::move(foreign);
        } else {
            in.account = code(account.error(), credential->label);
        }

        // Asked even when the account request failed, so each check reports its own result.
        auto hedge = env.exchange.hedge_mode(*credential);
        if (hedge)
            in.hedge_mode = *hedge;
        else
            in.hedge_mode = code(hedge.error(), credential->label);
    }

    Preflight p;
    // The verdict below is drawn from this list, so the checks must be in place first.
    p.checks = evaluate(in);
    p.checked_at_ms = wall_ms(env.clock);
    p.venue = in.venue;
    p.overall = overall(p.checks);
    return p;
}

void register_preflight_commands(cmd::Registry& registry, PreflightEnv env) {
    registry.add("live_preflight", [env = std::move(env)](const cmd::Args& args) -> Result<Json> {
        // The venue is optional and defaults to "binance", while an argument that cannot be read
        // ends the command with its error.
        VORLO_ASSIGN_OR_RETURN(auto venue, args.opt<std::string>("venue"));
        VORLO_ASSIGN_OR_RETURN(auto p, live_preflight(env, venue.value_or("binance")));
        return Json(p);
    });
}

}  // namespace vorlo::app::preflight
