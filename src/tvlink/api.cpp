#include "tvlink/api.h"

#include <limits>

#include "platform/runtime.h"
#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::tvlink::api {

namespace {

constexpr auto kRequestTimeout = std::chrono::seconds(10);
constexpr auto kConnectTimeout = std::chrono::seconds(10);

ApiError bad_response() {
    return ApiError::code("tvBadResponse");
}

ApiResult<json::Value> parse_body(std::string_view body) {
    auto v = json::parse(trim_ws(body));
    if (!v) return bad_response();
    return std::move(*v);
}

std::optional<uint64_t> non_negative_integer(const json::Value* v) {
    if (v && v->type == json::Type::UInt) return v->u;
    return std::nullopt;
}

std::optional<bool> boolean(const json::Value* v) {
    if (v && v->type == json::Type::Bool) return v->b;
    return std::nullopt;
}

Json opt(const std::optional<uint64_t>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// A value in a header must not end the line it stands on.
bool header_safe(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

http::Request request(std::string method, std::string url) {
    http::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
}

http::Request json_request(std::string method, std::string url, std::string body) {
    auto r = request(std::move(method), std::move(url));
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    return r;
}

ApiError map_transport(const http::Error& e) {
    if (e.timed_out) return ApiError::code("tvTimeout");
    return ApiError::code("quorvaneUnreachable");
}

// Wipes the bearer header of a request once it is sent.
struct BearerHeader {
    http::Request& req;
    BearerHeader(http::Request& r, const SecretString& token) : req(r) {
        std::string value = "Bearer ";
        value.append(token.view());
        req.headers.emplace_back("Authorization", std::move(value));
    }
    ~BearerHeader() {
        for (auto& [k, v] : req.headers)
            if (k == "Authorization") wipe_std_string(v);
    }
};

}  // namespace

std::string ApiError::code() const {
    switch (kind_) {
        case Kind::Unauthorized:
            return "sessionExpired";
        case Kind::Conflict:
            return "tvRotateConflict";
        case Kind::Code:
            return text_;
    }
    return text_;
}

void to_json(Json& j, const ServerStatus& v) {
    j = Json::object();
    j["active"] = v.active;
    j["createdAt"] = opt(v.created_at);
    j["lastReceivedAt"] = opt(v.last_received_at);
    j["received24h"] = v.received_24h;
    j["pending"] = v.pending;
    j["notifyOffline"] = v.notify_offline ? Json(*v.notify_offline) : Json(nullptr);
    j["offlineAfterS"] = v.offline_after_s ? Json(*v.offline_after_s) : Json(nullptr);
    j["lastSeenAt"] = opt(v.last_seen_at);
}

void to_json(Json& j, const ServerSettings& v) {
    j = Json::object();
    j["notifyOffline"] = v.notify_offline;
    j["offlineAfterS"] = v.offline_after_s;
    j["telegram"] = v.telegram;
}

void to_json(Json& j, const CreatedUrl& v) {
    j = Json::object();
    j["url"] = v.url;
    j["createdAt"] = opt(v.created_at);
    j["plainHttp"] = v.plain_http;
}

std::optional<uint64_t> time_ms(const json::Value* v) {
    if (!v) return std::nullopt;
    if (v->type == json::Type::UInt) return v->u;
    if (v->type == json::Type::Double) {
        // An integral double (1.7e12) is no integer in the reply's own terms.
        return std::nullopt;
    }
    if (!v->is_string()) return std::nullopt;
    if (auto ms = signal::time::parse_rfc3339_ms(v->s)) return static_cast<uint64_t>(*ms);
    return parse_u64(trim_ws(v->s));
}

ApiError status_error(long status) {
    switch (status) {
        case 401:
            return ApiError::unauthorized();
        case 403:
            return ApiError::code("tvForbidden");
        case 409:
            return ApiError::conflict();
        case 429:
            return ApiError::code("tvRateLimited");
        default:
            return ApiError::code(err_code("tvHttp", std::to_string(status)));
    }
}

ApiResult<ServerStatus> parse_status(std::string_view body) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
    if (!v.is_object()) return bad_response();
    ServerStatus s;
    s.active = boolean(v.find("active")).value_or(false);
    s.created_at = time_ms(v.find("createdAt"));
    s.last_received_at = time_ms(v.find("lastReceivedAt"));
    s.received_24h = non_negative_integer(v.find("received24h")).value_or(0);
    s.pending = non_negative_integer(v.find("pending")).value_or(0);
    s.notify_offline = boolean(v.find("notifyOffline"));
    if (auto n = non_negative_integer(v.find("offlineAfterS")))
        s.offline_after_s = static_cast<uint32_t>(*n);
    s.last_seen_at = time_ms(v.find("lastSeenAt"));
    return s;
}

ApiResult<CreatedUrl> parse_created(std::string_view body) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
    if (!v.is_object()) return bad_response();
    const json::Value* url = v.find("url");
    if (!url || !url->is_string()) return bad_response();
    const bool https = url->s.starts_with("https://");
    if (!https && !url->s.starts_with("http://")) return bad_response();
    CreatedUrl out;
    out.url = url->s;
    out.created_at = time_ms(v.find("createdAt"));
    out.plain_http = !https;
    return out;
}

