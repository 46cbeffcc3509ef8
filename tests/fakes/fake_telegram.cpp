#include "fakes/fake_telegram.h"

#include <algorithm>
#include <chrono>

#include "platform/json.h"

namespace vorlo::fakes {

namespace {

ScriptedResponse envelope(int status, Json j) {
    ScriptedResponse r;
    r.status = status;
    r.body = j.dump();
    return r;
}

ScriptedResponse failure(int status, const std::string& description) {
    Json j;
    j["ok"] = false;
    j["error_code"] = status;
    j["description"] = description;
    return envelope(status, std::move(j));
}

ScriptedResponse success(Json result) {
    Json j;
    j["ok"] = true;
    j["result"] = std::move(result);
    return envelope(200, std::move(j));
}

// Telegram measures texts in UTF-16 code units.
size_t utf16_units(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

Json parse_body(const RecordedRequest& req) {
    Json j = Json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return Json::object();
    return j;
}

}  // namespace

FakeTelegram::FakeTelegram() {
    http_.fallback([this](const RecordedRequest& req) { return handle(req); });
}

FakeTelegram::~FakeTelegram() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    http_.stop();
}

void FakeTelegram::add_token(const std::string& token, const std::string& bot_username) {
    std::lock_guard lk(mu_);
    tokens_.insert(token);
    revoked_.erase(token);
    bot_username_ = bot_username;
}

void FakeTelegram::revoke_token(const std::string& token) {
    std::lock_guard lk(mu_);
    revoked_.insert(token);
}

void FakeTelegram::add_chat(int64_t chat_id, std::string username, std::string first_name) {
    std::lock_guard lk(mu_);
    chats_.push_back(ChatInfo{chat_id, std::move(username), std::move(first_name)});
}

void FakeTelegram::push_update(int64_t chat_id, const std::string& text, int64_t date,
                               const std::string& chat_type) {
    {
        std::lock_guard lk(mu_);
        updates_.push_back(Upd{next_update_id_++, chat_id, text, date, chat_type});
    }
    cv_.notify_all();
}

void FakeTelegram::rate_limit_next(int count, int retry_after_s) {
    std::lock_guard lk(mu_);
    limited_ = count;
    retry_after_s_ = retry_after_s;
}

void FakeTelegram::set_send_delay(std::chrono::milliseconds d) {
    std::lock_guard lk(mu_);
    send_delay_ = d;
}

std::vector<FakeTelegramMessage> FakeTelegram::sent() const {
    std::lock_guard lk(mu_);
    return sent_;
}

size_t FakeTelegram::calls(const std::string& method) const {
    std::lock_guard lk(mu_);
    return static_cast<size_t>(std::count(methods_.begin(), methods_.end(), method));
}

ScriptedResponse FakeTelegram::handle(const RecordedRequest& req) {
    // "/bot<token>/<method>"
    const std::string& p = req.path;
    if (req.method != "POST" && req.method != "GET") return failure(404, "Not Found");
    if (p.rfind("/bot", 0) != 0) return failure(404, "Not Found");
    const auto slash = p.find('/', 4);
    if (slash == std::string::npos) return failure(404, "Not Found");
    const std::string token = p.substr(4, slash - 4);
    const std::string method = p.substr(slash + 1);
    const Json body = parse_body(req);

    std::unique_lock lk(mu_);
    methods_.push_back(method);
    if (!tokens_.count(token) || revoked_.count(token)) return failure(401, "Unauthorized");

    auto chat_json = [this](int64_t id) {
        Json c;
        c["id"] = id;
        c["type"] = "private";
        for (const auto& ch : chats_) {
            if (ch.id != id) continue;
            if (!ch.first_name.empty()) c["first_name"] = ch.first_name;
            if (!ch.username.empty()) c["username"] = ch.username;
        }
        return c;
    };

    if (method == "getMe") {
        Json me;
        me["id"] = 777000111;
        me["is_bot"] = true;
        me["first_name"] = "Vorlo Test";
        me["username"] = bot_username_;
        return success(std::move(me));
    }

    if (method == "sendMessage") {
        if (send_delay_.count() > 0) cv_.wait_for(lk, send_delay_, [&] { return stopping_; });
        if (limited_ > 0) {
            --limited_;
            ScriptedResponse r =
                failure(429, "Too Many Requests: retry after " + std::to_string(retry_after_s_));
            Json j = Json::parse(r.body);
            j["parameters"]["retry_after"] = retry_after_s_;
            r.body = j.dump();
            return r;
        }
        if (!body.contains("chat_id") || !body["chat_id"].is_number_integer())
            return failure(400, "Bad Request: chat_id is empty");
        const int64_t chat_id = body["chat_id"].get<int64_t>();
        const bool known = std::any_of(chats_.begin(), chats_.end(),
                                       [&](const ChatInfo& c) { return c.id == chat_id; });
        if (!known) return failure(400, "Bad Request: chat not found");
        if (!body.contains("text") || !body["text"].is_string())
            return failure(400, "Bad Request: message text is empty");
        const std::string text = body["text"].get<std::string>();
        if (text.empty()) return failure(400, "Bad Request: message text is empty");
        if (utf16_units(text) > 4096) return failure(400, "Bad Request: message is too long");
        FakeTelegramMessage m;
        m.token = token;
        m.chat_id = chat_id;
        m.text = text;
        m.disable_web_page_preview = body.value("disable_web_page_preview", false) == true;
        sent_.push_back(m);
        Json msg;
        msg["message_id"] = next_message_id_++;
        msg["chat"] = chat_json(chat_id);
        msg["date"] = 1'700'000'000;
        msg["text"] = text;
        return success(std::move(msg));
    }

    if (method == "getUpdates") {
        const int64_t offset = body.value("offset", int64_t{0});
        const int64_t timeout_s = std::clamp<int64_t>(body.value("timeout", int64_t{0}), 0, 50);
        // An offset confirms every update before it.
        if (offset > 0)
            updates_.erase(std::remove_if(updates_.begin(), updates_.end(),
                                          [&](const Upd& u) { return u.id < offset; }),
                           updates_.end());
        cv_.wait_for(lk, std::chrono::seconds(timeout_s),
                     [&] { return stopping_ || !updates_.empty(); });
        Json result = Json::array();
        for (const auto& u : updates_) {
            Json msg;
            msg["message_id"] = next_message_id_++;
            msg["from"] = {{"id", u.chat_id}, {"is_bot", false}, {"first_name", "Ada"}};
            msg["chat"] = chat_json(u.chat_id);
            msg["chat"]["type"] = u.type;
            msg["date"] = u.date;
            msg["text"] = u.text;
            Json upd;
            upd["update_id"] = u.id;
            upd["message"] = std::move(msg);
            result.push_back(std::move(upd));
        }
        return success(std::move(result));
    }

    return failure(404, "Not Found");
}

}  // namespace vorlo::fakes
