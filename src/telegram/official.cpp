/*
 * Sends Telegram messages through a relay on behalf of the signed-in session, and manages the link
 * between the account and a chat. status, link, unlink and official_send take a token from the
 * session, build a request, send it through run and read a JSON object from the reply; failures
 * travel as short code strings. drain_official reads these codes to decide whether a queued line
 * is kept, dropped, or given up with the whole queue. It finishes with the outbox under outbox_mu
 * before it updates the displayed state under inner_mu.
 */
#include "telegram/official.h"

#include <algorithm>

#include "platform/json_value.h"
#include "platform/text.h"

namespace vorlo::telegram {

namespace official {

namespace {

// Decides whether a code from a reply may be passed on as it is. A "|" fails the test, so a reply
// cannot imitate codes built here with a number, such as "tgHttp|500".
bool service_code(std::string_view c) {
    if (c.size() < 2 || c.size() > 40 || c.substr(0, 2) != "tg") return false;
    return std::all_of(c.begin(), c.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    });
}

// Unicode white space as UTF-8: the ASCII ones, NEL, NBSP, the Ogham
// space, U+2000-U+200A, the line and paragraph separators, U+202F, U+205F
// and the ideographic space.
bool has_white_space(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return true;
        // Gives 0 past the end, so a sequence cut off there matches none of the tests.
        auto at = [&](size_t k) {
            return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
        };
        if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return true;
        if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return true;
        // U+2003 is E2 80 83, inside the first range. Stepping by single bytes is enough, because
        // in valid UTF-8 a lead byte does not occur inside another character.
        if (c == 0xE2 && at(1) == 0x80 &&
            ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF))
            return true;
        if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return true;
        if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return true;
    }
    return false;
}

// A missing, non-string or blank value gives the default bot. Leading "@" signs are dropped, so
// "@name" and "name" read the same.
std::string bot_name(const json::Value* v) {
    if (v && v->is_string()) {
        std::string_view t = trim_ws(v->s);
        if (!t.empty()) {
            while (!t.empty() && t.front() == '@') t.remove_prefix(1);
            return std::string(t);
        }
    }
    return std::string(kDefaultOfficialBot);
}

// Missing values and other types count as false, so neither the number 1 nor the text "true"
// passes.
bool is_true(const json::Value* v) {
    return v && v->type == json::Type::Bool && v->b;
}

std::string relay_base(TelegramManager& m) {
    return m.env.session.base() + std::string(kRelayPath);
}

// Copies the token into a header as plain text, so the request should go out through run, which
// wipes that copy.
http::Request request(std::string method, std::string url, const SecretString& token) {
    http::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    std::string bearer = "Bearer ";
    bearer += token.view();
    r.headers.emplace_back("Authorization", std::move(bearer));
    return r;
}

// Sends and wipes the bearer header.
ApiResult<std::string> run(TelegramManager& m, http::Request& req) {
    // The wipe must follow the call, which still reads the header. Afterwards the request cannot
    // be sent again, so the callers build a new one inside their callback.
    auto out = call(*m.relay_client, req);
    for (auto& [k, v] : req.headers)
        if (k == "Authorization") wipe_std_string(v);
    return out;
}

// with_session supplies the token to the callback. A sign-out error is renamed on the way out.
template <class T>
ApiResult<T> with_token(TelegramManager& m, const tvlink::api::Call<T>& call) {
    auto r = tvlink::api::with_session<T>(m.env.session, call);
    if (!r) return official_code(r.error());
    return r;
}

}  // namespace

ApiResult<std::string> call(http::Transport& client, const http::Request& req) {
    auto out = client.send(req);
    if (!out) {
        const auto& e = out.error();
        // A timeout is named first, even if an answer had begun. Another failure after an answer
        // is a bad response, and the rest count as unreachable.
        if (e.timed_out) return ApiError::code("tgTimeout");
        if (e.answered && e.kind != http::Failure::Unreachable)
            return ApiError::code("tgBadResponse");
        return ApiError::code("quorvaneUnreachable");
    }
    const long st = out->status;
    if (st >= 200 && st <= 299) return std::move(out.response().body);
    return error_of(st, out->body);
}

