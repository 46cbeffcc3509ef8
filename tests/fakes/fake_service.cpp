#include "fakes/fake_service.h"

#include <thread>

#include "platform/json_value.h"
#include "signal/time.h"

namespace vorlo::fakes {

namespace {

ScriptedResponse unauthorized() {
    return FakeService::json_reply({{"error", "unauthorized"}}, 401);
}

std::string bearer_of(const RecordedRequest& req) {
    const std::string h = req.header("Authorization");
    constexpr std::string_view kPrefix = "Bearer ";
    if (h.compare(0, kPrefix.size(), kPrefix) != 0) return {};
    return h.substr(kPrefix.size());
}

}  // namespace

ScriptedResponse FakeService::json_reply(const Json& j, int status) {
    ScriptedResponse r;
    r.status = status;
    r.body = j.dump();
    return r;
}

FakeService::FakeService() {
    http_.on("POST", kLogin, [this](const RecordedRequest& req) {
        wait_if_slow(kLogin);
        auto body = json::parse(req.body);
        if (!body || !body->is_object()) return json_reply({{"error", "bad request"}}, 400);
        const auto* email = body->find("email");
        const auto* password = body->find("password");
        if (!email || !email->is_string() || !password || !password->is_string())
            return json_reply({{"error", "bad request"}}, 400);
        auto a = account(email->s);
        if (!a || a->password != password->s)
            return json_reply({{"error", "Invalid email or password"}}, 401);
        if (a->two_factor) return json_reply({{"two_factor_required", true}});
        std::lock_guard g(mu_);
        Json out = tokens_for(a->email);
        out["user"] = user_json(*a);
        return json_reply(out);
    });
    http_.on("POST", kRefresh, [this](const RecordedRequest& req) {
        auto body = json::parse(req.body);
        const json::Value* token =
            body && body->is_object() ? body->find("refresh_token") : nullptr;
        // Seen on arrival, so a test acting while the answer is held back
        // acts before the answer can reach the client.
        if (token && token->is_string()) {
            std::lock_guard g(mu_);
            refresh_seen_.push_back(token->s);
        }
        wait_if_slow(kRefresh);
        if (!token || !token->is_string()) return json_reply({{"error", "bad request"}}, 400);
        std::lock_guard g(mu_);
        auto it = refresh_.find(token->s);
        if (it == refresh_.end()) return json_reply({{"error", "refresh token expired"}}, 401);
        const std::string email = it->second.email;
        refresh_.erase(it);  // spent: rotated for a new one
        return json_reply(tokens_for(email));
    });
    http_.on("GET", kHealth, [this](const RecordedRequest&) {
        wait_if_slow(kHealth);
        return json_reply({{"status", "ok"}});
    });
    http_.on("GET", kLinkHealth, [this](const RecordedRequest&) {
        wait_if_slow(kLinkHealth);
        return json_reply({{"status", "ok"}});
    });
    on_authorized("GET", kMe, [this](const RecordedRequest&, const FakeAccount& a) {
        wait_if_slow(kMe);
        std::lock_guard g(mu_);
        return json_reply(user_json(a));
    });
    add_webhook_routes();
    add_tg_routes();
}

void FakeService::set_btc_macro(Json reading) {
    {
        std::lock_guard g(mu_);
        btc_macro_ = std::move(reading);
    }
    http_.on("GET", kBtcMacro, [this](const RecordedRequest&) {
        wait_if_slow(kBtcMacro);
        std::lock_guard g(mu_);
        return json_reply(btc_macro_);
    });
}

void FakeService::set_signal_outcome(const std::string& id, Json outcome) {
    const std::string path = std::string(kSignals) + id;
    http_.on("GET", path,
             [this, path, data = Json{{"data", std::move(outcome)}}](const RecordedRequest&) {
                 wait_if_slow(path);
                 return json_reply(data);
             });
}

void FakeService::set_depth(const std::string& symbol, Json reading,
                            std::map<std::string, Json> by_market) {
    {
        std::lock_guard g(mu_);
        depth_[symbol] = {std::move(reading), std::move(by_market)};
    }
    on_authorized("GET", depth_path(symbol),
                  [this, symbol](const RecordedRequest& req, const FakeAccount&) {
                      std::lock_guard g(mu_);
                      const auto& [all, by] = depth_[symbol];
                      auto it = by.find(req.param("market"));
                      return json_reply(it != by.end() ? it->second : all);
                  });
}

void FakeService::set_funding(Json reply) {
    {
        std::lock_guard g(mu_);
        funding_ = std::move(reply);
    }
    on_authorized("GET", kFunding, [this](const RecordedRequest&, const FakeAccount&) {
        std::lock_guard g(mu_);
        return json_reply(funding_);
    });
}

void FakeService::add_candles(const std::string& symbol, const std::string& market,
                              const std::string& interval, const std::vector<FakeCandle>& candles) {
    {
        std::lock_guard g(mu_);
        auto& book = candles_[symbol + "|" + market + "|" + interval];
        book.insert(book.end(), candles.begin(), candles.end());
    }
    on_authorized("GET", kHistory, [this](const RecordedRequest& req, const FakeAccount&) {
        const auto start = signal::time::parse_rfc3339_ms(req.param("start"));
        const auto end = signal::time::parse_rfc3339_ms(req.param("end"));
        if (!start || !end) return json_reply({{"error", "bad span"}}, 400);
        std::lock_guard g(mu_);
        auto it = candles_.find(req.param("symbol") + "|" + req.param("market") + "|" +
                                req.param("interval"));
        if (it == candles_.end()) return json_reply({{"error", "no such series"}}, 404);
        Json rows = Json::array();
        for (const auto& c : it->second) {
            if (c.time_ms < *start || c.time_ms >= *end) continue;
            rows.push_back({{"ts", signal::time::format_ms(static_cast<uint64_t>(c.time_ms))},
                            {"o", c.o},
                            {"h", c.h},
                            {"l", c.l},
                            {"c", c.c}});
        }
        Json reply = Json::object();
        reply["candles"] = rows;
        if (!history_pages_.source.empty()) reply["source"] = history_pages_.source;
        if (history_pages_.coverage) {
            const std::map<std::string, int64_t> lengths{{"1m", 60'000},
                                                         {"15m", 900'000},
                                                         {"1h", 3'600'000},
                                                         {"4h", 14'400'000},
                                                         {"1d", 86'400'000}};
            auto len = lengths.find(req.param("interval"));
            const int64_t expected = len == lengths.end() ? 0 : (*end - *start) / len->second;
            const double pct = expected > 0 ? 100.0 * double(rows.size()) / double(expected) : 0;
            reply["coverage"] = {{"candle_count", rows.size()},
                                 {"expected_candles", expected},
                                 {"coverage_pct", history_pages_.coverage_pct.value_or(pct)}};
        }
        return json_reply(reply);
    });
}

void FakeService::set_history_pages(HistoryPages pages) {
    std::lock_guard g(mu_);
    history_pages_ = std::move(pages);
}

void FakeService::set_briefing(const std::string& lang, Json payload) {
    {
        std::lock_guard g(mu_);
        briefings_[lang] = std::move(payload);
    }
    http_.on("GET", kBriefing, [this](const RecordedRequest& req) {
        wait_if_slow(kBriefing);
        std::lock_guard g(mu_);
        auto it = briefings_.find(req.param("lang"));
        if (it == briefings_.end()) return json_reply({{"error", "not found"}}, 404);
        return json_reply(it->second);
    });
}

void FakeService::set_presets_live(std::string text) {
    {
        std::lock_guard g(mu_);
        presets_live_ = std::move(text);
    }
    http_.on("GET", kPresetsLive, [this](const RecordedRequest&) {
        std::lock_guard g(mu_);
        ScriptedResponse r;
        r.body = presets_live_.value_or("");
        return r;
    });
}

void FakeService::add_account(FakeAccount a) {
    std::lock_guard g(mu_);
    accounts_[a.email] = std::move(a);
}

void FakeService::update_account(const FakeAccount& a) {
    add_account(a);
}

void FakeService::set_expires_in(std::optional<uint64_t> seconds) {
    std::lock_guard g(mu_);
    expires_in_ = seconds;
}

std::string FakeService::issue_refresh_token(const std::string& email) {
    std::lock_guard g(mu_);
    std::string t = "refresh-" + std::to_string(next_token_++);
    refresh_[t] = Issued{email};
    return t;
}

void FakeService::revoke_access_tokens() {
    std::lock_guard g(mu_);
    access_.clear();
}

void FakeService::revoke_refresh_tokens() {
    std::lock_guard g(mu_);
    refresh_.clear();
}

bool FakeService::access_valid(const std::string& token) const {
    std::lock_guard g(mu_);
    return access_.count(token) != 0;
}

bool FakeService::refresh_valid(const std::string& token) const {
    std::lock_guard g(mu_);
    return refresh_.count(token) != 0;
}

std::vector<std::string> FakeService::refresh_tokens_seen() const {
    std::lock_guard g(mu_);
    return refresh_seen_;
}

std::optional<FakeAccount> FakeService::authorized(const RecordedRequest& req) const {
    const std::string token = bearer_of(req);
    std::lock_guard g(mu_);
    auto it = access_.find(token);
    if (it == access_.end()) return std::nullopt;
    auto a = accounts_.find(it->second.email);
    if (a == accounts_.end()) return std::nullopt;
    return a->second;
}

void FakeService::on_authorized(
    const std::string& method, const std::string& path,
    std::function<ScriptedResponse(const RecordedRequest&, const FakeAccount&)> h) {
    http_.on(method, path, [this, h = std::move(h)](const RecordedRequest& req) {
        auto a = authorized(req);
        if (!a) return unauthorized();
        return h(req, *a);
    });
}

void FakeService::fail_next(const std::string& method, const std::string& path, int status,
                            std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.body = std::move(body);
    http_.enqueue(method, path, std::move(r));
}

void FakeService::malformed_next(const std::string& method, const std::string& path) {
    ScriptedResponse r;
    r.body = "{not json";
    http_.enqueue(method, path, std::move(r));
}

void FakeService::slow_next(const std::string& path, std::chrono::milliseconds delay) {
    std::lock_guard g(mu_);
    delays_[path].push_back(delay);
}

void FakeService::hold_next(const std::string& path) {
    std::lock_guard g(mu_);
    holds_.insert(path);
}

void FakeService::release(const std::string& path) {
    {
        std::lock_guard g(mu_);
        holds_.erase(path);
        held_.erase(path);
    }
    hold_cv_.notify_all();
}

bool FakeService::holding(const std::string& path) const {
    std::lock_guard g(mu_);
    return held_.contains(path);
}

void FakeService::wait_if_slow(const std::string& path) {
    std::chrono::milliseconds d{0};
    {
        std::unique_lock g(mu_);
        if (holds_.erase(path)) {
            held_.insert(path);
            hold_cv_.wait_for(g, std::chrono::minutes(1), [&] { return !held_.contains(path); });
            held_.erase(path);
            return;
        }
        auto it = delays_.find(path);
        if (it == delays_.end() || it->second.empty()) return;
        d = it->second.front();
        it->second.erase(it->second.begin());
    }
    std::this_thread::sleep_for(d);
}

Json FakeService::tokens_for(const std::string& email) {
    std::string access = "access-" + std::to_string(next_token_++);
    std::string refresh = "refresh-" + std::to_string(next_token_++);
    access_[access] = Issued{email};
    refresh_[refresh] = Issued{email};
    Json out = Json::object();
    out["access_token"] = access;
    out["refresh_token"] = refresh;
    if (expires_in_) out["expires_in"] = *expires_in_;
    return out;
}

Json FakeService::user_json(const FakeAccount& a) const {
    Json u = Json::object();
    u["id"] = a.id;
    u["email"] = a.email;
    if (!a.role.empty()) u["role"] = a.role;
    if (!a.display_name.empty()) u["display_name"] = a.display_name;
    return u;
}

std::optional<FakeAccount> FakeService::account(const std::string& email) const {
    std::lock_guard g(mu_);
    auto it = accounts_.find(email);
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vorlo::fakes
