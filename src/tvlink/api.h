#pragma once
// The client of the product web service's webhook link: the user's webhook
// URL, its status and offline-notice settings, the test alert and the
// events that TradingView posted to it. The app listens on no port; it
// reads the events from the service, as pages or as an event stream.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/http.h"
#include "platform/json.h"
#include "platform/json_value.h"
#include "platform/result.h"
#include "platform/secret_string.h"

namespace vorlo::tvlink::api {

inline constexpr std::string_view kWebhookPath = "/api/fenu/tv-webhook";
inline constexpr uint32_t kPageLimit = 50;

class ApiError {
  public:
    enum class Kind : uint8_t { Unauthorized, Conflict, Code };

    static ApiError unauthorized() { return ApiError(Kind::Unauthorized, {}); }
    static ApiError conflict() { return ApiError(Kind::Conflict, {}); }
    static ApiError code(std::string text) { return ApiError(Kind::Code, std::move(text)); }

    Kind kind() const { return kind_; }
    // "sessionExpired", "tvRotateConflict" or the carried code.
    std::string code() const;
    bool is(std::string_view c) const { return kind_ == Kind::Code && text_ == c; }

  private:
    ApiError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
    Kind kind_;
    std::string text_;
};

template <class T>
using ApiResult = Result<T, ApiError>;

// The link's status on the service; absent values shown as null.
struct ServerStatus {
    bool active = false;
    std::optional<uint64_t> created_at;
    std::optional<uint64_t> last_received_at;
    uint64_t received_24h = 0;
    uint64_t pending = 0;
    std::optional<bool> notify_offline;
    std::optional<uint32_t> offline_after_s;
    std::optional<uint64_t> last_seen_at;
    bool operator==(const ServerStatus&) const = default;
};
void to_json(Json& j, const ServerStatus& v);

// The offline notice: the service tells the user's Telegram when the app has
// not fetched events for a while.
struct ServerSettings {
    bool notify_offline = false;
    uint32_t offline_after_s = 0;
    std::string telegram = "unknown";
    bool operator==(const ServerSettings&) const = default;
};
void to_json(Json& j, const ServerSettings& v);

struct CreatedUrl {
    std::string url;
    std::optional<uint64_t> created_at;
    // The service gave a plain http URL: TradingView would send the alert,
    // passphrase included, unencrypted. Shown so the page can warn.
    bool plain_http = false;
};
void to_json(Json& j, const CreatedUrl& v);

struct Event {
    std::optional<uint64_t> received_at;  // when the service received the alert
    std::string id;
    std::string body;  // the alert as TradingView posted it
    bool test = false;
    bool app_offline = false;
};

struct EventsPage {
    std::optional<uint64_t> now;  // the service's clock when it answered
    std::vector<Event> events;
};

// Where the feed ends now: the id of its newest event (none while it holds
// none), and the service's clock as it answered.
struct FeedHead {
    std::optional<std::string> newest;
    std::optional<uint64_t> now;
};

// Where the access token comes from: the membership session.
class Session {
  public:
    virtual ~Session() = default;
    // The service base URL, without a trailing path.
    virtual std::string base() const = 0;
    // A usable access token, refreshed first when close to expiry; none when
    // nobody is signed in or the refresh failed.
    virtual std::optional<SecretString> fresh_access_token() = 0;
    // Forces a refresh after `stale` drew a 401; whether a session remains.
    virtual bool renew(const SecretString& stale) = 0;
    // Which sign-in the tokens belong to: it changes with every sign-in and
    // sign-out, so what was read under one is never acted on under another.
    // None while signed out.
    virtual std::optional<uint64_t> sign_in_id() const { return 0; }
    // The signed-in account; a folder keeps where each account's link
    // stands. None while signed out.
    virtual std::optional<std::string> account() const { return std::string(); }
    // Waits at most `limit`, ending early when sign_in_id() is no longer
    // `seen` (a session restored, a sign-in, a sign-out); false when `stop`
    // ended it.
    virtual bool wait_change(std::optional<uint64_t> seen, std::stop_token stop,
                             std::chrono::milliseconds limit);
};

// A time that may be missing: a non-negative integer, an RFC 3339 text with a
// zone, or a text of decimal digits; none otherwise.
std::optional<uint64_t> time_ms(const json::Value* v);

// 401, 403, 409, 429 and every other status outside 200-299.
ApiError status_error(long status);

ApiResult<ServerStatus> parse_status(std::string_view body);
ApiResult<CreatedUrl> parse_created(std::string_view body);
ApiResult<ServerSettings> parse_settings(std::string_view body);
ApiResult<EventsPage> parse_events(std::string_view body);
ApiResult<EventsPage> parse_events_value(const json::Value& v);
// {"now", "id"}: the newest event's id (a text or a number), null while the
// feed holds none.
ApiResult<FeedHead> parse_head(std::string_view body);

// The request as one call of it; re-run with a fresh token after a 401.
template <class T>
using Call = std::function<ApiResult<T>(const SecretString& token)>;

// Runs `call` with a fresh token; after a 401 renews the session once and
// runs it once more, whose outcome stands. No token, or a failed renewal:
// "tvSignedOut".
template <class T>
ApiResult<T> with_session(Session& session, const Call<T>& call) {
    auto token = session.fresh_access_token();
    if (!token) return ApiError::code("tvSignedOut");
    auto first = call(*token);
    if (first.ok() || first.error().kind() != ApiError::Kind::Unauthorized) return first;
    if (!session.renew(*token)) return ApiError::code("tvSignedOut");
    auto again = session.fresh_access_token();
    if (!again) return ApiError::code("tvSignedOut");
    return call(*again);
}

// What a stream request does with its body, and when it gives up.
struct StreamOpen {
    std::function<bool(std::string_view chunk)> on_chunk;  // false ends it
    std::function<bool()> cancelled;
    // The service accepted the stream (a 2xx), before any of its body.
    std::function<void()> on_open;
    std::chrono::milliseconds silence{45000};
};

class Api {
  public:
    // The request client has a 10 s total time-out; the stream client a 10 s
    // connect time-out and none in total.
    Api();

