#include "tvlink/message.h"

#include <charconv>
#include <cmath>

#include "platform/json.h"
#include "platform/text.h"

namespace vorlo::tvlink::message {

namespace {

constexpr size_t kMaxIdChars = 64;
constexpr size_t kMaxEchoChars = 32;

// The first `n` code points of valid UTF-8 text.
std::string first_chars(std::string_view s, size_t n) {
    size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        i += std::min(len, s.size() - i);
        ++count;
    }
    return std::string(s.substr(0, i));
}

bool positive(double v) {
    return std::isfinite(v) && v > 0;
}

// Present, not null, and not a blank string.
bool given(const json::Value* v) {
    if (!v || v->is_null()) return false;
    if (v->is_string() && trim_ws(v->s).empty()) return false;
    return true;
}

// The first member with this key, as a mutable pointer.
json::Value* find_mut(json::Value& obj, std::string_view key) {
    for (auto& [k, v] : obj.members)
        if (k == key) return &v;
    return nullptr;
}

void merge_alert_message(json::Value& obj) {
    json::Value inner;
    bool found = false;
    for (auto it = obj.members.begin(); it != obj.members.end();) {
        if (it->first == "alert_message") {
            if (!found) inner = std::move(it->second);
            found = true;
            it = obj.members.erase(it);
        } else {
            ++it;
        }
    }
    if (!found) return;
    if (inner.is_string()) {
        auto parsed = json::parse(trim_ws(inner.s));
        if (!parsed) return;
        inner = std::move(*parsed);
    }
    if (!inner.is_object()) return;
    for (auto& [k, v] : inner.members) {
        if (k == "alert_message") continue;
        json::Value* outer = find_mut(obj, k);
        if (!outer) {
            obj.members.emplace_back(k, std::move(v));
        } else if (!given(outer)) {
            *outer = std::move(v);
        }
    }
}

// What a refusal carries: what was read before it.
struct Seen {
    std::optional<std::string> symbol;
    std::optional<Action> action;
    std::optional<bool> spot;
};

Refused refuse(std::string code, const Seen& seen) {
    return Refused{std::move(code), seen.symbol, seen.action, seen.spot};
}

Refused refuse(std::string code, const Alert& a) {
    return Refused{std::move(code), a.symbol, a.action, a.spot};
}

// The parse of the body; on a refusal `seen` holds what was read.
Decision parse(const json::Value& root, Seen& seen) {
    if (!root.is_object()) return refuse("tvBadMessage", seen);
    json::Value obj = root;
    merge_alert_message(obj);
    Alert a;

    Word pos = word(obj, "market_position");
    if (pos.kind == WordKind::WrongType) return refuse("tvBadPosition", seen);
    if (pos.kind == WordKind::Text) {
        if (pos.text == "long") {
            a.position = Position::Long;
        } else if (pos.text == "short") {
            a.position = Position::Short;
        } else if (pos.text == "flat") {
            a.position = Position::Flat;
        } else {
            return refuse("tvBadPosition", seen);
        }
    }

    Word act = word(obj, "action");
    if (act.kind != WordKind::Text) return refuse("tvBadMessage", seen);
    if (act.text == "buy") {
        a.action = Action::Buy;
    } else if (act.text == "sell") {
        a.action = Action::Sell;
    } else if (act.text == "close" && !a.position) {
        a.action = Action::Close;
    } else {
        return refuse("tvBadMessage", seen);
    }
    seen.action = a.action;

    const json::Value* sym = obj.find("symbol");
    if (!sym || !sym->is_string() || trim_ws(sym->s).empty()) return refuse("tvBadMessage", seen);
    auto read = read_tv_symbol(sym->s);
    if (!read) {
        seen.symbol = echo_safe(trim_ws(sym->s));
        return refuse(read.error(), seen);
    }
    a.symbol = read->first;
    a.perp = read->second;
    seen.symbol = a.symbol;

    Word bot = word(obj, "bot");
    if (bot.kind == WordKind::WrongType) return refuse("tvBadMessage", seen);
    if (bot.kind == WordKind::Text && bot.text == "spot") {
        a.spot = true;
        seen.spot = true;
        if (a.perp) return refuse("tvPerpOnSpot", seen);
    } else if (bot.kind == WordKind::None || bot.text == "futures") {
        seen.spot = false;
    } else {
        return refuse("tradeBotKind", seen);
    }

    if (const json::Value* p = obj.find("passphrase"); p && !p->is_null()) {
        if (!p->is_string()) return refuse("tvBadMessage", seen);
        a.passphrase = p->s;
    }

    if (const json::Value* id = obj.find("id"); id && !id->is_null()) {
        if (id->is_number()) {
            a.id = json::to_json(*id).dump();
        } else if (id->is_string()) {
            std::string_view t = trim_ws(id->s);
            if (!t.empty()) a.id = first_chars(t, kMaxIdChars);
        } else {
            return refuse("tvBadMessage", seen);
        }
    }

    if (const json::Value* p = obj.find("price"); given(p)) {
        auto n = number(*p);
        if (!n || !positive(*n)) return refuse("tvBadMessage", seen);
        a.price = *n;
    }

    if (a.action == Action::Close) return a;

    if (a.spot && a.action == Action::Sell && a.position != Position::Flat)
        return refuse("spotLongOnly", seen);

    if (const json::Value* s = obj.find("size_usdt"); given(s)) {
        auto n = number(*s);
        if (!n) return refuse("tvBadMessage", seen);
        if (!positive(*n)) return refuse("tradeSizeInvalid", seen);
        a.size_usdt = *n;
    }

    auto tp = level(obj, "tp", "tp_pct");
    if (!tp) return refuse(tp.error(), seen);
    a.tp = *tp;
    auto sl = level(obj, "sl", "sl_pct");
    if (!sl) return refuse(sl.error(), seen);
    a.sl = *sl;

    if (!a.position && (!a.tp || !a.sl)) return refuse("tvBadLevels", seen);
    if (a.action == Action::Buy && a.sl && a.sl->is_pct() && a.sl->value >= 100)
        return refuse("tvBadLevels", seen);
    if (a.action == Action::Sell && (!a.position || a.position == Position::Short) && a.tp &&
        a.tp->is_pct() && a.tp->value >= 100)
        return refuse("tvBadLevels", seen);
    return a;
}

bool top_level_test(const json::Value& root) {
    if (!root.is_object()) return false;
    const json::Value* t = root.find("test");
    return t && t->type == json::Type::Bool && t->b;
}

}  // namespace

