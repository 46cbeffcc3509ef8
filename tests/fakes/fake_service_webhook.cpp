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

std::string FakeService::add_event(std::string body, std::optional<uint64_t> received_at, bool test,
                                   bool app_offline) {
    std::string id;
    {
        std::lock_guard g(wh_mu_);
        WebhookEvent e{wh_.next_id++, std::move(body), received_at, test, app_offline};
        id = std::to_string(e.id);
        wh_.events.push_back(std::move(e));
    }
    wh_cv_.notify_all();
    return id;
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
    wh_.url = std::move(url);
    wh_.created_at = service_now_locked();
}

std::optional<std::string> FakeService::webhook_url() const {
    std::lock_guard g(wh_mu_);
    return wh_.url;
}

void FakeService::set_webhook_settings(bool notify_offline, uint32_t offline_after_s,
                                       std::string telegram) {
    std::lock_guard g(wh_mu_);
    wh_.notify_offline = notify_offline;
    wh_.offline_after_s = offline_after_s;
    wh_.telegram = std::move(telegram);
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

Json FakeService::webhook_status_locked() const {
    Json s = Json::object();
    s["active"] = wh_.url.has_value();
    s["createdAt"] = wh_.url ? Json(wh_.created_at) : Json(nullptr);
    Json last = nullptr;
    uint64_t day = 0;
    const uint64_t now = service_now_locked();
    for (const auto& e : wh_.events) {
        if (!e.received_at) continue;
        last = *e.received_at;
        if (now - *e.received_at <= 86'400'000) ++day;
    }
    s["lastReceivedAt"] = last;
    s["received24h"] = day;
    s["pending"] = 0;
    s["notifyOffline"] = wh_.notify_offline;
    s["offlineAfterS"] = wh_.offline_after_s;
    s["lastSeenAt"] = wh_.last_seen_at ? Json(*wh_.last_seen_at) : Json(nullptr);
    return s;
}

Json FakeService::events_page_locked(uint64_t after, size_t limit) const {
    Json events = Json::array();
    for (const auto& e : wh_.events) {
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

ScriptedResponse FakeService::open_stream(uint64_t after) {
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
        wh_.last_seen_at = service_now_locked();
    }
    ScriptedResponse r;
    r.content_type = "text/event-stream";
    r.stream = [this, conn]() -> std::optional<std::string> {
        std::unique_lock lk(wh_mu_);
        auto close = [&]() -> std::optional<std::string> {
            if (conn->counted) --wh_.open_streams;
            conn->counted = false;
            return std::nullopt;
        };
        if (conn->epoch != wh_.stream_epoch) return close();
        if (conn->out.empty()) {
            Json page = events_page_locked(conn->after, 1000);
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
    on_authorized("GET", kWebhook, [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(wh_mu_);
        return json_reply(webhook_status_locked());
    });
    on_authorized("POST", kWebhook, [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(wh_mu_);
        wh_.url = "https://hooks.fake.test/tv/" + std::to_string(wh_.next_url++);
        wh_.created_at = service_now_locked();
        return json_reply({{"url", *wh_.url}, {"createdAt", wh_.created_at}});
    });
    on_authorized("DELETE", kWebhook, [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(wh_mu_);
        const bool had = wh_.url.has_value();
        wh_.url.reset();
        return json_reply({{"revoked", had}});
    });
    auto settings_json = [this] {
        Json s = Json::object();
        s["notify_offline"] = wh_.notify_offline;
        s["offline_after_s"] = wh_.offline_after_s;
        s["telegram"] = wh_.telegram;
        return s;
    };
    on_authorized("GET", hook("/settings"),
                  [this, settings_json](const RecordedRequest&, const FakeAccount&) {
                      std::lock_guard g(wh_mu_);
                      if (!wh_.url) return json_reply({{"error", "no url"}}, 404);
                      return json_reply(settings_json());
                  });
    on_authorized(
        "PATCH", hook("/settings"),
        [this, settings_json](const RecordedRequest& req, const FakeAccount&) {
            auto body = json::parse(req.body);
            std::lock_guard g(wh_mu_);
            if (!wh_.url) return json_reply({{"error", "no url"}}, 404);
            if (!body || !body->is_object()) return json_reply({{"error", "bad request"}}, 400);
            if (const auto* n = body->find("notify_offline"); n && n->type == json::Type::Bool)
                wh_.notify_offline = n->b;
            if (const auto* a = body->find("offline_after_s"); a && a->type == json::Type::UInt)
                wh_.offline_after_s = static_cast<uint32_t>(a->u);
            return json_reply(settings_json());
        });
    on_authorized("POST", hook("/test"), [this](const RecordedRequest&, const FakeAccount&) {
        std::string body;
        {
            std::lock_guard g(wh_mu_);
            if (!wh_.url) return json_reply({{"error", "no url"}}, 404);
            body = wh_.test_body;
        }
        add_event(std::move(body), service_now(), true);
        return json_reply({{"test", true}});
    });
    auto unavailable = [] { return json_reply({{"error", "unavailable"}}, 503); };
    on_authorized("GET", hook("/events"),
                  [this, unavailable](const RecordedRequest& req, const FakeAccount&) {
                      wait_if_slow(hook("/events"));
                      size_t limit = parse_u64(req.param("limit")).value_or(50);
                      std::lock_guard g(wh_mu_);
                      if (wh_.feed_down) return unavailable();
                      wh_.last_seen_at = service_now_locked();
                      return json_reply(events_page_locked(after_of(req), limit));
                  });
    on_authorized("GET", hook("/events/stream"),
                  [this, unavailable](const RecordedRequest& req, const FakeAccount&) {
                      wait_if_slow(hook("/events/stream"));
                      {
                          std::lock_guard g(wh_mu_);
                          if (wh_.feed_down) return unavailable();
                      }
                      return open_stream(after_of(req));
                  });
}

}  // namespace vorlo::fakes