    // The request with a bearer token, its status mapped: the body text. A
    // token goes only over https, or to a loopback host in tests
    // ("insecureServiceBase" unsent otherwise).
    ApiResult<std::string> send(http::Request req, const SecretString& token);

    ApiResult<ServerStatus> status(Session& s);
    // A 409 on the first POST sends it once more; that outcome stands.
    ApiResult<CreatedUrl> create(Session& s);
    // Whether the reply's "revoked" is true.
    ApiResult<bool> revoke(Session& s);
    ApiResult<ServerSettings> settings(Session& s);
    ApiResult<ServerSettings> set_settings(Session& s, std::optional<bool> notify_offline,
                                           std::optional<uint32_t> offline_after_s);
    ApiResult<std::monostate> test(Session& s);
    ApiResult<EventsPage> events(Session& s, const std::optional<std::string>& cursor);
    // Where the feed ends, in one request ("/events/head"), however long
    // the feed. A service without that route (404) is paged through to its
    // newest event instead.
    ApiResult<FeedHead> head(Session& s);

    // One stream request. On a 2xx the body goes to `on_chunk` until it ends
    // (Closed), falls silent for the silence limit (Idle), or `on_chunk` or
    // `cancelled` stop it (Stopped). Failures: "tvTimeout" (no answer within
    // the silence limit), the status mapping, "tvStreamRead" (broken off
    // after the answer began), "quorvaneUnreachable".
    enum class StreamEnd : uint8_t { Closed, Idle, Stopped };
    ApiResult<StreamEnd> stream(const std::string& base, const SecretString& token,
                                const std::optional<std::string>& cursor, const StreamOpen& open);

    // The URL of an endpoint below the webhook base.
    static std::string url(const std::string& base, std::string_view suffix,
                           const std::vector<std::pair<std::string, std::string>>& query = {});

  private:
    ApiResult<FeedHead> walk_to_head(Session& s);

    http::Client request_;
    http::Client stream_;
};

}  // namespace vorlo::tvlink::api
