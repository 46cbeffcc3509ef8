#include "platform/http.h"

#include <curl/curl.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "platform/cancel.h"
#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::http {

namespace {

// The library's own blocks (header lists, the request it writes out) hold
// API keys and signed queries: each is wiped before it goes back.
void wiping_free(void* p) {
    if (!p) return;
    explicit_bzero(p, malloc_usable_size(p));
    std::free(p);
}
void* wiping_realloc(void* p, size_t n) {
    if (!p) return std::malloc(n);
    if (n == 0) {
        wiping_free(p);
        return nullptr;
    }
    void* q = std::malloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, std::min(n, malloc_usable_size(p)));
    wiping_free(p);
    return q;
}
char* wiping_strdup(const char* s) {
    const size_t n = std::strlen(s) + 1;
    auto* q = static_cast<char*>(std::malloc(n));
    if (q) std::memcpy(q, s, n);
    return q;
}

struct Sink {
    const Request* req;
    Response* resp;
    CURL* handle = nullptr;
    // Sent again by libcurl after a kept connection dropped: reads only.
    bool may_resend = false;
    // The request went out on a connection at least once.
    bool sent = false;
    bool resend_refused = false;
    bool aborted = false;
    bool idle = false;
    bool answered = false;
    bool headers_done = false;
    bool started = false;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
};

// The answer's status and headers to the request's hooks, once; false when
// a hook refuses the answer.
bool begin_answer(Sink* s) {
    if (s->started) return true;
    s->started = true;
    long status = 0;
    curl_easy_getinfo(s->handle, CURLINFO_RESPONSE_CODE, &status);
    if (s->req->on_start && !s->req->on_start(status)) {
        s->aborted = true;
        return false;
    }
    if (s->req->on_head && !s->req->on_head(status, s->resp->headers)) {
        s->aborted = true;
        return false;
    }
    return true;
}

size_t on_body(char* ptr, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    s->last_activity = std::chrono::steady_clock::now();
    if (!begin_answer(s)) return 0;
    if (s->req->on_chunk) {
        const bool more = s->req->on_chunk(std::string_view(ptr, len));
        // Time spent handling the chunk is not silence of the peer.
        s->last_activity = std::chrono::steady_clock::now();
        if (!more) {
            s->aborted = true;
            return 0;
        }
    } else {
        s->resp->body.append(ptr, len);
    }
    return len;
}

size_t on_header(char* ptr, size_t size, size_t n, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t len = size * n;
    s->last_activity = std::chrono::steady_clock::now();
    std::string_view line(ptr, len);
    if ((line == "\r\n" || line == "\n") && s->answered && !s->headers_done) {
        long status = 0;
        curl_easy_getinfo(s->handle, CURLINFO_RESPONSE_CODE, &status);
        // An interim answer (100 Continue) is followed by the real one.
        if (status >= 200) {
            s->headers_done = true;
            if (s->req->on_answered) s->req->on_answered(status);
            // Refused on its headers alone: the body may be long in coming.
            if (!begin_answer(s)) return 0;
        }
        return len;
    }
    if (line.starts_with("HTTP/")) {
        s->answered = true;
        s->resp->headers.clear();  // a new response (after 100-continue or a redirect)
        return len;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return len;
    std::string name = ascii_lower(line.substr(0, colon));
    std::string value(trim_ws(line.substr(colon + 1)));
    s->resp->headers.emplace_back(std::move(name), std::move(value));
    return len;
}

// Polled by libcurl while a transfer runs (about once a second when idle).
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<Sink*>(user);
    if (s->req->cancelled && s->req->cancelled()) {
        s->aborted = true;
        return 1;
    }
    if (s->req->idle_timeout &&
        std::chrono::steady_clock::now() - s->last_activity > *s->req->idle_timeout) {
        s->idle = true;
        return 1;
    }
    return 0;
}

// Called by libcurl on a ready connection (new or kept, TLS done) just
// before each sending of the request, and again when it sends the request
// once more because a kept connection dropped without an answer.
int on_prereq(void* user, char*, char*, int, int) {
    auto* s = static_cast<Sink*>(user);
    if (s->sent && !s->may_resend) {
        s->resend_refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    s->sent = true;
    return CURL_PREREQFUNC_OK;
}

// "scheme://authority" of a URL, the key of the connections it can use.
std::string origin_of(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto end = url.find_first_of("/?#", scheme + 3);
    return ascii_lower(url.substr(0, end));
}

bool never_reached(CURLcode c) {
    switch (c) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return true;
        default:
            return false;
    }
}

