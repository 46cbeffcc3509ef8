// The pure readers of the venue adapter: symbols, numbers, order records
// and the venues' own answers.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "exchange/venue/unified.h"
#include "platform/crypto.h"
#include "platform/text.h"

namespace vorlo::exchange {
namespace {

std::optional<double> parse_double(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string t(s);
    char* end = nullptr;
    errno = 0;
    double d = c_strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    // An overflowing text, "inf" or "nan" is no amount or price.
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// A number or a text that reads as one.
std::optional<double> num(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return parse_double(v.get_ref<const std::string&>());
    return std::nullopt;
}

double num_or0(const Json& v) {
    return num(v).value_or(0);
}

// Text, or an integer's decimal text.
std::optional<std::string> text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return v.dump();
    return std::nullopt;
}

std::optional<int64_t> int_of(const Json& v) {
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

uint64_t fnv1a(std::string_view s) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

const Json& get(const Json& v, std::string_view member) {
    static const Json kNull;
    if (!v.is_object()) return kNull;
    auto it = v.find(std::string(member));
    return it == v.end() ? kNull : *it;
}

uint64_t now_ms(const Clock& clock) {
    return wall_ms(clock);
}

std::string exchange_symbol(std::string_view s) {
    const size_t slash = s.find('/');
    if (slash == std::string_view::npos) return std::string(s);
    return std::string(s.substr(0, slash)) + "USDT";
}

Json one_symbol(std::string_view s) {
    return Json::array({std::string(s)});
}

unsigned step_decimals(double step) {
    std::string t = fixed_text(step, 12);
    while (!t.empty() && t.back() == '0') t.pop_back();
    const size_t dot = t.find('.');
    if (dot == std::string::npos) return 0;
    return static_cast<unsigned>(t.size() - dot - 1);
}

double contracts_for(double qty, double contract_size, double amount_step) {
    const double per = contract_size > 0 ? contract_size : 1;
    const double raw = qty / per;
    if (!std::isfinite(raw) || !(amount_step > 0)) return raw;
    const double steps = raw / amount_step;
    const double r = std::round(steps);
    const double whole = std::fabs(steps - r) < 0.000001 ? r : std::floor(steps);
    const double contracts = std::max(whole, 0.0) * amount_step;
    return parse_double(fixed_text(contracts, static_cast<int>(step_decimals(amount_step))))
        .value_or(contracts);
}

double base_amount(double contracts, double contract_size) {
    const double raw = contracts * contract_size;
    if (!std::isfinite(raw)) return raw;
    const unsigned places = std::min(
        12u, step_decimals(std::fabs(contracts)) + step_decimals(std::fabs(contract_size)));
    return parse_double(fixed_text(raw, static_cast<int>(places))).value_or(raw);
}

MarketInfo market_info(const Json& m) {
    MarketInfo out;
    std::optional<double> cs = num(get(m, "contractSize"));
    out.contract_size = cs && *cs > 0 ? *cs : 1;
    const Json& amount = get(get(m, "limits"), "amount");
    if (auto max = num(get(amount, "max"))) out.rules.market_max_qty = *max * out.contract_size;
    out.rules.min_qty = num_or0(get(amount, "min")) * out.contract_size;
    const double amount_prec = num_or0(get(get(m, "precision"), "amount"));
    const double step = amount_prec * out.contract_size;
    out.rules.step_size = step > 0 ? step : out.rules.min_qty;
    out.rules.tick_size = num_or0(get(get(m, "precision"), "price"));
    out.rules.min_notional = num_or0(get(get(get(m, "limits"), "cost"), "min"));
    const Json& active = get(m, "active");
    const Json& linear = get(m, "linear");
    out.rules.trading = get(m, "swap") == Json(true) &&
                        !(active.is_boolean() && !active.get<bool>()) &&
                        !(linear.is_boolean() && !linear.get<bool>());
    out.symbol = text(get(m, "symbol")).value_or("");
    out.id = text(get(m, "id")).value_or("");
    out.price_step = out.rules.tick_size;
    out.amount_step = amount_prec;
    return out;
}

int64_t id_hash(std::string_view id) {
    std::string_view digits = id;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    bool decimal = !digits.empty();
    for (char c : digits)
        if (c < '0' || c > '9') decimal = false;
    if (decimal) {
        int64_t v = 0;
        std::string_view body = id[0] == '+' ? id.substr(1) : id;
        auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
        if (ec == std::errc() && p == body.data() + body.size()) return v;
    }
    return static_cast<int64_t>(fnv1a(id) >> 1);
}

UnifiedOrder order_record(const Json& v) {
    UnifiedOrder o;
    o.id = text(get(v, "id"));
    o.client_id = text(get(v, "clientOrderId"));
    o.status = text(get(v, "status"));
    o.side = text(get(v, "side"));
    o.amount = num(get(v, "amount"));
    o.filled = num(get(v, "filled"));
    o.average = num(get(v, "average"));
    o.price = num(get(v, "price"));
    if (get(v, "reduceOnly").is_boolean()) o.reduce_only = get(v, "reduceOnly").get<bool>();
    o.trigger_price = num(get(v, "triggerPrice"));
    o.stop_price = num(get(v, "stopPrice"));
    o.take_profit_price = num(get(v, "takeProfitPrice"));
    o.stop_loss_price = num(get(v, "stopLossPrice"));
    o.timestamp = int_of(get(v, "timestamp"));
    o.last_update = int_of(get(v, "lastUpdateTimestamp"));
    o.executed_id = text(get(v, "executedOrderId"));
    o.symbol = text(get(v, "symbol"));
    o.listed_by_child = get(v, "listedByChild") == Json(true);
    return o;
}

std::vector<UnifiedOrder> order_records(const Json& list) {
    std::vector<UnifiedOrder> out;
    if (!list.is_array()) return out;
    for (const auto& e : list) out.push_back(order_record(e));
    return out;
}

std::string binance_status(const UnifiedOrder& o) {
    const bool filled = o.filled && *o.filled > 0;
    if (!o.status) return "NEW";
    const std::string& s = *o.status;
    if (s == "open") return filled ? "PARTIALLY_FILLED" : "NEW";
    if (s == "closed") return "FILLED";
    if (s == "canceled") return filled ? "PARTIALLY_FILLED" : "CANCELED";
    if (s == "expired") return "EXPIRED";
    if (s == "rejected") return "REJECTED";
    return "NEW";
}

Json trigger_params(VenueKind kind) {
    Json p = Json::object();
    p["trigger"] = true;
    if (kind == VenueKind::Bitget) p["planType"] = "profit_loss";
    return p;
}

Json okx_cancel_entries(const std::vector<std::string>& ids, std::string_view inst_id) {
    Json out = Json::array();
    for (const auto& id : ids) {
        Json e = Json::object();
        e["instId"] = std::string(inst_id);
        e["algoId"] = id;
        out.push_back(std::move(e));
    }
    return out;
}

namespace unified {

Tri bybit_hedged(const Json& answer) {
    const Json& list = get(get(answer, "result"), "list");
    if (!get(answer, "result").is_object() || !list.is_array() || list.empty()) return Tri::Unknown;
    for (const auto& e : list) {
        const Json& idx = get(e, "positionIdx");
        std::optional<double> n;
        if (idx.is_string())
            n = parse_double(idx.get_ref<const std::string&>());
        else if (idx.is_number())
            n = idx.get<double>();
        if (!n) continue;
        if (!(*n == 0)) return Tri::Yes;
    }
    return Tri::No;
}

Tri raw_hedged(std::string_view venue_id, const Json& answer) {
    const Json& data = get(answer, "data");
    if (venue_id == "woo" || venue_id == "bitget") {
        if (!data.is_object()) return Tri::Unknown;
        auto mode = text(get(data, venue_id == "woo" ? "positionMode" : "posMode"));
        if (!mode) return Tri::Unknown;
        if (venue_id == "woo") return *mode == "ONE_WAY" ? Tri::No : Tri::Yes;
        return *mode == "hedge_mode" ? Tri::Yes : Tri::No;
    }
    if (venue_id == "gate") {
        if (auto mode = text(get(answer, "position_mode")))
            return *mode == "single" ? Tri::No : Tri::Yes;
        const Json& dual = get(answer, "in_dual_mode");
        if (dual.is_boolean()) return dual.get<bool>() ? Tri::Yes : Tri::No;
        return Tri::Unknown;
    }
    return Tri::Unknown;
}

namespace {
// A whole leverage of 1 to 255.
int whole_leverage(const Json& v) {
    const auto n = num(v);
    if (!n || *n < 1 || *n > 255 || std::floor(*n) != *n) return 0;
    return static_cast<int>(*n);
}
}  // namespace

std::optional<SymbolSetting> shown_setting(std::string_view venue_id, const Json& answer,
                                           std::string_view market_id, std::string_view symbol) {
    SymbolSetting out;
    out.symbol = std::string(symbol);
    if (venue_id == "bybit") {
        const Json& list = get(get(answer, "result"), "list");
        if (!list.is_array()) return std::nullopt;
        for (const auto& e : list) {
            if (text(get(e, "symbol")) != std::optional<std::string>(market_id)) continue;
            if (num(get(e, "positionIdx")) != std::optional<double>(0)) continue;
            out.leverage = whole_leverage(get(e, "leverage"));
            // Only where the margin mode is the symbol's (a classic account);
            // a unified account's is the account's, which this read never shows.
            out.isolated = num(get(e, "tradeMode")) == std::optional<double>(1);
            return out;
        }
        return std::nullopt;
    }
    if (venue_id == "bitget") {
        const Json& data = get(answer, "data");
        const auto mode = text(get(data, "marginMode"));
        if (!data.is_object() || !mode) return std::nullopt;
        out.isolated = *mode == "isolated";
        const int lever = whole_leverage(get(data, "isolatedLongLever"));
        if (out.isolated && lever == whole_leverage(get(data, "isolatedShortLever")))
            out.leverage = lever;
        return out;
    }
    return std::nullopt;
}

namespace {
bool list_has(const Json& list, std::string_view word) {
    if (!list.is_array()) return false;
    for (const auto& e : list)
        if (e.is_string() && e.get_ref<const std::string&>() == word) return true;
    return false;
}
}  // namespace

KeyPermissions bybit_perms(const Json& answer) {
    const Json& result = get(answer, "result");
    const Json& perms = get(result, "permissions");
    std::optional<double> ro = num(get(result, "readOnly"));
    KeyPermissions k;
    k.trade = ro && *ro == 0 &&
              (list_has(get(perms, "ContractTrade"), "Order") ||
               list_has(get(perms, "ContractTrade"), "Position") ||
               list_has(get(perms, "Derivatives"), "DerivativesTrade"));
    k.withdraw = list_has(get(perms, "Wallet"), "Withdraw");
    k.transfer = list_has(get(perms, "Wallet"), "AccountTransfer") ||
                 list_has(get(perms, "Wallet"), "SubMemberTransfer");
    return k;
}

KeyPermissions okx_perms(const Json& answer) {
    const Json& data = get(answer, "data");
    std::string perm;
    if (data.is_array() && !data.empty()) perm = text(get(data[0], "perm")).value_or("");
    return KeyPermissions{contains(perm, "trade"), contains(perm, "withdraw"), false};
}

std::optional<HeldPosition> held_in(const Json& positions, std::string_view symbol) {
    if (!positions.is_array()) return std::nullopt;
    for (const auto& p : positions) {
        if (text(get(p, "symbol")) != std::optional<std::string>(std::string(symbol))) continue;
        std::optional<double> contracts = num(get(p, "contracts"));
        if (!contracts || *contracts == 0) continue;
        std::optional<double> cs = num(get(p, "contractSize"));
        const double size = base_amount(std::fabs(*contracts), cs && *cs > 0 ? *cs : 1);
        const bool is_short =
            text(get(p, "side")) == std::optional<std::string>("short") || *contracts < 0;
        HeldPosition h;
        h.is_long = !is_short;
        h.size = size;
        h.entry_price = num_or0(get(p, "entryPrice"));
        return h;
    }
    return std::nullopt;
}

bool bybit_level_fired(const Json& history, bool take_profit, int64_t since_ms) {
    const Json& list = get(get(history, "result"), "list");
    if (!list.is_array()) return false;
    const std::string level = take_profit ? "TakeProfit" : "StopLoss";
    for (const auto& e : list) {
        if (text(get(e, "orderStatus")) != std::optional<std::string>("Filled")) continue;
        if (text(get(e, "stopOrderType")) != std::optional<std::string>(level) &&
            text(get(e, "createType")) != std::optional<std::string>("CreateBy" + level))
            continue;
        std::optional<double> at = num(get(e, "updatedTime"));
        if (!at) at = num(get(e, "createdTime"));
        // A fill before the level was placed is an earlier position's.
        if (at && *at < static_cast<double>(since_ms)) continue;
        return true;
    }
    return false;
}

std::string number_text(double v) {
    return std::isfinite(v) ? num_text(v) : "0";
}

}  // namespace unified

namespace keycheck {

Tri truthy(const Json& v) {
    if (v.is_boolean()) return v.get<bool>() ? Tri::Yes : Tri::No;
    if (v.is_number_integer()) return v.get<int64_t>() != 0 ? Tri::Yes : Tri::No;
    if (v.is_string()) {
        std::string s = lower(v.get_ref<const std::string&>());
        if (s == "1" || s == "true") return Tri::Yes;
        if (s == "0" || s == "false") return Tri::No;
    }
    return Tri::Unknown;
}

std::optional<KeyPermissions> bitget(const Json& answer) {
    const Json& data = get(answer, "data");
    const Json& auth = get(data, "authorities");
    if (!data.is_object() || !auth.is_array()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& a : auth)
        if (auto t = text(a)) names.push_back(*t);
    auto has = [&](std::string_view w) {
        return std::find(names.begin(), names.end(), w) != names.end();
    };
    return KeyPermissions{has("coow") && has("cpow"), has("wwow"), has("wtow")};
}

std::optional<KeyPermissions> gate(const Json& answer, std::string_view api_key) {
    const Json* list = answer.is_array() ? &answer : &get(answer, "data");
    if (!list->is_array()) return std::nullopt;
    const Json* match = nullptr;
    for (const auto& e : *list) {
        for (const char* k : {"key", "api_key", "apiKey"}) {
            auto t = text(get(e, k));
            if (t) {
                if (*t == api_key) match = &e;
                break;
            }
        }
        if (match) break;
    }
    if (!match) return std::nullopt;
    const Json& perms = get(*match, "perms");
    if (!perms.is_array()) return std::nullopt;
    KeyPermissions k;
    for (const auto& p : perms) {
        auto name = text(get(p, "name"));
        if (!name || truthy(get(p, "read_only")) != Tri::No) continue;
        std::string n = lower(*name);
        if (n == "futures") k.trade = true;
        if (contains(n, "withdraw")) k.withdraw = true;
        if (n == "wallet") k.transfer = true;
    }
    return k;
}

std::optional<KeyPermissions> bingx(const Json& answer) {
    const Json& data = get(answer, "data");
    Tri trade = truthy(get(data, "enableFutures"));
    Tri withdraw = truthy(get(data, "enableWithdrawals"));
    if (trade == Tri::Unknown || withdraw == Tri::Unknown) return std::nullopt;
    const bool transfer = truthy(get(data, "enableInternalTransfer")) == Tri::Yes ||
                          truthy(get(data, "permitsUniversalTransfer")) == Tri::Yes;
    return KeyPermissions{trade == Tri::Yes, withdraw == Tri::Yes, transfer};
}

std::optional<KeyPermissions> woo(const Json& answer, std::string_view api_key) {
    const Json& data = get(answer, "data");
    const Json* list = nullptr;
    if (data.is_object() && get(data, "rows").is_array())
        list = &get(data, "rows");
    else if (data.is_array())
        list = &data;
    else if (get(answer, "rows").is_array())
        list = &get(answer, "rows");
    if (!list || list->empty()) return std::nullopt;
    const Json* match = nullptr;
    for (const auto& e : *list) {
        for (const char* k : {"apiKey", "api_key", "key"}) {
            auto t = text(get(e, k));
            if (t) {
                if (*t == api_key) match = &e;
                break;
            }
        }
        if (match) break;
    }
    if (!match) return std::nullopt;
    const Json* perm = &get(*match, "permission");
    if (perm->is_null()) perm = &get(*match, "permissions");
    std::string joined;
    if (perm->is_array()) {
        bool first = true;
        for (const auto& p : *perm)
            if (auto t = text(p)) {
                if (!first) joined += ',';
                joined += *t;
                first = false;
            }
    } else if (auto t = text(*perm)) {
        joined = *t;
    } else {
        return std::nullopt;
    }
    joined = lower(joined);
    return KeyPermissions{contains(joined, "trade"), contains(joined, "withdraw"),
                          contains(joined, "transfer")};
}

std::optional<KeyPermissions> deribit(const Json& answer) {
    auto scope = text(get(get(answer, "result"), "scope"));
    if (!scope) return std::nullopt;
    KeyPermissions k;
    size_t i = 0;
    const std::string& s = *scope;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        std::string_view w(s.data() + i, j - i);
        if (w == "trade:read_write") k.trade = true;
        if (w == "wallet:read_write" || w == "wallets:read_write") k.withdraw = k.transfer = true;
        i = j;
    }
    return k;
}

std::string nonce_text(uint64_t n) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(n));
    return buf;
}

std::vector<std::pair<std::string, std::string>> deribit_auth_params(std::string_view api_key,
                                                                     std::string_view secret,
                                                                     uint64_t timestamp_ms,
                                                                     std::string_view nonce) {
    const std::string ts = std::to_string(timestamp_ms);
    std::string to_sign = ts + "\n" + std::string(nonce) + "\n";
    return {{"grant_type", "client_signature"},
            {"client_id", std::string(api_key)},
            {"timestamp", ts},
            {"nonce", std::string(nonce)},
            {"data", ""},
            {"signature", crypto::hmac_sha256_hex(secret, to_sign)}};
}

}  // namespace keycheck