ApiResult<ServerSettings> parse_settings(std::string_view body) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
    if (!v.is_object()) return bad_response();
    auto notify = boolean(v.find("notify_offline"));
    auto after = non_negative_integer(v.find("offline_after_s"));
    if (!notify || !after) return bad_response();
    ServerSettings out;
    out.notify_offline = *notify;
    out.offline_after_s = static_cast<uint32_t>(*after);
    if (const json::Value* t = v.find("telegram"); t && t->is_string()) out.telegram = t->s;
    return out;
}

bool Session::wait_change(std::optional<uint64_t>, std::stop_token stop,
                          std::chrono::milliseconds limit) {
    return sleep_for(stop, limit);
}

namespace {

// An event id as the feed gives it: a text trimmed of white space (none
// when nothing remains), or a number as its decimal text.
std::optional<std::string> event_id(const json::Value& id) {
    if (id.is_string()) {
        std::string text(trim_ws(id.s));
        if (text.empty()) return std::nullopt;
        return text;
    }
    if (id.is_number()) return json::to_json(id).dump();
    return std::nullopt;
}

}  // namespace

ApiResult<FeedHead> parse_head(std::string_view body) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
    const json::Value* id = v.is_object() ? v.find("id") : nullptr;
    if (!id) return bad_response();
    FeedHead out;
    out.now = time_ms(v.find("now"));
    if (id->is_null()) return out;
    out.newest = event_id(*id);
    if (!out.newest) return bad_response();
    return out;
}