// The transfer's result once it has ended.
std::optional<CURLcode> ended(CURLM* m, int running) {
    if (running != 0) return std::nullopt;
    int left = 0;
    CURLMsg* msg = curl_multi_info_read(m, &left);
    if (msg && msg->msg == CURLMSG_DONE) return msg->data.result;
    return std::nullopt;
}

// Drives one transfer on its multi handle to its end, as the library's own
// blocking call does, until `deadline` when one is given. The library's own
// total time-out is checked before it reads, so a thread that got no
// processor until past it (a busy machine) would give up on an answer that
// came in time; here what has arrived is read first.
// A stopped `stop` (the request's answer no longer matters) ends it at once.
CURLcode run_transfer(CURLM* m, std::optional<std::chrono::steady_clock::time_point> deadline,
                      const std::stop_token& stop) {
    const auto failed = [](CURLMcode mc) {
        return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    };
    for (;;) {
        if (stop.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
        int wait_ms = 1000;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));
        }
        CURLMcode mc = curl_multi_poll(m, nullptr, 0, wait_ms, nullptr);
        int running = 0;
        if (mc == CURLM_OK) mc = curl_multi_perform(m, &running);
        if (mc != CURLM_OK) return failed(mc);
        if (auto rc = ended(m, running)) return *rc;
        if (!deadline || std::chrono::steady_clock::now() < *deadline) continue;
        // Past the time-out: what came while the thread was away (inside
        // the last pass, or waiting for a processor) is still taken.
        for (int pass = 0; pass < 100; ++pass) {
            int ready = 0;
            if (pass > 0 && (curl_multi_poll(m, nullptr, 0, 0, &ready) != CURLM_OK || ready == 0))
                break;
            if (curl_multi_perform(m, &running) != CURLM_OK) break;
            if (auto rc = ended(m, running)) return *rc;
        }
        return CURLE_OPERATION_TIMEDOUT;
    }
}

}  // namespace

void init_library() {
    // The allocator can be set only before the library's first use, once.
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, wiping_free, wiping_realloc,
                             wiping_strdup, std::calloc);
    });
}

std::string Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (ascii_iequals(k, name)) return v;
    return {};
}

// Idle multi handles of one client, each keeping the connections it made,
// with the origin of its last request. Each request runs on an easy handle
// of its own, cleaned up when it ends: the library keeps its copies of the
// address and the headers (a token or a key among them) with that handle
// until then, and frees them through the wiping allocator.
struct Client::Pool {
    static constexpr size_t kMaxIdle = 8;
    std::mutex mu;
    std::vector<std::pair<std::string, CURLM*>> idle;

    ~Pool() {
        for (auto& [origin, m] : idle) curl_multi_cleanup(m);
    }
    // One that last spoke to `origin` when there is one, else the newest.
    CURLM* take(const std::string& origin) {
        std::lock_guard lk(mu);
        if (idle.empty()) return nullptr;
        auto it = idle.end() - 1;
        for (auto i = idle.begin(); i != idle.end(); ++i)
            if (i->first == origin) it = i;
        CURLM* m = it->second;
        idle.erase(it);
        return m;
    }
    void give_back(std::string origin, CURLM* m) {
        {
            std::lock_guard lk(mu);
            if (idle.size() < kMaxIdle) {
                idle.emplace_back(std::move(origin), m);
                return;
            }
        }
        curl_multi_cleanup(m);
    }
};

Client::Client(ClientOptions opts) : opts_(std::move(opts)), pool_(std::make_shared<Pool>()) {
    init_library();
}

