// The official Telegram bot's relay of the fake product web service.
#include "fakes/fake_service.h"
#include "platform/json_value.h"

namespace vorlo::fakes {

namespace {

std::string relay(const char* suffix) {
    return std::string(FakeService::kTgRelay) + suffix;
}

ScriptedResponse down_reply() {
    return FakeService::json_reply({{"error", "unavailable"}}, 503);
}

}  // namespace

void FakeService::add_tg_routes() {
    on_authorized("GET", kTgRelay, [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(tg_mu_);
        if (tg_.down) return down_reply();
        Json j = Json::object();
        j["available"] = tg_.available;
        j["linked"] = tg_.linked;
        j["bot"] = "@QuorvaneOvald_bot";
        if (tg_.linked) {
            j["chatLabel"] = tg_.label;
            j["linkedAt"] = tg_.linked_at;
        }
        return json_reply(j);
    });
    on_authorized("POST", relay("/link"), [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(tg_mu_);
        if (tg_.down) return down_reply();
        const std::string code = "LNK" + std::to_string(tg_.next_code++);
        tg_.codes.push_back(code);
        return json_reply({{"code", code},
                           {"deepLink", "https://t.me/QuorvaneOvald_bot?start=" + code},
                           {"bot", "QuorvaneOvald_bot"}});
    });
    on_authorized("POST", relay("/send"), [this](const RecordedRequest& req, const FakeAccount&) {
        std::lock_guard g(tg_mu_);
        if (tg_.down) return down_reply();
        if (!tg_.linked) return json_reply({{"code", "tgNotLinked"}}, 409);
        if (tg_.blocked) return json_reply({{"code", "tgBlocked"}}, 403);
        auto body = json::parse(req.body);
        const json::Value* text = body ? body->find("text") : nullptr;
        if (!text || !text->is_string() || text->s.empty())
            return json_reply({{"error", "no text"}}, 400);
        tg_.sent.push_back(text->s);
        return json_reply({{"ok", true}});
    });
    on_authorized("DELETE", kTgRelay, [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(tg_mu_);
        if (tg_.down) return down_reply();
        const bool was = tg_.linked;
        tg_.linked = false;
        return json_reply({{"unlinked", was}});
    });
}

void FakeService::tg_link_chat(std::string label, uint64_t linked_at_ms) {
    std::lock_guard g(tg_mu_);
    tg_.linked = true;
    tg_.label = std::move(label);
    tg_.linked_at = linked_at_ms;
}

void FakeService::tg_unlink_chat() {
    std::lock_guard g(tg_mu_);
    tg_.linked = false;
}

void FakeService::tg_set_blocked(bool on) {
    std::lock_guard g(tg_mu_);
    tg_.blocked = on;
}

void FakeService::tg_set_down(bool on) {
    std::lock_guard g(tg_mu_);
    tg_.down = on;
}

void FakeService::tg_set_available(bool on) {
    std::lock_guard g(tg_mu_);
    tg_.available = on;
}

std::vector<std::string> FakeService::tg_sent() const {
    std::lock_guard g(tg_mu_);
    return tg_.sent;
}

std::vector<std::string> FakeService::tg_codes() const {
    std::lock_guard g(tg_mu_);
    return tg_.codes;
}

}  // namespace vorlo::fakes
