#include "telegram/settings.h"

#include <array>

#include "platform/text.h"

namespace vorlo::telegram {

namespace {

constexpr std::array<std::string_view, 2> kModeNames{"official", "own"};

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

bool token_secret_char(char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           ch == '-' || ch == '_';
}

}  // namespace

std::string_view mode_text(Mode m) {
    return kModeNames[static_cast<size_t>(m)];
}

Status read_json(const json::Ctx& c, const json::Value& v, Mode& out) {
    VORLO_ASSIGN_OR_RETURN(size_t i, json::read_enum_index(c, v, kModeNames));
    out = static_cast<Mode>(i);
    return {};
}

void to_json(Json& j, const Mode& m) {
    j = std::string(mode_text(m));
}

bool Categories::on(Category c) const {
    switch (c) {
        case Category::KillSwitch:
            return kill_switch;
        case Category::BotError:
            return bot_error;
        case Category::StopLoss:
            return stop_loss;
        case Category::DealClosed:
            return deal_closed;
    }
    return false;
}

Status read_json(const json::Ctx& c, const json::Value& v, Categories& out) {
    out = Categories{};
    json::ObjectReader r(c, v, "Categories");
    r.def("killSwitch", out.kill_switch).def("botError", out.bot_error);
    r.def("stopLoss", out.stop_loss).def("dealClosed", out.deal_closed);
    return r.finish();
}

void to_json(Json& j, const Categories& v) {
    j = Json::object();
    j["killSwitch"] = v.kill_switch;
    j["botError"] = v.bot_error;
    j["stopLoss"] = v.stop_loss;
    j["dealClosed"] = v.deal_closed;
}

Status read_json(const json::Ctx& c, const json::Value& v, Cursors& out) {
    out = Cursors{};
    json::ObjectReader r(c, v, "Cursors");
    r.def("tradeId", out.trade_id).def("cycleClosedAt", out.cycle_closed_at);
    r.def("skipAtMs", out.skip_at_ms).def("foreignAtMs", out.foreign_at_ms);
    r.opt("liveFloor", out.live_floor).def("liveSent", out.live_sent);
    r.def("livePending", out.live_pending);
    return r.finish();
}

void to_json(Json& j, const Cursors& v) {
    j = Json::object();
    j["tradeId"] = v.trade_id;
    j["cycleClosedAt"] = v.cycle_closed_at;
    j["skipAtMs"] = v.skip_at_ms;
    j["foreignAtMs"] = v.foreign_at_ms;
    if (v.live_floor) j["liveFloor"] = *v.live_floor;
    if (!v.live_sent.empty()) j["liveSent"] = v.live_sent;
    if (!v.live_pending.empty()) j["livePending"] = v.live_pending;
}

Status read_json(const json::Ctx& c, const json::Value& v, Settings& out) {
    out = Settings{};
    json::ObjectReader r(c, v, "Settings");
    r.opt("mode", out.mode).def("enabled", out.enabled);
    r.def("commandsEnabled", out.commands_enabled).opt("chatId", out.chat_id);
    r.opt("chatLabel", out.chat_label).opt("botUsername", out.bot_username);
    r.def("categories", out.categories).def("cursors", out.cursors);
    r.def("updateOffset", out.update_offset).def("officialLinked", out.official_linked);
    r.opt("officialChatLabel", out.official_chat_label);
    r.opt("officialLinkedAt", out.official_linked_at);
    return r.finish();
}

void to_json(Json& j, const Settings& v) {
    j = Json::object();
    j["mode"] = opt(v.mode);
    j["enabled"] = v.enabled;
    j["commandsEnabled"] = v.commands_enabled;
    j["chatId"] = opt(v.chat_id);
    j["chatLabel"] = opt(v.chat_label);
    j["botUsername"] = opt(v.bot_username);
    j["categories"] = v.categories;
    j["cursors"] = v.cursors;
    j["updateOffset"] = v.update_offset;
    j["officialLinked"] = v.official_linked;
    j["officialChatLabel"] = opt(v.official_chat_label);
    j["officialLinkedAt"] = opt(v.official_linked_at);
}

std::string settings_text(const Settings& s) {
    return Json(s).dump();
}

Result<Settings> parse_settings(std::string_view text) {
    return json::read_text<Settings>(text);
}

Result<SecretString> parse_bot_token(std::string_view text) {
    const std::string_view t = trim_ws(text);
    const size_t colon = t.find(':');
    if (colon == std::string_view::npos || colon < 1 || colon > 20)
        return Err{"telegramTokenFormat"};
    for (size_t i = 0; i < colon; ++i)
        if (t[i] < '0' || t[i] > '9') return Err{"telegramTokenFormat"};
    const std::string_view secret = t.substr(colon + 1);
    if (secret.size() < 30 || secret.size() > 64) return Err{"telegramTokenFormat"};
    for (char ch : secret)
        if (!token_secret_char(ch)) return Err{"telegramTokenFormat"};
    return SecretString(t);
}

Status read_json(const json::Ctx& c, const json::Value& v, Prefs& out) {
    json::ObjectReader r(c, v, "Prefs");
    r.req("enabled", out.enabled).req("commandsEnabled", out.commands_enabled);
    r.req("categories", out.categories);
    return r.finish();
}

void to_json(Json& j, const Prefs& v) {
    j = Json::object();
    j["enabled"] = v.enabled;
    j["commandsEnabled"] = v.commands_enabled;
    j["categories"] = v.categories;
}

}  // namespace vorlo::telegram