Outcome Client::send(const Request& req) {
    const std::stop_token stop = cancel::current();
    if (stop.stop_requested()) return Error{Failure::Aborted, "the answer is no longer wanted"};
    const auto pool = pool_;
    std::string origin = origin_of(req.url);
    CURLM* m = pool->take(origin);
    if (!m) m = curl_multi_init();
    if (!m) return Error{Failure::Invalid, "http client unavailable"};
    CURL* h = curl_easy_init();
    if (!h) {
        pool->give_back(std::move(origin), m);
        return Error{Failure::Invalid, "http client unavailable"};
    }
    Response resp;
    Sink sink{&req, &resp, h};
    sink.may_resend = req.resend_reads && (req.method == "GET" || req.method == "HEAD");
    curl_slist* hdrs = nullptr;
    for (const auto& [k, v] : req.headers) {
        std::string line = k + ": " + v;  // may carry a key
        hdrs = curl_slist_append(hdrs, line.c_str());
        secure_wipe(line.data(), line.capacity());
    }
    // No "Expect: 100-continue" round trip on POST bodies.
    hdrs = curl_slist_append(hdrs, "Expect:");

    auto total = req.timeout.value_or(opts_.total_timeout);
    auto connect =
        total.count() > 0 ? std::min(opts_.connect_timeout, total) : opts_.connect_timeout;
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The total time-out is run_transfer's; the connect time-out the library's.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    if (req.idle_timeout || req.cancelled) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(h, CURLOPT_USERAGENT, opts_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &sink);
    if (req.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
        if (!req.body.empty() || req.method == "POST" || req.method == "PUT") {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(req.body.size()));
        }
    }

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (total.count() > 0) deadline = std::chrono::steady_clock::now() + total;
    CURLcode rc = CURLE_FAILED_INIT;
    if (curl_multi_add_handle(m, h) == CURLM_OK) {
        // A stop wakes the wait for the answer; the transfer then ends.
        std::stop_callback wake(stop, [m] { curl_multi_wakeup(m); });
        rc = run_transfer(m, deadline, stop);
    }
    if (rc == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) sink.aborted = true;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request stays but its connections, with the multi
    // handle.
    curl_multi_remove_handle(m, h);
    curl_easy_cleanup(h);
    pool->give_back(std::move(origin), m);
    curl_slist_free_all(hdrs);

    if (rc == CURLE_OK) {
        resp.status = status;
        return resp;
    }
    std::string msg = curl_easy_strerror(rc);
    const bool timed_out = sink.idle || rc == CURLE_OPERATION_TIMEDOUT;
    auto fail = [&](Failure kind) {
        Error e{kind, msg, timed_out, sink.answered};
        if (sink.idle) e.message = "no data within the idle limit";
        return e;
    };
    if (sink.aborted) return fail(Failure::Aborted);
    if (sink.resend_refused) {
        Error e = fail(Failure::NoAnswer);
        e.message = "the connection closed before an answer came";
        return e;
    }
    if (rc == CURLE_URL_MALFORMAT) return fail(Failure::Invalid);
    // Until the connection (and TLS) was ready nothing was sent; a read sent
    // again after a dropped connection had gone out before.
    if (never_reached(rc)) return fail(sink.sent ? Failure::NoAnswer : Failure::Unreachable);
    if (timed_out && !sink.sent) return fail(Failure::Unreachable);
    return fail(Failure::NoAnswer);
}

Outcome Client::get(std::string url, Headers headers) {
    Request r;
    r.url = std::move(url);
    r.headers = std::move(headers);
    return send(r);
}

Outcome Client::post(std::string url, std::string body, Headers headers) {
    Request r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    r.headers = std::move(headers);
    return send(r);
}

Outcome Client::post_json(std::string url, std::string json_text, Headers headers) {
    headers.emplace_back("Content-Type", "application/json");
    return post(std::move(url), std::move(json_text), std::move(headers));
}

std::string percent_encode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string query_string(const std::vector<std::pair<std::string, std::string>>& params) {
    std::string out;
    for (const auto& [k, v] : params) {
        if (!out.empty()) out += '&';
        out += percent_encode(k);
        out += '=';
        out += percent_encode(v);
    }
    return out;
}

bool loopback_authority(std::string_view rest) {
    const auto end = rest.find_first_of("/?#");
    const std::string_view authority = end == std::string_view::npos ? rest : rest.substr(0, end);
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host;
    if (!authority.empty() && authority.front() == '[') {
        const auto inner = authority.substr(1);
        const auto close = inner.find(']');
        host = close == std::string_view::npos ? inner : inner.substr(0, close);
    } else {
        const auto colon = authority.find(':');
        host = colon == std::string_view::npos ? authority : authority.substr(0, colon);
    }
    if (host == "localhost" || host == "127.0.0.1" || host == "::1") return true;
    constexpr std::string_view kLocalSuffix = ".localhost";
    return host.size() >= 10 && host.substr(host.size() - kLocalSuffix.size()) == kLocalSuffix;
}

bool credential_safe_url(std::string_view url) {
    const std::string s = ascii_lower(url);
    const std::string_view v = s;
    if (v.substr(0, 8) == "https://") return v.size() > 8;
    if (v.substr(0, 7) == "http://") return loopback_authority(v.substr(7));
    return false;
}

}  // namespace vorlo::http