std::string_view text(Action a) {
    switch (a) {
        case Action::Buy:
            return "buy";
        case Action::Sell:
            return "sell";
        case Action::Close:
            return "close";
    }
    return "buy";
}

std::string_view text(Position p) {
    switch (p) {
        case Position::Long:
            return "long";
        case Position::Short:
            return "short";
        case Position::Flat:
            return "flat";
    }
    return "flat";
}

std::string echo_safe(std::string_view s) {
    return first_chars(strip_controls(utf8_lossy(s)), kMaxEchoChars);
}

Word word(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) return {WordKind::WrongType, {}};
    std::string_view t = trim_ws(v->s);
    if (t.empty()) return {};
    return {WordKind::Text, ascii_lower(t)};
}

std::optional<double> number(const json::Value& v) {
    if (v.is_number()) return v.as_double();
    if (!v.is_string()) return std::nullopt;
    std::string_view t = trim_ws(v.s);
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    double out = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return out;
}

Result<std::optional<Level>> level(const json::Value& object, std::string_view price_key,
                                   std::string_view pct_key) {
    const json::Value* price = object.find(price_key);
    const json::Value* pct = object.find(pct_key);
    const bool has_price = given(price), has_pct = given(pct);
    if (has_price && has_pct) return Err{"tvBadLevels"};
    if (!has_price && !has_pct) return std::optional<Level>{};
    auto n = number(has_price ? *price : *pct);
    if (!n || !positive(*n)) return Err{"tvBadLevels"};
    return std::optional<Level>(has_price ? Level::price(*n) : Level::pct(*n));
}