ApiError error_of(long status, std::string_view body) {
    // Decided before the body is read, so a code in the body cannot hide that the token was
    // refused.
    if (status == 401) return ApiError::unauthorized();
    if (auto v = json::parse(body); v && v->is_object()) {
        // A code from the service goes before the one derived from the status: 400 with
        // "tgBlocked" gives "tgBlocked", a bare 400 gives "tgBadText".
        if (const auto* c = v->find("code"); c && c->is_string() && service_code(c->s))
            return ApiError::code(c->s);
    }
    switch (status) {
        case 400:
            return ApiError::code("tgBadText");
        case 409:
            return ApiError::code("tgNotLinked");
        case 429:
            return ApiError::code("tgRateLimited");
        case 502:
            return ApiError::code("tgSendFailed");
        case 503:
            return ApiError::code("tgUnavailable");
        default:
            // Keeps the status after the bar: 500 becomes "tgHttp|500", and drain_official looks
            // for the start "tgHttp|5".
            return ApiError::code("tgHttp|" + std::to_string(status));
    }
}

Result<json::Value> parse_json(std::string_view body) {
    auto v = json::parse(body);
    if (!v || !v->is_object()) return Err{"tgBadResponse"};
    return std::move(*v);
}

// The slash that ends the prefix is part of the test, so a longer host name with the same
// beginning does not match.
bool is_telegram_link(std::string_view text) {
    constexpr std::string_view kPrefix = "https://t.me/";
    return text.size() >= kPrefix.size() && text.substr(0, kPrefix.size()) == kPrefix &&
           !has_white_space(text);
}

// Code and deep link are required, and a reply without either is refused as a whole. Bot name and
// expiry have fallbacks.
Result<LinkReply> parse_link(std::string_view body, uint64_t now_ms) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_json(body));
    LinkReply out;
    const auto* code = v.find("code");
    if (!code || !code->is_string() || trim_ws(code->s).empty()) return Err{"tgBadResponse"};
    out.code = std::string(trim_ws(code->s));
    const auto* deep = v.find("deepLink");
    if (!deep || !deep->is_string()) return Err{"tgBadResponse"};
    const std::string_view link = trim_ws(deep->s);
    if (link.empty() || !is_telegram_link(link)) return Err{"tgBadResponse"};
    out.deep_link = std::string(link);
    out.bot = bot_name(v.find("bot"));
    out.expires_at_ms = tvlink::api::time_ms(v.find("expiresAt")).value_or(now_ms + kLinkCodeMs);
    return out;
}

// Fails just when the body is not a JSON object. Absent flags read as false, so an empty object
// means neither available nor linked.
Result<ServerView> parse_view(std::string_view body) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_json(body));
    ServerView out;
    out.available = is_true(v.find("available"));
    out.linked = is_true(v.find("linked"));
    out.bot = bot_name(v.find("bot"));
    if (const auto* l = v.find("chatLabel"); l && l->is_string() && !trim_ws(l->s).empty())
        out.chat_label = std::string(trim_ws(l->s));
    out.linked_at = tvlink::api::time_ms(v.find("linkedAt"));
    return out;
}

ApiError official_code(ApiError e) {
    if (e.is("tvSignedOut")) return ApiError::code("tgSignedOut");
    return e;
}

ApiResult<ServerView> status(TelegramManager& m) {
    const std::string url = relay_base(m);
    return with_token<ServerView>(m, [&](const SecretString& token) -> ApiResult<ServerView> {
        auto req = request("GET", url, token);
        auto body = run(m, req);
        if (!body) return body.error();
        auto view = parse_view(*body);
        if (!view) return ApiError::code(view.error());
        return std::move(*view);
    });
}

