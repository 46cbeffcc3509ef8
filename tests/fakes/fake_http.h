#pragma once
// A scriptable HTTP server on 127.0.0.1 with an ephemeral port. It records
// every request and answers from per-route scripts: a queue of one-shot
// answers first, then a fixed answer or a handler, else 404.
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vorlo::fakes {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                                // raw, without "?"
    std::multimap<std::string, std::string> params;   // decoded query (and form) parameters
    std::multimap<std::string, std::string> headers;  // names as sent
    std::string body;
    // The client's port: one connection per port, so equal ports mean a
    // kept-alive connection was used again.
    int remote_port = 0;
    // When the server had read the request.
    std::chrono::steady_clock::time_point at{};
    // Read on a connection close_after_each_answer closed, and never
    // answered nor carried out.
    bool unanswered = false;
    std::string header(const std::string& name) const;  // case-insensitive, first
    std::string param(const std::string& name) const;
};

struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // As Binance labels its answers. The bare "application/json" would have
    // the server compress every answer with brotli at its slowest level.
    std::string content_type = "application/json;charset=UTF-8";
    // Wait this long before answering (for client time-outs).
    std::chrono::milliseconds delay{0};
    // Streamed answer: sent chunk by chunk with `chunk_gap` between them.
    std::vector<std::string> chunks;
    std::chrono::milliseconds chunk_gap{0};
    // Open-ended stream: called again and again on the serving thread; a
    // text is sent as the next chunk, an empty text sends nothing this time
    // (the call should wait a little first), none ends the body.
    std::function<std::optional<std::string>()> stream;
    // With `stream`: this length is announced (Content-Length) instead of a
    // chunked body; the stream gives the bytes, none ends the connection.
    std::optional<size_t> length;
    // Read the request, then close the connection without a byte of answer.
    bool drop = false;
    // When set, the answer waits until it is ready (a minute at most), so a
    // test sees what happens before an answer however slow the machine.
    std::shared_future<void> held;
};

using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

class FakeHttpServer {
  public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void on(const std::string& method, const std::string& path, Handler h);
    void reply(const std::string& method, const std::string& path, ScriptedResponse r);
    void enqueue(const std::string& method, const std::string& path, ScriptedResponse r);
    // Answers every unscripted route.
    void fallback(Handler h);
    // Called with each request of (method, path) as it arrives, before it
    // is answered, on the serving thread: a test sees what was so then.
    void watch(const std::string& method, const std::string& path,
               std::function<void(const RecordedRequest&)> f);
    // Every answer waits this much longer, as a far-away service's does (a
    // request is handled when it arrives, its answer sent after the wait);
    // a scripted delay adds to it.
    void set_answer_delay(std::chrono::milliseconds d);
    // From now on every answer waits until `arrivals` requests have come in
    // (this one included) or `at_most` has passed: requests sent side by
    // side are then all in flight at once, one after another never are.
    void hold_answers_until(size_t arrivals, std::chrono::milliseconds at_most);
    // The next request of (method, path) is answered only once a request of
    // (until_method, until_path) has come in after this call, or `at_most`
    // has passed: two reads sent side by side meet there, one after the
    // other never do.
    void hold_next_until(const std::string& method, const std::string& path,
                         const std::string& until_method, const std::string& until_path,
                         std::chrono::milliseconds at_most);
    // Requests waiting in such a hold now.
    size_t held_now() const;
    // Holds that ended: all of them, and those the awaited request ended
    // (the others ran out of time).
    size_t holds_ended() const;
    size_t holds_met() const;
    // The most requests that were being answered at the same time.
    size_t most_in_flight() const;
    // Answers written out in full so far (on their way to the client).
    size_t answered() const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method, const std::string& path) const;
    size_t count(const std::string& method, const std::string& path) const;
    // Waits until `n` requests of (method, path) have come in, or `at_most`
    // has passed; whether they came.
    bool wait_requests(const std::string& method, const std::string& path, size_t n,
                       std::chrono::milliseconds at_most) const;
    void clear_requests();
    // Closes every open client connection (idle kept-alive ones included),
    // as a server does when its keep-alive time runs out.
    void drop_connections();
    // From now on a connection carries one answer, sent without a
    // "Connection: close", and is closed just as the client sends on it
    // again: its next request is read and never answered (nor carried
    // out), as when a server's idle time-out ends a connection at its edge.
    void close_after_each_answer(bool on = true);

    void stop();

  private:
    struct Impl;
    ScriptedResponse answer(const RecordedRequest& req);
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace vorlo::fakes