namespace generic {

std::optional<Classified> classify(const UnifiedOrder& o, const HeldPosition* held) {
    std::optional<double> price = o.stop_loss_price     ? o.stop_loss_price
                                  : o.take_profit_price ? o.take_profit_price
                                  : o.trigger_price     ? o.trigger_price
                                                        : o.stop_price;
    if (!price || !(*price > 0)) return std::nullopt;
    if (o.stop_loss_price && *o.stop_loss_price > 0) return Classified{false, *o.stop_loss_price};
    if (o.take_profit_price && *o.take_profit_price > 0)
        return Classified{true, *o.take_profit_price};
    if (o.reduce_only == std::optional<bool>(false)) return std::nullopt;
    if (!held || held->size == 0 || !(held->entry_price > 0)) return std::nullopt;
    if (o.side && *o.side == (held->is_long ? "buy" : "sell")) return std::nullopt;
    const bool below = *price < held->entry_price;
    const bool tp = held->is_long ? !below : below;
    return Classified{tp, *price};
}

std::string protective_client_id(const caps::VenueCaps& row, int64_t id, uint32_t retry,
                                 std::string_view owner, IdPart part) {
    // Where the venue keeps the id as it is, the copy number must survive
    // whole: a copy cut short would read back as another copy.
    const size_t room =
        caps::client_id_room(row.client_id_style).value_or(std::numeric_limits<size_t>::max());
    return caps::client_id_for(
        row.client_id_style,
        exchange::protective_client_id(id, retry, owner_on(row, owner), room, part));
}

std::string_view owner_on(const caps::VenueCaps& row, std::string_view owner) {
    // A hashed id cannot be read back: whose it is is not told there.
    return row.client_id_style == caps::ClientIdStyle::Numeric ? kSignalOwner : owner;
}

Json protective_params(const caps::VenueCaps& row, bool take_profit, std::string_view client_id,
                       double trigger) {
    Json p = Json::object();
    p[take_profit ? "takeProfitPrice" : "stopLossPrice"] = trigger;
    p["clientOrderId"] = std::string(client_id);
    if (row.stop_style == caps::StopStyle::ClosesPosition && row.id == "bingx")
        p["closePosition"] = true;
    else
        p["reduceOnly"] = true;
    return p;
}

uint32_t next_copy(const caps::VenueCaps& row, uint32_t copy) {
    return row.client_id_style == caps::ClientIdStyle::Numeric ? (copy + 1) % kHashedCopies
                                                               : copy + 1;
}

std::optional<uint32_t> named_copy(const caps::VenueCaps& row, std::string_view client_id,
                                   int64_t id, std::string_view owner,
                                   std::span<const IdPart> parts) {
    if (row.client_id_style != caps::ClientIdStyle::Numeric)
        return copy_named(client_id, owner, id,
                          row.client_id_style == caps::ClientIdStyle::TPrefixed, parts);
    // A hashed id is known only by making it again, as it is written now
    // (under one of the parts) or as earlier versions wrote it.
    for (uint32_t r = 0; r < kHashedCopies; ++r) {
        for (IdPart p : parts)
            if (protective_client_id(row, id, r, owner, p) == client_id) return r;
        if (protective_client_id(row, id, r, owner, kNoPart) == client_id ||
            caps::client_id_for(row.client_id_style,
                                decimal_client_id(id, r, owner_on(row, owner))) == client_id)
            return r;
    }
    return std::nullopt;
}

std::optional<ProtectiveName> proven_own(const caps::VenueCaps& row,
                                         const std::optional<std::string>& client_id,
                                         const OwnTickets& made, std::span<const int64_t> saved) {
    if (!client_id) return std::nullopt;
    // A hashed id names no one by itself: the tickets made tell whose it is.
    if (row.client_id_style == caps::ClientIdStyle::Numeric)
        return made.own_hashed(*client_id, saved);
    return made.own(*client_id, row.client_id_style == caps::ClientIdStyle::TPrefixed, saved);
}

namespace {

// An order of the system's under `ticket`: a take-profit when the ticket
// says so, at the first price it carries, that of its own kind first.
std::optional<Classified> own_kind(const UnifiedOrder& o, int64_t ticket) {
    const bool take_profit = ticket % 10 == 1 || ticket % 10 == -1;
    const auto& mine = take_profit ? o.take_profit_price : o.stop_loss_price;
    const auto& other = take_profit ? o.stop_loss_price : o.take_profit_price;
    for (const auto* p : {&mine, &o.trigger_price, &o.stop_price, &other})
        if (*p && **p > 0) return Classified{take_profit, **p};
    return std::nullopt;
}

// The order was made before `since_ms`. A time in whole seconds (Gate's
// price orders, placed a moment after `since_ms`) is compared with the
// second `since_ms` falls in.
bool placed_before(const UnifiedOrder& o, int64_t since_ms) {
    const std::optional<int64_t> t = o.timestamp ? o.timestamp : o.last_update;
    if (!t) return false;
    return *t < (*t % 1000 == 0 ? since_ms - since_ms % 1000 : since_ms);
}

}  // namespace

std::vector<RestingTrigger> resting(const caps::VenueCaps& row,
                                    const std::vector<UnifiedOrder>& orders,
                                    const HeldPosition* held, std::optional<int64_t> match_id,
                                    std::string_view owner, const OwnTickets* made) {
    std::vector<RestingTrigger> out;
    // Without the install's tickets only the earlier forms read back.
    const std::vector<IdPart> parts = made ? made->parts() : std::vector<IdPart>{};
    for (const auto& o : orders) {
        if (o.status && (*o.status == "closed" || *o.status == "expired" ||
                         *o.status == "canceled" || *o.status == "rejected"))
            continue;
        if (!o.id || o.id->empty()) continue;
        bool seen = false;
        for (const auto& r : out) seen = seen || r.id == *o.id;
        if (seen) continue;
        std::optional<uint32_t> retry;
        if (match_id && o.client_id && !o.client_id->empty())
            retry = named_copy(row, *o.client_id, *match_id, owner, parts);
        if (match_id && !retry && o.kept && o.kept->ticket == *match_id && o.kept->owner == owner)
            retry = o.kept->copy;
        // An order of the system's is what its ticket says it is, whatever
        // its price: a long's stop moved to the entry is no take-profit.
        std::optional<int64_t> ticket = retry ? match_id : std::nullopt;
        if (!ticket && made)
            if (auto own = proven_own(row, o.client_id, *made)) ticket = own->ticket;
        if (!ticket && o.kept) ticket = o.kept->ticket;
        auto kind = ticket ? own_kind(o, *ticket) : classify(o, held);
        if (!kind) continue;
        RestingTrigger r;
        r.id = *o.id;
        r.client_id = o.client_id;
        r.take_profit = kind->take_profit;
        r.trigger = kind->trigger;
        r.amount = o.amount.value_or(0);
        r.retry = retry;
        r.ours = r.retry.has_value();
        if (o.side)
            r.sells = *o.side == "sell";
        else if (held && held->size != 0)
            r.sells = held->is_long;
        out.push_back(std::move(r));
    }
    return out;
}

std::optional<std::string> executed_as(const caps::VenueCaps& row,
                                       const std::vector<UnifiedOrder>& closed, int64_t id,
                                       int64_t since_ms, std::string_view owner,
                                       std::span<const IdPart> parts) {
    for (const auto& o : closed) {
        if (o.status != std::optional<std::string>("closed") || !o.executed_id ||
            o.executed_id->empty())
            continue;
        if (placed_before(o, since_ms)) continue;
        if (o.client_id && named_copy(row, *o.client_id, id, owner, parts)) return o.executed_id;
    }
    return std::nullopt;
}

bool fired_in(const caps::VenueCaps& row, const std::vector<UnifiedOrder>& closed, int64_t id,
              bool take_profit, int64_t since_ms, std::string_view owner,
              std::span<const IdPart> parts) {
    if (auto executed = executed_as(row, closed, id, since_ms, owner, parts))
        for (const auto& o : closed)
            if (o.id == executed && o.status == std::optional<std::string>("closed") && o.filled &&
                *o.filled > 0)
                return true;
    for (const auto& o : closed) {
        if (o.status != std::optional<std::string>("closed") || !(o.filled && *o.filled > 0))
            continue;
        if (placed_before(o, since_ms)) continue;
        if (o.client_id && !o.client_id->empty()) {
            if (!named_copy(row, *o.client_id, id, owner, parts)) continue;
            return true;
        }
        auto kind = classify(o, nullptr);
        if (kind && kind->take_profit == take_profit) return true;
    }
    return false;
}

}  // namespace generic

}  // namespace vorlo::exchange
