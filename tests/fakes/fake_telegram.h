#pragma once
// A Telegram Bot API server on a FakeHttpServer: "/bot<token>/<method>" for
// getMe, sendMessage and getUpdates (long poll on "timeout" seconds, kept
// updates confirmed by "offset"). Tokens can be revoked (401), texts over
// 4096 UTF-16 units are refused (400), unknown chats too (400), and the next
// sends can be rate limited (429 with parameters.retry_after).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_http.h"

namespace vorlo::fakes {

struct FakeTelegramMessage {
    std::string token;
    int64_t chat_id = 0;
    std::string text;
    bool disable_web_page_preview = false;
};

class FakeTelegram {
  public:
    FakeTelegram();
    ~FakeTelegram();  // wakes long polls so the server can stop
    FakeTelegram(const FakeTelegram&) = delete;
    FakeTelegram& operator=(const FakeTelegram&) = delete;

    std::string base_url() const { return http_.base_url(); }
    FakeHttpServer& http() { return http_; }

    void add_token(const std::string& token, const std::string& bot_username = "vorlo_test_bot");
    void revoke_token(const std::string& token);
    // A private chat messages may be sent to.
    void add_chat(int64_t chat_id, std::string username = {}, std::string first_name = "Ada");
    // An update carrying a text message from a chat, seen by the next poll.
    void push_update(int64_t chat_id, const std::string& text, int64_t date = 1'700'000'000,
                     const std::string& chat_type = "private");
    // The next `count` sendMessage calls answer 429 with this retry_after.
    void rate_limit_next(int count, int retry_after_s);
    // Every sendMessage answers only after this long (a slow API).
    void set_send_delay(std::chrono::milliseconds d);

    std::vector<FakeTelegramMessage> sent() const;
    // Request paths as received (they carry the token; tests check them).
    size_t calls(const std::string& method) const;

  private:
    ScriptedResponse handle(const RecordedRequest& req);

    FakeHttpServer http_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::set<std::string> tokens_;
    std::set<std::string> revoked_;
    std::string bot_username_;
    struct ChatInfo {
        int64_t id;
        std::string username;
        std::string first_name;
    };
    std::vector<ChatInfo> chats_;
    struct Upd {
        int64_t id;
        int64_t chat_id;
        std::string text;
        int64_t date;
        std::string type;
    };
    std::vector<Upd> updates_;
    int64_t next_update_id_ = 100;
    int64_t next_message_id_ = 1;
    int limited_ = 0;
    std::chrono::milliseconds send_delay_{0};
    int retry_after_s_ = 0;
    std::vector<FakeTelegramMessage> sent_;
    std::vector<std::string> methods_;
};

}  // namespace vorlo::fakes
