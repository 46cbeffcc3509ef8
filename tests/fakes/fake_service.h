#pragma once
// The product web service, as the app sees it, on a FakeHttpServer: sign-in,
// refresh and who-am-I with real token bookkeeping (tokens issued, rotated,
// revoked), bearer checks for every authenticated route, and one-shot
// scripted failures (status, malformed body, slow answer) per route.
//
// Features that call the service add their routes here, beside the auth
// routes: authenticated ones with on_authorized() (401 without a valid
// bearer), public ones on http() directly. Every request is recorded and
// counted by the server (count(), http().requests()).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_http.h"
#include "platform/json.h"

namespace vorlo::fakes {

struct FakeAccount {
    std::string email;
    std::string password;
    std::string id = "user-1";
    std::string role;          // empty: the key is left out of replies
    std::string display_name;  // empty: the key is left out of replies
    bool two_factor = false;   // sign-in answers "two_factor_required": true
};

class FakeService {
  public:
    static constexpr const char* kLogin = "/api/v1/auth/login";
    static constexpr const char* kRefresh = "/api/v1/auth/refresh";
    static constexpr const char* kMe = "/api/v1/auth/me";
    // The public reachability probe: 200 {"status":"ok"}.
    static constexpr const char* kHealth = "/health";
    // The desk-link relay's health check: 200 {"status":"ok"}, no token.
    static constexpr const char* kLinkHealth = "/link/health";

    FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string base_url() const { return http_.base_url(); }
    FakeHttpServer& http() { return http_; }
    size_t count(const std::string& method, const std::string& path) const {
        return http_.count(method, path);
    }

    // --- accounts and tokens
    void add_account(FakeAccount a);
    // Replaces the user fields of an account (who-am-I then answers them).
    void update_account(const FakeAccount& a);
    // The lifetime sent with new tokens ("expires_in"); none: not sent.
    void set_expires_in(std::optional<uint64_t> seconds);
    // A valid refresh token of the account, as a stored session would hold.
    std::string issue_refresh_token(const std::string& email);
    // Every access token issued so far answers 401 from now on.
    void revoke_access_tokens();
    // Every refresh token issued so far is refused (401) from now on.
    void revoke_refresh_tokens();
    bool access_valid(const std::string& token) const;
    bool refresh_valid(const std::string& token) const;
    // The refresh tokens the service was asked to spend, in order.
    std::vector<std::string> refresh_tokens_seen() const;

    // The account whose valid access token the request carries as
    // "Bearer {}", or none.
    std::optional<FakeAccount> authorized(const RecordedRequest& req) const;
    // A route that answers 401 {"error":"unauthorized"} without a valid
    // bearer token and `h` otherwise.
    void on_authorized(
        const std::string& method, const std::string& path,
        std::function<ScriptedResponse(const RecordedRequest&, const FakeAccount&)> h);

    // --- one-shot scripts, used once each in order, then the route answers
    // normally again
    void fail_next(const std::string& method, const std::string& path, int status,
                   std::string body = {});
    // A 200 whose body is not JSON.
    void malformed_next(const std::string& method, const std::string& path);
    // The next request of the route waits this long, then is answered
    // normally (the client's time-out may end it first).
    void slow_next(const std::string& path, std::chrono::milliseconds delay);
    // The next request of the route waits until `release(path)` (a minute at
    // most), so a test acts while it is in flight however slow the machine.
    void hold_next(const std::string& path);
    void release(const std::string& path);
    // A request of the route is waiting for its release.
    bool holding(const std::string& path) const;

