// The TradingView webhook link of the fake product web service.
#include <chrono>
#include <cstdlib>

#include "fakes/fake_service.h"
#include "platform/json_value.h"
#include "platform/text.h"

namespace vorlo::fakes {

namespace {

uint64_t wall_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

uint64_t after_of(const RecordedRequest& req) {
    std::string after = req.param("after");
    if (after.empty()) after = req.header("Last-Event-ID");
    return parse_u64(after).value_or(0);
}

std::string hook(const char* suffix) {
    return std::string(FakeService::kWebhook) + suffix;
}

}  // namespace

uint64_t FakeService::service_now_locked() const {
    return wh_.now ? *wh_.now : wall_ms();
}

uint64_t FakeService::service_now() const {
    std::lock_guard g(wh_mu_);
    return service_now_locked();
}

void FakeService::set_service_now(std::optional<uint64_t> ms) {
    std::lock_guard g(wh_mu_);
    wh_.now = ms;
}

void FakeService::use_feed_of(std::string account_id) {
    std::lock_guard g(wh_mu_);
    wh_.account = std::move(account_id);
}

std::string FakeService::add_event_to(const std::string& account, std::string body,
                                      std::optional<uint64_t> received_at, bool test,
                                      bool app_offline) {
    std::string id;
    {
        std::lock_guard g(wh_mu_);
        Feed& feed = wh_.feeds[account];
        WebhookEvent e{feed.next_id++, std::move(body), received_at, test, app_offline};
        id = std::to_string(e.id);
        feed.events.push_back(std::move(e));
    }
    wh_cv_.notify_all();
    return id;
}

std::string FakeService::add_event(std::string body, std::optional<uint64_t> received_at, bool test,
                                   bool app_offline) {
    const std::string account = [&] {
        std::lock_guard g(wh_mu_);
        return wh_.account;
    }();
    return add_event_to(account, std::move(body), received_at, test, app_offline);
}

std::string FakeService::post_alert(std::string body, bool app_offline) {
    return add_event(std::move(body), service_now(), false, app_offline);
}

void FakeService::set_test_body(std::string body) {
    std::lock_guard g(wh_mu_);
    wh_.test_body = std::move(body);
}

void FakeService::set_webhook_url(std::optional<std::string> url) {
    std::lock_guard g(wh_mu_);
    feed_locked().url = std::move(url);
    feed_locked().created_at = service_now_locked();
}

std::optional<std::string> FakeService::webhook_url() const {
    std::lock_guard g(wh_mu_);
    auto it = wh_.feeds.find(wh_.account);
    return it == wh_.feeds.end() ? std::nullopt : it->second.url;
}

void FakeService::set_webhook_settings(bool notify_offline, uint32_t offline_after_s,
                                       std::string telegram) {
    std::lock_guard g(wh_mu_);
    Feed& feed = feed_locked();
    feed.notify_offline = notify_offline;
    feed.offline_after_s = offline_after_s;
    feed.telegram = std::move(telegram);
}

void FakeService::set_stream_chunk_bytes(size_t n) {
    std::lock_guard g(wh_mu_);
    wh_.chunk_bytes = n;
}

void FakeService::set_stream_pings(std::optional<std::chrono::milliseconds> every) {
    std::lock_guard g(wh_mu_);
    wh_.ping_every = every;
}

void FakeService::set_feed_down(bool down) {
    std::lock_guard g(wh_mu_);
    wh_.feed_down = down;
}

void FakeService::bad_frame_next() {
    ScriptedResponse r;
    r.content_type = "text/event-stream";
    r.body = "id: 1\nevent: events\ndata: {not json\n\n";
    http_.enqueue("GET", hook("/events/stream"), std::move(r));
}

void FakeService::end_streams() {
    {
        std::lock_guard g(wh_mu_);
        ++wh_.stream_epoch;
    }
    wh_cv_.notify_all();
}

size_t FakeService::open_streams() const {
    std::lock_guard g(wh_mu_);
    return wh_.open_streams;
}

size_t FakeService::streams_opened() const {
    std::lock_guard g(wh_mu_);
    return wh_.streams_opened;
}

Json FakeService::webhook_status_locked(const Feed& feed) const {
    Json s = Json::object();
    s["active"] = feed.url.has_value();
    s["createdAt"] = feed.url ? Json(feed.created_at) : Json(nullptr);
    Json last = nullptr;
    uint64_t day = 0;
    const uint64_t now = service_now_locked();
    for (const auto& e : feed.events) {
        if (!e.received_at) continue;
        last = *e.received_at;
        if (now - *e.received_at <= 86'400'000) ++day;
    }
    s["lastReceivedAt"] = last;
    s["received24h"] = day;
    s["pending"] = 0;
    s["notifyOffline"] = feed.notify_offline;
    s["offlineAfterS"] = feed.offline_after_s;
    s["lastSeenAt"] = feed.last_seen_at ? Json(*feed.last_seen_at) : Json(nullptr);
    return s;
}

Json FakeService::events_page_locked(const Feed& feed, uint64_t after, size_t limit) const {
    Json events = Json::array();
    for (const auto& e : feed.events) {
        if (e.id <= after) continue;
        if (events.size() >= limit) break;
        Json j = Json::object();
        j["id"] = std::to_string(e.id);
        j["body"] = e.body;
        j["receivedAt"] = e.received_at ? Json(*e.received_at) : Json(nullptr);
        j["test"] = e.test;
        j["appOffline"] = e.app_offline;
        events.push_back(std::move(j));
    }
    Json page = Json::object();
    page["now"] = service_now_locked();
    page["events"] = std::move(events);
    return page;
}

ScriptedResponse FakeService::open_stream(const std::string& account, uint64_t after) {
    struct Conn {
        uint64_t after;
        uint64_t epoch;
        std::string out;
        std::chrono::steady_clock::time_point last_ping = std::chrono::steady_clock::now();
        bool counted = true;
    };
    auto conn = std::make_shared<Conn>();
    {
        std::lock_guard g(wh_mu_);
        conn->after = after;
        conn->epoch = wh_.stream_epoch;
        ++wh_.open_streams;
        ++wh_.streams_opened;
        wh_.feeds[account].last_seen_at = service_now_locked();
    }
    ScriptedResponse r;
    r.content_type = "text/event-stream";
    r.stream = [this, conn, account]() -> std::optional<std::string> {
        std::unique_lock lk(wh_mu_);
        auto close = [&]() -> std::optional<std::string> {
            if (conn->counted) --wh_.open_streams;
            conn->counted = false;
            return std::nullopt;
        };
        if (conn->epoch != wh_.stream_epoch) return close();
        if (conn->out.empty()) {
            Json page = events_page_locked(wh_.feeds[account], conn->after, 1000);
            if (!page["events"].empty()) {
                conn->after = std::stoull(page["events"].back()["id"].get<std::string>());
                conn->out = "id: " + std::to_string(conn->after) +
                            "\nevent: events\ndata: " + page.dump() + "\n\n";
            } else if (wh_.ping_every &&
                       std::chrono::steady_clock::now() - conn->last_ping >= *wh_.ping_every) {
                conn->last_ping = std::chrono::steady_clock::now();
                Json ping = Json::object();
                ping["now"] = service_now_locked();
                conn->out = "event: ping\ndata: " + ping.dump() + "\n\n";
            } else {
                wh_cv_.wait_for(lk, std::chrono::milliseconds(20));
                return std::string();
            }
        }
        const size_t n =
            wh_.chunk_bytes == 0 ? conn->out.size() : std::min(wh_.chunk_bytes, conn->out.size());
        std::string chunk = conn->out.substr(0, n);
        conn->out.erase(0, n);
        return chunk;
    };
    return r;
}

void FakeService::add_webhook_routes() {
    on_authorized("GET", kWebhook, [this](const RecordedRequest&, const FakeAccount& a) {
        std::lock_guard g(wh_mu_);
        return json_reply(webhook_status_locked(wh_.feeds[a.id]));
    });
    on_authorized("POST", kWebhook, [this](const RecordedRequest&, const FakeAccount& a) {
        std::lock_guard g(wh_mu_);
        Feed& feed = wh_.feeds[a.id];
        feed.url = "https://hooks.fake.test/tv/" + std::to_string(wh_.next_url++);
        feed.created_at = service_now_locked();
        return json_reply({{"url", *feed.url}, {"createdAt", feed.created_at}});
    });
    on_authorized("DELETE", kWebhook, [this](const RecordedRequest&, const FakeAccount& a) {
        std::lock_guard g(wh_mu_);
        Feed& feed = wh_.feeds[a.id];
        const bool had = feed.url.has_value();
        feed.url.reset();
        return json_reply({{"revoked", had}});
    });
    auto settings_json = [](const Feed& feed) {
        Json s = Json::object();
        s["notify_offline"] = feed.notify_offline;
        s["offline_after_s"] = feed.offline_after_s;
        s["telegram"] = feed.telegram;
        return s;
    };
    on_authorized("GET", hook("/settings"),
                  [this, settings_json](const RecordedRequest&, const FakeAccount& a) {
                      std::lock_guard g(wh_mu_);
                      const Feed& feed = wh_.feeds[a.id];
                      if (!feed.url) return json_reply({{"error", "no url"}}, 404);
                      return json_reply(settings_json(feed));
                  });
    on_authorized(
        "PATCH", hook("/settings"),
        [this, settings_json](const RecordedRequest& req, const FakeAccount& a) {
            auto body = json::parse(req.body);
            std::lock_guard g(wh_mu_);
            Feed& feed = wh_.feeds[a.id];
            if (!feed.url) return json_reply({{"error", "no url"}}, 404);
            if (!body || !body->is_object()) return json_reply({{"error", "bad request"}}, 400);
            if (const auto* n = body->find("notify_offline"); n && n->type == json::Type::Bool)
                feed.notify_offline = n->b;
            if (const auto* o = body->find("offline_after_s"); o && o->type == json::Type::UInt)
                feed.offline_after_s = static_cast<uint32_t>(o->u);
            return json_reply(settings_json(feed));
        });
    on_authorized("POST", hook("/test"), [this](const RecordedRequest&, const FakeAccount& a) {
        std::string body;
        {
            std::lock_guard g(wh_mu_);
            if (!wh_.feeds[a.id].url) return json_reply({{"error", "no url"}}, 404);
            body = wh_.test_body;
        }
        add_event_to(a.id, std::move(body), service_now(), true, false);
        return json_reply({{"test", true}});
    });
    auto unavailable = [] { return json_reply({{"error", "unavailable"}}, 503); };
    on_authorized("GET", hook("/events"),
                  [this, unavailable](const RecordedRequest& req, const FakeAccount& a) {
                      wait_if_slow(hook("/events"));
                      size_t limit = parse_u64(req.param("limit")).value_or(50);
                      std::lock_guard g(wh_mu_);
                      if (wh_.feed_down) return unavailable();
                      Feed& feed = wh_.feeds[a.id];
                      feed.last_seen_at = service_now_locked();
                      return json_reply(events_page_locked(feed, after_of(req), limit));
                  });
    on_authorized(
        "GET", kFeedHead, [this, unavailable](const RecordedRequest&, const FakeAccount& a) {
            wait_if_slow(kFeedHead);
            std::lock_guard g(wh_mu_);
            if (wh_.feed_down) return unavailable();
            const Feed& feed = wh_.feeds[a.id];
            Json head = Json::object();
            head["now"] = service_now_locked();
            head["id"] =
                feed.events.empty() ? Json(nullptr) : Json(std::to_string(feed.events.back().id));
            return json_reply(head);
        });
    on_authorized("GET", hook("/events/stream"),
                  [this, unavailable](const RecordedRequest& req, const FakeAccount& a) {
                      wait_if_slow(hook("/events/stream"));
                      {
                          std::lock_guard g(wh_mu_);
                          if (wh_.feed_down) return unavailable();
                      }
                      return open_stream(a.id, after_of(req));
                  });
}

}  // namespace vorlo::fakes