Result<std::pair<std::string, bool>> read_tv_symbol(std::string_view text) {
    std::string s = ascii_upper(trim_ws(text));
    if (auto colon = s.rfind(':'); colon != std::string::npos) s = s.substr(colon + 1);
    bool perp = false;
    if (s.size() >= 2 && s.ends_with(".P")) {
        s.resize(s.size() - 2);
        perp = true;
    } else if (s.size() >= 4 && s.ends_with("PERP")) {
        s.resize(s.size() - 4);
        perp = true;
    }
    VORLO_ASSIGN_OR_RETURN(auto symbol, bot::model::normalize_symbol(s));
    return std::make_pair(std::move(symbol), perp);
}

Decision decide(std::string_view body, bool test, bool execute, const AlertClock& clock,
                uint64_t stale_ms) {
    Seen seen;
    auto root = json::parse(trim_ws(body));
    Decision parsed = root ? parse(*root, seen) : Decision(refuse("tvBadMessage", seen));
    // A test delivery, or a test body on a real one, never acts, paper or
    // live: it is listed with what it names and no order goes out.
    if (test || (root && top_level_test(*root))) {
        if (auto* a = std::get_if<Alert>(&parsed)) return refuse("tvTestOnly", *a);
        return refuse("tvTestOnly", seen);
    }
    if (std::holds_alternative<Refused>(parsed)) return parsed;
    const Alert& a = std::get<Alert>(parsed);
    if (!execute) return refuse("received", a);
    if (clock.before_link) return refuse("tvBeforeLink", a);
    if (clock.offline) return refuse("tvExpiredOffline", a);
    if (!clock.server_known) return refuse("tvServerTimeMissing", a);
    if (clock.received_at) {
        uint64_t age =
            clock.server_now > *clock.received_at ? clock.server_now - *clock.received_at : 0;
        if (age <= stale_ms) return parsed;
    }
    return refuse("tvExpired", a);
}

Result<Plan> plan(const Alert& alert, std::optional<Direction> held) {
    using K = Plan::Kind;
    const bool held_long = held == Direction::Long;
    const bool held_short = held == Direction::Short;
    auto open = [](Direction d) -> Result<Plan> { return Plan{K::Open, d}; };
    auto flip = [](Direction d) -> Result<Plan> { return Plan{K::Flip, d}; };
    auto close = []() -> Result<Plan> { return Plan{K::Close, Direction::Long}; };
    auto no = [](const char* code) -> Result<Plan> { return Err{code}; };

    if (!alert.position) {
        switch (alert.action) {
            case Action::Buy:
                return held_long    ? no("tvAlreadyOpen")
                       : held_short ? no("tvOppositeOpen")
                                    : open(Direction::Long);
            case Action::Sell:
                return held_long    ? no("tvOppositeOpen")
                       : held_short ? no("tvAlreadyOpen")
                                    : open(Direction::Short);
            case Action::Close:
                return held ? close() : no("tvNothingToClose");
        }
    }
    const Position pos = *alert.position;
    const bool buy = alert.action == Action::Buy;
    switch (pos) {
        case Position::Long:
            if (!buy) return no("tvPartialExit");
            return held_long    ? no("tvAlreadyOpen")
                   : held_short ? flip(Direction::Long)
                                : open(Direction::Long);
        case Position::Short:
            if (buy) return no("tvPartialExit");
            return held_long    ? flip(Direction::Short)
                   : held_short ? no("tvAlreadyOpen")
                                : open(Direction::Short);
        case Position::Flat:
            if (buy)
                return held_long    ? no("tvStrategyMismatch")
                       : held_short ? close()
                                    : no("tvNothingToClose");
            return held_long    ? close()
                   : held_short ? no("tvStrategyMismatch")
                                : no("tvNothingToClose");
    }
    return no("tvBadMessage");
}

}  // namespace vorlo::tvlink::message