    // --- market feeds (the stored answers are served as they are)
    static constexpr const char* kBtcMacro = "/api/v1/market/btc-macro";
    static constexpr const char* kFunding = "/api/v1/market/funding-rates";
    static constexpr const char* kHistory = "/api/v1/market/candles/history";
    static constexpr const char* kBriefing = "/api/public/fenu/before-you-trade";
    static constexpr const char* kPresetsLive = "/downloads/ovald-fenu/presets-live.json";
    // The release feed the updater reads (scripted on http() by its users).
    static constexpr const char* kUpdateFeed = "/downloads/ovald-fenu/latest-macos.json";
    static std::string depth_path(const std::string& symbol) {
        return "/api/v1/market/depth/" + symbol;
    }
    // Public, no token.
    void set_btc_macro(Json reading);
    // Authorized; the reading answered whatever market is asked, unless
    // `by_market` has one for the asked "market" query.
    void set_depth(const std::string& symbol, Json reading,
                   std::map<std::string, Json> by_market = {});
    // Authorized; the whole reply object ({"rates": [...], ...}).
    void set_funding(Json reply);
    // Authorized. Candles of (symbol, market, interval) with open times in
    // Unix ms; a request gets those with start <= time < end, as
    // {"candles": [{"ts","o","h","l","c"}...], "source": ...}.
    struct FakeCandle {
        int64_t time_ms = 0;
        double o = 0, h = 0, l = 0, c = 0;
    };
    void add_candles(const std::string& symbol, const std::string& market,
                     const std::string& interval, const std::vector<FakeCandle>& candles);
    // How history pages describe themselves: the "source" text (empty:
    // left out) and, when `coverage`, a coverage object per page with the
    // page's candle count, the intervals the request spans and their ratio
    // in percent (or `coverage_pct` when given).
    struct HistoryPages {
        std::string source = "fake";
        bool coverage = false;
        std::optional<double> coverage_pct;
    };
    void set_history_pages(HistoryPages pages);
    // Public; the payload for a "lang" query value ("" for none).
    void set_briefing(const std::string& lang, Json payload);
    // Public; the file's text.
    void set_presets_live(std::string text);
    // Public: how a signal ended, answered as {"data": outcome} at
    // kSignals + id; unknown ids answer 404.
    static constexpr const char* kSignals = "/api/public/signals/";
    void set_signal_outcome(const std::string& id, Json outcome);

    static ScriptedResponse json_reply(const Json& j, int status = 200);

    // --- the TradingView webhook link (authenticated routes under kWebhook):
    // the user's URL, its offline-notice settings, the test alert, pages of
    // events, where the feed ends and a live event stream with pings. Each
    // account has a feed of its own, numbered from 1; the calls below act on
    // the feed of the account chosen by use_feed_of ("user-1" at first).
    static constexpr const char* kWebhook = "/api/fenu/tv-webhook";
    // Where the feed ends: {"now", "id"} (null while the feed is empty).
    static constexpr const char* kFeedHead = "/api/fenu/tv-webhook/events/head";

    // The account (FakeAccount::id) whose feed the calls below act on.
    void use_feed_of(std::string account_id);
    // TradingView posting an alert to the user's URL: the next event, with
    // the service's receipt time. Open streams deliver it at once. The id.
    std::string post_alert(std::string body, bool app_offline = false);
    // An event as the service keeps it, with its receipt time given.
    std::string add_event(std::string body, std::optional<uint64_t> received_at, bool test = false,
                          bool app_offline = false);
    // The service's clock in pages and pings; none: the wall clock.
    void set_service_now(std::optional<uint64_t> ms);
    uint64_t service_now() const;
    // The body the test endpoint queues (a test event).
    void set_test_body(std::string body);
    // Whether the user has a URL (created by POST, removed by DELETE).
    void set_webhook_url(std::optional<std::string> url);
    std::optional<std::string> webhook_url() const;
    void set_webhook_settings(bool notify_offline, uint32_t offline_after_s, std::string telegram);
    // Streams cut their bytes into chunks of this size (0: a frame a chunk),
    // so frames and line ends fall across chunk boundaries.
    void set_stream_chunk_bytes(size_t n);
    // Pings on open streams; none: a stream that sends nothing at all.
    void set_stream_pings(std::optional<std::chrono::milliseconds> every);
    // An outage of the event feed: while on, pages, the head and streams
    // answer 503 (alerts TradingView posts are still received and kept).
    void set_feed_down(bool down);
    // The next stream answers one page of events whose data is not JSON,
    // then ends.
    void bad_frame_next();
    // Every open stream ends its body cleanly.
    void end_streams();
    size_t open_streams() const;
    // Streams opened so far, each counted once it would see an end asked for.
    size_t streams_opened() const;