ApiResult<LinkReply> link(TelegramManager& m) {
    const std::string url = relay_base(m) + "/link";
    // Taken before the request, so time spent waiting for the reply shortens the fallback expiry
    // instead of stretching it.
    const uint64_t started = m.now();
    return with_token<LinkReply>(m, [&](const SecretString& token) -> ApiResult<LinkReply> {
        auto req = request("POST", url, token);
        req.headers.emplace_back("Content-Type", "application/json");
        req.body = "{}";
        auto body = run(m, req);
        if (!body) return body.error();
        auto reply = parse_link(*body, started);
        if (!reply) return ApiError::code(reply.error());
        return std::move(*reply);
    });
}

ApiResult<bool> unlink(TelegramManager& m) {
    const std::string url = relay_base(m);
    return with_token<bool>(m, [&](const SecretString& token) -> ApiResult<bool> {
        auto req = request("DELETE", url, token);
        auto body = run(m, req);
        if (!body) return body.error();
        auto v = parse_json(*body);
        if (!v) return ApiError::code(v.error());
        // False is not an error here: the call went through, but the reply did not confirm that a
        // link was removed.
        return is_true(v->find("unlinked"));
    });
}

}  // namespace official

namespace tasks {

official::ApiResult<bool> official_send(TelegramManager& m, std::string_view text) {
    using official::ApiError;
    const std::string url = m.env.session.base() + std::string(kRelayPath) + "/send";
    Json body = Json::object();
    body["text"] = clip(text);
    const std::string body_text = body.dump();
    // Held through the wait and the request, so sends from several threads go out one after
    // another. drain_official arrives here with outbox_mu held, so code that holds this gate must
    // not wait for outbox_mu.
    std::lock_guard gate(m.own.send_gate.mu);
    const uint64_t last = m.own.send_gate.last_finish_ms;
    const uint64_t start = m.now();
    // The gap runs from the end of one send to the start of the next. If the spacing were 1,000, a
    // last finish at 5,000 and a start at 5,300 would give a sleep of 700.
    if (start < last + kSendSpacingMs)
        m.env.sleeper.sleep_ms(static_cast<int64_t>(last + kSendSpacingMs - start));
    auto r = tvlink::api::with_session<bool>(
        m.env.session, [&](const SecretString& token) -> official::ApiResult<bool> {
            auto req = official::request("POST", url, token);
            req.headers.emplace_back("Content-Type", "application/json");
            req.body = body_text;
            auto reply = official::run(m, req);
            if (!reply) return reply.error();
            auto v = official::parse_json(*reply);
            if (!v) return ApiError::code(v.error());
            const auto* ok = v->find("ok");
            // A success status is not enough; the reply must also say ok. The code used here makes
            // drain_official keep the line and try later.
            if (!ok || ok->type != json::Type::Bool || !ok->b)
                return ApiError::code("tgSendFailed");
            return true;
        });
    // Set after a failure too, so the next attempt keeps its distance as well.
    m.own.send_gate.last_finish_ms = m.now();
    if (!r) return official::official_code(r.error());
    return r;
}

void queue_official(TelegramManager& m, std::vector<std::string> lines) {
    {
        std::lock_guard lk(m.outbox_mu);
        for (auto& l : lines) m.outbox.push(std::move(l), m.now());
    }
    // Called after the block above has released outbox_mu, because drain_official takes that lock
    // itself.
    drain_official(m);
}

// Works in two phases: the first sends under outbox_mu and notes the outcome in locals, the second
// carries that outcome into the inner state. Sending stops at the first error that concerns more
// than the line itself.
void drain_official(TelegramManager& m) {
    enum class End { Drained, Waiting, BackedOff, SignedOut, Unlinked };
    End end = End::Drained;
    std::string end_code;
    uint64_t sent = 0;
    std::optional<std::string> line_error;
    std::optional<std::string> note;
    uint64_t left = 0;
    {
        std::lock_guard lk(m.outbox_mu);
        Outbox& ob = m.outbox;
        // Read once, so the pauses set below count from the start of the drain.
        const uint64_t now = m.now();
        ob.expire(now);
        if (now < ob.paused_until_ms) {
            end = ob.lines.empty() ? End::Drained : End::Waiting;
        } else {
            while (!ob.lines.empty()) {
                auto r = official_send(m, ob.lines.front().first);
                if (r) {
                    // A line leaves the queue after its send has succeeded, so a back-off keeps it
                    // in front and the order holds.
                    ob.lines.pop_front();
                    ++sent;
                    // A later success clears the error of a line that was dropped earlier in this
                    // drain.
                    line_error.reset();
                    continue;
                }
                const std::string code = r.error().code();
                if (code == "tgRateLimited") {
                    ob.paused_until_ms = now + 60'000;
                    end = End::BackedOff;
                } else if (code == "tgTimeout" || code == "tgSendFailed" ||
                           code == "tgUnavailable" || code == "quorvaneUnreachable" ||
                           code.rfind("tgHttp|5", 0) == 0) {
                    ob.paused_until_ms = now + 30'000;
                    end = End::BackedOff;
                } else if (code == "tgSignedOut" || code == "tvSignedOut" ||
                           code == "tgNotLinked" || code == "tgBlocked") {
                    // These errors would meet the other lines too, so the whole queue is given up,
                    // the failed line included.
                    ob.dropped += ob.lines.size();
                    ob.lines.clear();
                    ob.paused_until_ms = 0;
                    end = (code == "tgNotLinked" || code == "tgBlocked") ? End::Unlinked
                                                                         : End::SignedOut;
                } else {
                    // Other codes are taken to concern this line alone, for instance "tgBadText"
                    // or "tgHttp|404". It is dropped so that it cannot hold up the lines behind
                    // it.
                    ob.lines.pop_front();
                    ++ob.dropped;
                    line_error = code;
                    continue;
                }
                end_code = code;
                break;
            }
        }
        // Losses are folded into one note and the count starts again. Three lines given up at a
        // sign-out, with no earlier losses, read "tgQueueDropped|3".
        if (ob.dropped > 0) note = "tgQueueDropped|" + std::to_string(ob.dropped);
        ob.dropped = 0;
        left = ob.lines.size();
    }
    std::optional<Settings> to_save;
    {
        std::lock_guard lk(m.inner_mu);
        Inner& in = m.inner;
        auto set_error = [&](std::string code) {
            in.last_error = std::move(code);
            in.last_error_from_poll = false;
        };
        in.queued = left;
        if (sent > 0) {
            in.last_sent_at = m.now();
            in.unavailable = false;
            // An error that came from the poll stays, since a successful send says nothing about
            // it.
            if (!in.last_error_from_poll) in.last_error.reset();
        }
        switch (end) {
            case End::BackedOff:
                in.unavailable = end_code == "tgUnavailable";
                set_error(end_code);
                break;
            case End::Unlinked:
                // A blocked bot keeps its link settings. A missing link clears them, and the copy
                // taken here is saved after inner_mu is released.
                if (end_code == "tgBlocked") {
                    in.blocked = true;
                } else {
                    in.clear_official();
                    to_save = in.settings;
                }
                set_error(end_code);
                break;
            case End::SignedOut:
                // The sign-out shows in these two flags. The fall-through then records a line
                // error or the note about dropped lines instead of the sign-out code.
                in.paused = true;
                in.signed_in = false;
                [[fallthrough]];
            case End::Drained:
            case End::Waiting:
                // The error of a single line goes before the general note about dropped ones.
                if (line_error)
                    set_error(*line_error);
                else if (note)
                    set_error(*note);
                break;
        }
    }
    if (to_save) {
        if (auto st = save_settings(m, *to_save); !st) set_error(m, st.error(), false);
    }
}

}  // namespace tasks

}  // namespace vorlo::telegram
