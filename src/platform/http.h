#pragma once
// HTTP client over libcurl. One Client per outside service, each with its own
// total time-out. Nothing here logs, and no error text carries a URL's query
// or a header value: signed URLs and API keys stay out of every message.
//
// A client keeps its connections alive between requests (per host, in the
// handles it keeps idle), so a request to a host it spoke to lately pays no
// new TCP connection or TLS handshake. A kept connection that the server
// closed is replaced by a fresh one before anything is sent on it. When a
// kept connection drops after a request went out on it, only a GET or HEAD
// is sent again (unless the request forbids it); any other request ends as
// NoAnswer, since it may have been executed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlo::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::string body;
    // Streamed body: called with each chunk as it arrives; return false to
    // stop reading. When set, Response::body stays empty.
    std::function<bool(std::string_view)> on_chunk;
    // Called once with the status, as soon as the answer's headers are in
    // (before any of its body); return false to stop reading (an error
    // status on a stream).
    std::function<bool(long status)> on_start;
    // As on_start, with the answer's headers (names in lower case).
    std::function<bool(long status, const Headers& headers)> on_head;
    // Called once the final answer's headers are in, with its status, before
    // any of its body: a stream may send no byte of it for a long while.
    std::function<void(long status)> on_answered;
    // Overrides the client's total time-out for this request (0: none).
    std::optional<std::chrono::milliseconds> timeout;
    // Ends the request when nothing arrives for this long, while waiting
    // for the answer or between chunks (a stream gone silent).
    std::optional<std::chrono::milliseconds> idle_timeout;
    // Polled while the request runs; true ends it (Failure::Aborted). A
    // request sent under a cancel scope (platform/cancel.h) also ends at
    // once, as Aborted, when the scope's token stops.
    std::function<bool()> cancelled;
    // A GET or HEAD dropped on a kept connection is sent again unless this
    // is false: some services carry out orders sent as GETs.
    bool resend_reads = true;
};

struct Response {
    long status = 0;
    Headers headers;  // names in lower case
    std::string body;
    // First header of that name (case-insensitive), or empty.
    std::string header(std::string_view name) const;
};

enum class Failure : uint8_t {
    // Never reached the server: resolve, connect or TLS handshake failed.
    // A request in this state was certainly not executed.
    Unreachable,
    // The request may have gone out, but no complete answer came back
    // (time-out after sending, reset connection). A trading call in this
    // state may have been executed.
    NoAnswer,
    // The chunk callback asked to stop.
    Aborted,
    // The request could not be built (bad URL and the like).
    Invalid,
};

struct Error {
    Failure kind;
    std::string message;
    // A time limit ended it: the total or connect time-out, or the idle limit.
    bool timed_out = false;
    // The status line had arrived before it ended.
    bool answered = false;
};

class Outcome {
  public:
    Outcome(Response r) : resp_(std::move(r)) {}
    Outcome(Error e) : err_(std::move(e)) {}
    bool ok() const { return resp_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Response& response() const { return *resp_; }
    Response& response() { return *resp_; }
    const Response* operator->() const { return &*resp_; }
    const Error& error() const { return err_; }

  private:
    std::optional<Response> resp_;
    Error err_{Failure::Invalid, {}};
};

struct ClientOptions {
    // 0 means none (a stream that stays open). It ends a request whose
    // answer has not come by then; an answer that came in time is taken
    // however late the thread gets to read it.
    std::chrono::milliseconds total_timeout{8000};
    std::chrono::milliseconds connect_timeout{5000};
    std::string user_agent = "vorlo-bot";
};

// The seam tests and features depend on.
class Transport {
  public:
    virtual ~Transport() = default;
    virtual Outcome send(const Request& req) = 0;
};

class Client final : public Transport {
  public:
    explicit Client(ClientOptions opts = {});
    Outcome send(const Request& req) override;

    Outcome get(std::string url, Headers headers = {});
    Outcome post(std::string url, std::string body, Headers headers = {});
    // POST with Content-Type application/json.
    Outcome post_json(std::string url, std::string json_text, Headers headers = {});

    const ClientOptions& options() const { return opts_; }

  private:
    struct Pool;
    ClientOptions opts_;
    // Shared by copies of the client.
    std::shared_ptr<Pool> pool_;
};

// Gives the library its allocator, which wipes every block before freeing
// it (the library's copies of addresses and headers may carry a token or a
// key). It takes effect only before the library's first use: the entry calls
// it first thing; every Client calls it too. Runs once.
void init_library();

// "a=1&b=x%20y": each value percent-encoded (RFC 3986 unreserved kept).
std::string percent_encode(std::string_view s);
std::string query_string(const std::vector<std::pair<std::string, std::string>>& params);

// The part of a URL after its scheme ("host:port/path") names a loopback
// host (localhost, 127.0.0.1, ::1, *.localhost) with no user part.
bool loopback_authority(std::string_view rest);
// Where a password or a bearer token may be sent: https to any host, http
// only to a loopback host (the local fakes of the tests).
bool credential_safe_url(std::string_view url);

}  // namespace vorlo::http