    // --- the official Telegram bot's relay (authenticated routes under kTgRelay):
    // status, a link code with its deep link, sends to the linked chat and
    // the unlink. The user's side in Telegram is played by tg_link_chat.
    static constexpr const char* kTgRelay = "/api/fenu/tg";
    // The user opened the deep link: the account's chat is linked.
    void tg_link_chat(std::string label, uint64_t linked_at_ms);
    void tg_unlink_chat();
    // The user blocked the official bot: sends answer 403 {"code":"tgBlocked"}.
    void tg_set_blocked(bool on);
    // The relay is down: every relay route answers 503 without a code.
    void tg_set_down(bool on);
    void tg_set_available(bool on);
    // Texts delivered to the linked chat, in order.
    std::vector<std::string> tg_sent() const;
    // The link codes handed out, newest last.
    std::vector<std::string> tg_codes() const;

  private:
    struct TgRelay {
        bool available = true;
        bool linked = false;
        bool blocked = false;
        bool down = false;
        std::string label;
        uint64_t linked_at = 0;
        uint64_t next_code = 1;
        std::vector<std::string> codes;
        std::vector<std::string> sent;
    };
    void add_tg_routes();
    mutable std::mutex tg_mu_;
    TgRelay tg_;

    struct WebhookEvent {
        uint64_t id = 0;
        std::string body;
        std::optional<uint64_t> received_at;
        bool test = false;
        bool app_offline = false;
    };
    // What one account has at the link.
    struct Feed {
        std::optional<std::string> url;
        uint64_t created_at = 0;
        bool notify_offline = false;
        uint32_t offline_after_s = 120;
        std::string telegram = "linked";
        std::vector<WebhookEvent> events;
        uint64_t next_id = 1;
        std::optional<uint64_t> last_seen_at;
    };
    struct Webhook {
        std::map<std::string, Feed> feeds;  // by account id
        std::string account = "user-1";     // whose feed the test's calls act on
        uint64_t next_url = 1;
        std::optional<uint64_t> now;
        std::string test_body =
            R"({"action":"buy","symbol":"BTCUSDT","tp_pct":2,"sl_pct":1,"test":true})";
        size_t chunk_bytes = 0;
        std::optional<std::chrono::milliseconds> ping_every = std::chrono::milliseconds(15000);
        uint64_t stream_epoch = 0;
        size_t open_streams = 0;
        size_t streams_opened = 0;
        bool feed_down = false;
    };
    void add_webhook_routes();
    Feed& feed_locked() { return wh_.feeds[wh_.account]; }
    Json webhook_status_locked(const Feed& feed) const;
    Json events_page_locked(const Feed& feed, uint64_t after, size_t limit) const;
    uint64_t service_now_locked() const;
    std::string add_event_to(const std::string& account, std::string body,
                             std::optional<uint64_t> received_at, bool test, bool app_offline);
    ScriptedResponse open_stream(const std::string& account, uint64_t after);

    struct Issued {
        std::string email;
    };
    // Applies a scripted delay of the route, if any.
    void wait_if_slow(const std::string& path);
    Json tokens_for(const std::string& email);
    Json user_json(const FakeAccount& a) const;
    std::optional<FakeAccount> account(const std::string& email) const;

    mutable std::mutex mu_;
    std::map<std::string, FakeAccount> accounts_;  // by e-mail
    std::map<std::string, Issued> access_;
    std::map<std::string, Issued> refresh_;
    std::vector<std::string> refresh_seen_;
    std::optional<uint64_t> expires_in_ = 3600;
    uint64_t next_token_ = 1;
    std::map<std::string, std::vector<std::chrono::milliseconds>> delays_;
    std::set<std::string> holds_;  // armed: the next request of the path waits
    std::set<std::string> held_;   // a request of the path is waiting
    std::condition_variable hold_cv_;
    Json btc_macro_;
    std::map<std::string, std::pair<Json, std::map<std::string, Json>>> depth_;
    Json funding_;
    std::map<std::string, std::vector<FakeCandle>> candles_;  // "symbol|market|interval"
    HistoryPages history_pages_;
    std::map<std::string, Json> briefings_;
    std::optional<std::string> presets_live_;
    mutable std::mutex wh_mu_;
    std::condition_variable wh_cv_;
    Webhook wh_;
    // Last, so that it stops serving before the state above goes away.
    FakeHttpServer http_;
};

}  // namespace vorlo::fakes