ApiResult<EventsPage> parse_events_value(const json::Value& v) {
    const json::Value* events = v.is_object() ? v.find("events") : nullptr;
    if (!events || !events->is_array()) return bad_response();
    EventsPage page;
    page.now = time_ms(v.find("now"));
    for (const auto& e : events->items) {
        if (!e.is_object()) continue;
        Event ev;
        const json::Value* id = e.find("id");
        auto read_id = id ? event_id(*id) : std::nullopt;
        if (!read_id) continue;
        ev.id = std::move(*read_id);
        const json::Value* body = e.find("body");
        if (body && body->is_string()) {
            ev.body = body->s;
        } else if (body && !body->is_null()) {
            ev.body = json::to_json(*body).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        ev.test = boolean(e.find("test")).value_or(false);
        ev.app_offline = boolean(e.find("appOffline")).value_or(false);
        ev.received_at = time_ms(e.find("receivedAt"));
        page.events.push_back(std::move(ev));
    }
    return page;
}

ApiResult<EventsPage> parse_events(std::string_view body) {
    VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
    return parse_events_value(v);
}

Api::Api()
    : request_(http::ClientOptions{.total_timeout = kRequestTimeout,
                                   .connect_timeout = kConnectTimeout}),
      stream_(http::ClientOptions{.total_timeout = std::chrono::milliseconds(0),
                                  .connect_timeout = kConnectTimeout}) {}

std::string Api::url(const std::string& base, std::string_view suffix,
                     const std::vector<std::pair<std::string, std::string>>& query) {
    std::string out = base;
    while (!out.empty() && out.back() == '/') out.pop_back();
    out += kWebhookPath;
    out += suffix;
    if (!query.empty()) out += "?" + http::query_string(query);
    return out;
}

ApiResult<std::string> Api::send(http::Request req, const SecretString& token) {
    if (!http::credential_safe_url(req.url)) return ApiError::code("insecureServiceBase");
    BearerHeader bearer(req, token);
    auto r = request_.send(req);
    if (!r) return map_transport(r.error());
    if (r->status < 200 || r->status > 299) return status_error(r->status);
    return std::move(r.response().body);
}

ApiResult<ServerStatus> Api::status(Session& s) {
    const std::string base = s.base();
    return with_session<ServerStatus>(s, [&](const SecretString& t) -> ApiResult<ServerStatus> {
        VORLO_ASSIGN_OR_RETURN(auto body, send(request("GET", url(base, "")), t));
        return parse_status(body);
    });
}

ApiResult<CreatedUrl> Api::create(Session& s) {
    const std::string base = s.base();
    auto once = [&](const SecretString& t) -> ApiResult<CreatedUrl> {
        VORLO_ASSIGN_OR_RETURN(auto body, send(json_request("POST", url(base, ""), "{}"), t));
        return parse_created(body);
    };
    auto r = with_session<CreatedUrl>(s, once);
    if (!r.ok() && r.error().kind() == ApiError::Kind::Conflict)
        r = with_session<CreatedUrl>(s, once);
    return r;
}

ApiResult<bool> Api::revoke(Session& s) {
    const std::string base = s.base();
    return with_session<bool>(s, [&](const SecretString& t) -> ApiResult<bool> {
        VORLO_ASSIGN_OR_RETURN(auto body, send(request("DELETE", url(base, "")), t));
        VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
        const json::Value* revoked = v.is_object() ? v.find("revoked") : nullptr;
        return revoked && revoked->type == json::Type::Bool && revoked->b;
    });
}

namespace {

ApiError no_url_for_404(ApiError e) {
    if (e.is("tvHttp|404")) return ApiError::code("tvNoUrl");
    return e;
}

}  // namespace

ApiResult<ServerSettings> Api::settings(Session& s) {
    const std::string base = s.base();
    auto r =
        with_session<ServerSettings>(s, [&](const SecretString& t) -> ApiResult<ServerSettings> {
            VORLO_ASSIGN_OR_RETURN(auto body, send(request("GET", url(base, "/settings")), t));
            return parse_settings(body);
        });
    if (!r) return no_url_for_404(r.error());
    return r;
}

ApiResult<ServerSettings> Api::set_settings(Session& s, std::optional<bool> notify_offline,
                                            std::optional<uint32_t> offline_after_s) {
    const std::string base = s.base();
    Json body = Json::object();
    if (notify_offline) body["notify_offline"] = *notify_offline;
    if (offline_after_s) body["offline_after_s"] = *offline_after_s;
    const std::string text = body.dump();
    auto r =
        with_session<ServerSettings>(s, [&](const SecretString& t) -> ApiResult<ServerSettings> {
            VORLO_ASSIGN_OR_RETURN(auto reply,
                                   send(json_request("PATCH", url(base, "/settings"), text), t));
            return parse_settings(reply);
        });
    if (!r) return no_url_for_404(r.error());
    return r;
}

ApiResult<std::monostate> Api::test(Session& s) {
    const std::string base = s.base();
    auto r =
        with_session<std::monostate>(s, [&](const SecretString& t) -> ApiResult<std::monostate> {
            VORLO_ASSIGN_OR_RETURN(auto body,
                                   send(json_request("POST", url(base, "/test"), "{}"), t));
            VORLO_ASSIGN_OR_RETURN(auto v, parse_body(body));
            const json::Value* test = v.is_object() ? v.find("test") : nullptr;
            if (!test || test->type != json::Type::Bool || !test->b) return bad_response();
            return std::monostate{};
        });
    if (!r) {
        if (r.error().is("tvRateLimited")) return ApiError::code("tvTestRateLimited");
        return no_url_for_404(r.error());
    }
    return r;
}

ApiResult<EventsPage> Api::events(Session& s, const std::optional<std::string>& cursor) {
    const std::string base = s.base();
    std::vector<std::pair<std::string, std::string>> query{{"limit", std::to_string(kPageLimit)}};
    if (cursor) query.emplace_back("after", *cursor);
    const std::string target = url(base, "/events", query);
    return with_session<EventsPage>(s, [&](const SecretString& t) -> ApiResult<EventsPage> {
        VORLO_ASSIGN_OR_RETURN(auto body, send(request("GET", target), t));
        return parse_events(body);
    });
}

ApiResult<FeedHead> Api::head(Session& s) {
    const std::string target = url(s.base(), "/events/head");
    auto r = with_session<FeedHead>(s, [&](const SecretString& t) -> ApiResult<FeedHead> {
        VORLO_ASSIGN_OR_RETURN(auto body, send(request("GET", target), t));
        return parse_head(body);
    });
    if (!r && r.error().is("tvHttp|404")) return walk_to_head(s);
    return r;
}

ApiResult<FeedHead> Api::walk_to_head(Session& s) {
    // Far more than the service keeps; a feed that never ends is a fault.
    constexpr int kMaxPages = 400;
    FeedHead out;
    for (int i = 0; i < kMaxPages; ++i) {
        VORLO_ASSIGN_OR_RETURN(auto page, events(s, out.newest));
        if (!out.now) out.now = page.now;
        if (page.events.empty()) return out;
        const std::string& last = page.events.back().id;
        if (last == out.newest) return out;
        out.newest = last;
        if (page.events.size() < kPageLimit) return out;
    }
    return bad_response();
}

ApiResult<Api::StreamEnd> Api::stream(const std::string& base, const SecretString& token,
                                      const std::optional<std::string>& cursor,
                                      const StreamOpen& open) {
    std::vector<std::pair<std::string, std::string>> query;
    if (cursor) query.emplace_back("after", *cursor);
    http::Request req = request("GET", url(base, "/events/stream", query));
    if (!http::credential_safe_url(req.url)) return ApiError::code("insecureServiceBase");
    req.headers.emplace_back("Accept", "text/event-stream");
    if (cursor && header_safe(*cursor)) req.headers.emplace_back("Last-Event-ID", *cursor);
    req.idle_timeout = open.silence;
    req.cancelled = open.cancelled;
    std::optional<long> refused;
    bool stopped = false;
    req.on_start = [&refused](long status) {
        if (status >= 200 && status <= 299) return true;
        refused = status;
        return false;
    };
    req.on_answered = [&open](long status) {
        if (status >= 200 && status <= 299 && open.on_open) open.on_open();
    };
    req.on_chunk = [&](std::string_view chunk) {
        if (open.on_chunk(chunk)) return true;
        stopped = true;
        return false;
    };
    BearerHeader bearer(req, token);
    auto r = stream_.send(req);
    if (refused) return status_error(*refused);
    if (r.ok()) {
        if (r->status < 200 || r->status > 299) return status_error(r->status);
        return StreamEnd::Closed;
    }
    const auto& e = r.error();
    if (e.kind == http::Failure::Aborted) return StreamEnd::Stopped;
    if (e.timed_out && e.answered) return StreamEnd::Idle;
    if (e.timed_out) return ApiError::code("tvTimeout");
    if (e.answered) return ApiError::code("tvStreamRead");
    return ApiError::code("quorvaneUnreachable");
}

}  // namespace vorlo::tvlink::api
