#include "telegram/api.h"

#include <algorithm>

#include "platform/build_info.h"
#include "platform/text.h"

namespace vorlo::telegram {

namespace {

std::string_view trim_slashes(std::string_view s) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return s;
}

struct Envelope {
    bool ok = false;
    std::optional<json::Value> result;
    std::optional<uint16_t> error_code;
    std::optional<json::Value> parameters;
};

Status read_json(const json::Ctx& c, const json::Value& v, Envelope& out) {
    json::ObjectReader r(c, v, "Envelope");
    r.req("ok", out.ok).opt("result", out.result).opt("error_code", out.error_code);
    r.opt("parameters", out.parameters);
    return r.finish();
}

// Token texts are "<digits>:<letters, digits, _ and ->"; anything else could
// change the request path, so it never goes out.
bool token_path_safe(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
               ch == ':' || ch == '_' || ch == '-';
    });
}

// Length of the UTF-8 sequence led by `c` and its UTF-16 units; a stray
// byte counts as one of each so broken text still clips safely.
std::pair<size_t, size_t> char_at(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > s.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return {1, 1};
    return {len, len == 4 ? 2 : 1};
}

}  // namespace

std::string bot_api_base(const std::optional<std::string>& override_base) {
    if (!build::kAllowLoopbackExchange || !override_base) return std::string(kBotApiBase);
    const std::string s = ascii_lower(*override_base);
    std::string_view rest;
    if (s.rfind("http://", 0) == 0)
        rest = std::string_view(s).substr(7);
    else if (s.rfind("https://", 0) == 0)
        rest = std::string_view(s).substr(8);
    else
        return std::string(kBotApiBase);
    if (!http::loopback_authority(rest)) return std::string(kBotApiBase);
    return *override_base;
}

std::optional<std::string> Chat::label() const {
    if (username) return "@" + *username;
    if (first_name) return *first_name;
    return std::nullopt;
}

Status read_json(const json::Ctx& c, const json::Value& v, Chat& out) {
    json::ObjectReader r(c, v, "Chat");
    r.req("id", out.id).def("type", out.type).opt("username", out.username);
    r.opt("first_name", out.first_name).array_form(1);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, Message& out) {
    json::ObjectReader r(c, v, "Message");
    r.req("chat", out.chat).def("date", out.date).opt("text", out.text).array_form(1);
    return r.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, Update& out) {
    json::ObjectReader r(c, v, "Update");
    r.req("update_id", out.update_id).opt("message", out.message).array_form(1);
    return r.finish();
}

std::string status_code(uint16_t status) {
    switch (status) {
        case 400:
        case 403:
            return "telegramChatUnreachable";
        case 401:
        case 404:
            return "telegramTokenRejected";
        case 409:
            return "telegramPollConflict";
        case 429:
            return "telegramRateLimited";
        default:
            return "telegramHttp|" + std::to_string(status);
    }
}

std::string transport_code(const http::Error& e) {
    if (e.timed_out) return "telegramTimeout";
    // The head arrived but the body could not be taken in.
    if (e.answered && e.kind != http::Failure::Unreachable) return "telegramBadResponse";
    return "telegramNetwork";
}

namespace {

Result<json::Value> parse_envelope(uint16_t status, std::string_view body,
                                   std::optional<uint64_t>* retry_after_s) {
    auto env = json::read_text<Envelope>(body);
    if (!env) {
        if (status >= 200 && status <= 299) return Err{"telegramBadResponse"};
        return Err{status_code(status)};
    }
    if (env->ok && env->result) return std::move(*env->result);
    if (retry_after_s && env->parameters) {
        if (const auto* ra = env->parameters->find("retry_after");
            ra && ra->type == json::Type::UInt)
            *retry_after_s = ra->u;
    }
    return Err{status_code(env->error_code ? *env->error_code : status)};
}

}  // namespace

Result<json::Value> parse_reply(uint16_t status, std::string_view body) {
    return parse_envelope(status, body, nullptr);
}

std::string clip(std::string_view text) {
    size_t units = 0;
    size_t cut = 0;  // byte end of the part kept when clipping (3999 units)
    for (size_t i = 0; i < text.size();) {
        auto [len, u] = char_at(text, i);
        if (units + u <= kMaxTextUnits - 1) cut = i + len;
        units += u;
        i += len;
        if (units > kMaxTextUnits) break;
    }
    if (units <= kMaxTextUnits) return std::string(text);
    std::string out(text.substr(0, cut));
    out += "\u2026";
    return out;
}

Api::Api(std::string_view base, std::shared_ptr<http::Transport> transport)
    : base_(trim_slashes(base)), transport_(std::move(transport)) {
    if (!transport_) {
        http::ClientOptions o;
        o.total_timeout = kRequestTimeout;
        transport_ = std::make_shared<http::Client>(o);
    }
}

Result<json::Value> Api::call(const SecretString& token, std::string_view method, const Json& body,
                              std::chrono::milliseconds timeout,
                              std::optional<uint64_t>* retry_after_s,
                              std::function<bool()> cancelled) const {
    if (!token_path_safe(token.view())) return Err{"telegramTokenRejected"};
    http::Request req;
    req.method = "POST";
    req.url.reserve(base_.size() + token.size() + method.size() + 8);
    req.url.append(base_).append("/bot").append(token.view()).append("/").append(method);
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body.dump();
    req.timeout = timeout;
    req.cancelled = std::move(cancelled);
    auto out = transport_->send(req);
    // The address carries the token.
    wipe_std_string(req.url);
    if (!out) return Err{transport_code(out.error())};
    const long st = out->status;
    const auto status = static_cast<uint16_t>(std::clamp<long>(st, 0, 65535));
    return parse_envelope(status, out->body, retry_after_s);
}

namespace tasks {

Status send(OwnBot& bot, const SecretString& token, int64_t chat_id, std::string_view text) {
    Result<json::Value> res = Err{""};
    uint64_t now = 0;
    {
        std::lock_guard gate(bot.send_gate.mu);
        const uint64_t last = bot.send_gate.last_finish_ms;
        const uint64_t start = wall_ms(bot.clock);
        if (start < last + kSendSpacingMs)
            bot.sleeper.sleep_ms(static_cast<int64_t>(last + kSendSpacingMs - start));
        Json body;
        body["chat_id"] = chat_id;
        body["text"] = clip(text);
        body["disable_web_page_preview"] = true;
        std::optional<uint64_t> retry_after;
        res = bot.api.call(token, "sendMessage", body, kRequestTimeout, &retry_after);
        now = wall_ms(bot.clock);
        uint64_t finish = now;
        // Asked to wait: hold the next send back until the pause is over
        // (capped at an hour so a bad answer cannot stall the gate for good).
        if (retry_after) {
            const uint64_t pause = std::min<uint64_t>(*retry_after, 3600) * 1000;
            if (pause > kSendSpacingMs) finish = now + pause - kSendSpacingMs;
        }
        bot.send_gate.last_finish_ms = finish;
    }
    if (bot.on_outcome) {
        Status st;
        if (!res) st = Err{res.error()};
        bot.on_outcome(st, now);
        return st;
    }
    std::lock_guard lk(bot.record_mu);
    if (res) {
        bot.record.last_sent_at = now;
        if (bot.record.last_error && !bot.record.last_error_from_poll)
            bot.record.last_error.reset();
        return {};
    }
    bot.record.last_error = res.error();
    bot.record.last_error_from_poll = false;
    return Err{res.error()};
}

}  // namespace tasks

}  // namespace vorlo::telegram
