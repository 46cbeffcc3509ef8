#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <span>
#include <thread>

#include <quickjs.h>

#include "exchange/providers/binance_http.h"
#include "exchange/venue/client.h"
#include "exchange/venue/client_bytecode.h"
#include "platform/build_info.h"
#include "platform/clock.h"
#include "platform/numeric_locale.h"
#include "platform/secret_string.h"

namespace vorlo::exchange {
namespace {

constexpr size_t kMemoryLimit = 192u * 1024 * 1024;
constexpr size_t kStackLimit = 1u * 1024 * 1024;
constexpr size_t kOverhead = 8;

// Every block the engine frees is wiped first: key material and signed
// texts pass through its strings.
void* wipe_malloc(JSMallocState* s, size_t size) {
    if (s->malloc_size + size > s->malloc_limit) return nullptr;
    void* p = std::malloc(size);
    if (!p) return nullptr;
    s->malloc_count++;
    s->malloc_size += malloc_usable_size(p) + kOverhead;
    return p;
}

void wipe_free(JSMallocState* s, void* p) {
    if (!p) return;
    const size_t n = malloc_usable_size(p);
    s->malloc_count--;
    s->malloc_size -= n + kOverhead;
    secure_wipe(p, n);
    std::free(p);
}

void* wipe_realloc(JSMallocState* s, void* p, size_t size) {
    if (!p) return size ? wipe_malloc(s, size) : nullptr;
    if (size == 0) {
        wipe_free(s, p);
        return nullptr;
    }
    const size_t old = malloc_usable_size(p);
    if (size <= old) return p;
    void* q = wipe_malloc(s, size);
    if (!q) return nullptr;
    std::memcpy(q, p, old);
    wipe_free(s, p);
    return q;
}

size_t usable(const void* p) {
    return malloc_usable_size(const_cast<void*>(p));
}

const JSMallocFunctions kWipingMalloc = {wipe_malloc, wipe_free, wipe_realloc, usable};

std::string to_text(JSContext* ctx, JSValueConst v) {
    size_t len = 0;
    const char* p = JS_ToCStringLen(ctx, &len, v);
    if (!p) return {};
    std::string s(p, len);
    JS_FreeCString(ctx, p);
    return s;
}

std::string exception_text(JSContext* ctx) {
    JSValue exc = JS_GetException(ctx);
    std::string text;
    if (JS_IsError(ctx, exc)) {
        JSValue msg = JS_GetPropertyStr(ctx, exc, "message");
        text = to_text(ctx, msg);
        JS_FreeValue(ctx, msg);
    } else {
        text = to_text(ctx, exc);
    }
    JS_FreeValue(ctx, exc);
    return text;
}

// "scheme://host[:port]" and the rest of a URL.
std::pair<std::string_view, std::string_view> split_origin(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {{}, url};
    const size_t path = url.find_first_of("/?", scheme + 3);
    if (path == std::string_view::npos) return {url, {}};
    return {url.substr(0, path), url.substr(path)};
}

// A venue may quote what it was sent in its error (Bybit's wrong-signature
// answer repeats the signed text, API key included): no key material of the
// call passes through in an error's text.
void hide_keys(std::string& text, const CallKeys& keys) {
    const std::string_view password = keys.password.value_or(std::string_view{});
    for (std::string_view k : {keys.api_key, keys.secret, password}) {
        if (k.empty()) continue;
        constexpr std::string_view kHidden = "<key>";
        for (size_t at = text.find(k); at != std::string::npos;
             at = text.find(k, at + kHidden.size()))
            text.replace(at, k.size(), kHidden);
    }
}

// How long an answer asks the client to hold off: its Retry-After, else
// Bybit's reset time of a limit that is used up, rounded up to the second.
std::optional<int64_t> asked_wait_ms(const http::Response& r, int64_t now_ms) {
    if (auto ra = binance::retry_after_ms(r.header("retry-after"))) return ra;
    const std::string left = r.header("x-bapi-limit-status");
    const std::string reset = r.header("x-bapi-limit-reset-timestamp");
    if (left != "0" || reset.empty()) return std::nullopt;
    int64_t at = 0;
    auto [end, ec] = std::from_chars(reset.data(), reset.data() + reset.size(), at);
    if (ec != std::errc() || end != reset.data() + reset.size() || at <= now_ms)
        return std::nullopt;
    constexpr int64_t kMostMs = 259'200'000;
    const int64_t wait = std::min((at - now_ms + 999) / 1000 * 1000, kMostMs);
    return std::max<int64_t>(wait, 1'000);
}

// Whether the GETs of a call may go once more after the kept connection
// they went out on closed before any answer came (a server ending an idle
// connection just as it is used again). A GET only reads on every venue but
// Deribit, which places and cancels orders with GETs too: there, only the
// GETs of a call that reads, or of a raw endpoint that reads (the public
// ones, and the private "get_…" ones), go again.
bool resend_gets(std::string_view venue, std::string_view call) {
    if (venue != "deribit") return true;
    if (call == "loadMarkets" || call.starts_with("fetch")) return true;
    return call.starts_with("publicGet") || call.starts_with("privateGetGet");
}

class EngineClient;

// Processor time of the calling thread. A call runs on one thread from its
// start to its end, so this is the engine's own work: time the thread waits
// for an answer or for a processor on a busy machine adds nothing.
std::chrono::nanoseconds thread_cpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// A call that keeps the engine busy past its budget is stopped.
struct Interrupt {
    std::chrono::nanoseconds cpu_deadline = std::chrono::nanoseconds::max();
};

int on_interrupt(JSRuntime*, void* opaque) {
    return thread_cpu() > static_cast<Interrupt*>(opaque)->cpu_deadline ? 1 : 0;
}

class EngineClient final : public VenueClient {
  public:
    explicit EngineClient(EngineClientOptions o) : opts_(std::move(o)) {}
    ~EngineClient() override {
        JS_FreeValue(ctx_, host_);
        if (ctx_) JS_FreeContext(ctx_);
        if (rt_) JS_FreeRuntime(rt_);
    }

    ClientResult<void> start(std::string_view venue_id, bool sandbox);
    ClientResult<Json> call(std::string_view name, const Json& args, const CallKeys& keys) override;

    // VenueNative.fetch(method, url, headers, body) → the answer as JSON text.
    std::string fetch(std::string method, std::string url, std::string headers_json,
                      std::string body);

  private:
    ClientResult<Json> read_reply(const std::string& text);

    EngineClientOptions opts_;
    std::string venue_;
    // The current call's GETs may be sent again (resend_gets).
    bool resend_gets_ = false;
    // The last answer of the current call: its status and the wait it asked for.
    int last_status_ = 0;
    std::optional<int64_t> last_wait_ms_;
    JSRuntime* rt_ = nullptr;
    JSContext* ctx_ = nullptr;
    JSValue host_ = JS_UNDEFINED;
    Interrupt interrupt_;
};

JSValue native_fetch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    if (argc < 4) return JS_ThrowTypeError(ctx, "fetch: 4 arguments");
    auto* self = static_cast<EngineClient*>(JS_GetContextOpaque(ctx));
    std::string method = to_text(ctx, argv[0]);
    std::string url = to_text(ctx, argv[1]);
    std::string headers = to_text(ctx, argv[2]);
    std::string body = to_text(ctx, argv[3]);
    std::string reply =
        self->fetch(std::move(method), std::move(url), std::move(headers), std::move(body));
    JSValue out = JS_NewStringLen(ctx, reply.data(), reply.size());
    wipe_std_string(reply);
    return out;
}

JSValue native_random(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    int64_t n = 0;
    if (argc < 1 || JS_ToInt64(ctx, &n, argv[0]) != 0 || n < 0 || n > 65536)
        return JS_ThrowRangeError(ctx, "random: bad length");
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    system_random().fill(bytes);
    JSValue out = JS_NewArrayBufferCopy(ctx, bytes.data(), bytes.size());
    secure_wipe(bytes.data(), bytes.size());
    return out;
}

std::string EngineClient::fetch(std::string method, std::string url, std::string headers_json,
                                std::string body) {
    http::Request req;
    req.method = std::move(method);
    req.body = std::move(body);
    // Any other request (an order) is never sent twice.
    req.resend_reads = resend_gets_;
    std::string target = url;
    if (auto base = loopback_base(url, opts_.host_bases))
        target = *base + std::string(split_origin(url).second);
    req.url = std::move(target);
    Json headers = Json::parse(headers_json, nullptr, false);
    wipe_std_string(headers_json);
    if (headers.is_array()) {
        for (auto& h : headers)
            if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
                req.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    }
    // Never over plain http to a host that isn't loopback: headers sign.
    Json out = Json::object();
    if (!http::credential_safe_url(req.url)) {
        out["error"] = "refused: not https";
        out["timedOut"] = false;
        out["sent"] = false;
    } else {
        http::Outcome r = opts_.transport->send(req);
        if (!r.ok()) {
            last_status_ = 0;
            last_wait_ms_.reset();
            const http::Failure kind = r.error().kind;
            out["error"] = r.error().timed_out ? "timed out" : "fetch failed";
            out["timedOut"] = r.error().timed_out;
            // Only a request that never reached the server is known not to
            // have been carried out.
            out["sent"] = kind != http::Failure::Unreachable && kind != http::Failure::Invalid;
        } else {
            last_status_ = static_cast<int>(r->status);
            last_wait_ms_ = asked_wait_ms(r.response(), system_clock().now_ms());
            out["status"] = r->status;
            Json list = Json::array();
            for (const auto& [k, v] : r->headers) list.push_back(Json::array({k, v}));
            out["headers"] = std::move(list);
            out["body"] = r->body;
        }
    }
    for (auto& [k, v] : req.headers) {
        wipe_std_string(k);
        wipe_std_string(v);
    }
    wipe_std_string(req.url);
    wipe_std_string(req.body);
    wipe_std_string(url);
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ClientResult<void> EngineClient::start(std::string_view venue_id, bool sandbox) {
    // The engine parses and prints numbers through the C library.
    CLocaleScope c_numbers;
    venue_ = std::string(venue_id);
    rt_ = JS_NewRuntime2(&kWipingMalloc, nullptr);
    if (!rt_) return ClientError{"ExchangeError", "engine: out of memory"};
    JS_SetMemoryLimit(rt_, kMemoryLimit);
    JS_SetMaxStackSize(rt_, kStackLimit);
    JS_SetInterruptHandler(rt_, on_interrupt, &interrupt_);
    ctx_ = JS_NewContext(rt_);
    if (!ctx_) return ClientError{"ExchangeError", "engine: out of memory"};
    JS_SetContextOpaque(ctx_, this);

    JSValue global = JS_GetGlobalObject(ctx_);
    JSValue native = JS_NewObject(ctx_);
    JS_SetPropertyStr(ctx_, native, "fetch", JS_NewCFunction(ctx_, native_fetch, "fetch", 4));
    JS_SetPropertyStr(ctx_, native, "random", JS_NewCFunction(ctx_, native_random, "random", 1));
    JS_SetPropertyStr(ctx_, global, "VenueNative", native);

    auto code = venue_client_bytecode();
    JSValue fn = JS_ReadObject(ctx_, code.data(), code.size(), JS_READ_OBJ_BYTECODE);
    JSValue r = JS_IsException(fn) ? fn : JS_EvalFunction(ctx_, fn);
    if (JS_IsException(r)) {
        JS_FreeValue(ctx_, global);
        return fault_error("engine: " + exception_text(ctx_));
    }
    JS_FreeValue(ctx_, r);
    host_ = JS_GetPropertyStr(ctx_, global, "VenueHost");
    JS_FreeValue(ctx_, global);

    JSValue open = JS_GetPropertyStr(ctx_, host_, "open");
    JSValue args[2] = {JS_NewStringLen(ctx_, venue_id.data(), venue_id.size()),
                       JS_NewBool(ctx_, sandbox)};
    JSValue res = JS_Call(ctx_, open, host_, 2, args);
    JS_FreeValue(ctx_, args[0]);
    JS_FreeValue(ctx_, open);
    if (JS_IsException(res)) return fault_error(exception_text(ctx_));
    std::string text = to_text(ctx_, res);
    JS_FreeValue(ctx_, res);
    if (text.empty()) return {};
    Json e = Json::parse(text, nullptr, false);
    if (e.is_object() && e.value("name", "") != "")
        return ClientError{e.value("name", ""), e.value("message", "")};
    return fault_error(e.is_object() ? e.value("message", "") : text);
}

ClientResult<Json> EngineClient::read_reply(const std::string& text) {
    Json r = Json::parse(text, nullptr, false);
    if (!r.is_object()) return fault_error("unreadable client reply");
    if (auto ok = r.find("ok"); ok != r.end()) return Json(std::move(*ok));
    auto err = r.find("err");
    if (err == r.end() || !err->is_object()) return fault_error("unreadable client reply");
    std::string message = err->value("message", "");
    if (err->value("fault", false)) return fault_error(message);
    std::string name = err->value("name", "");
    if (name.empty()) return fault_error(message);
    return ClientError{std::move(name), std::move(message)};
}

ClientResult<Json> EngineClient::call(std::string_view name, const Json& args,
                                      const CallKeys& keys) {
    CLocaleScope c_numbers;
    JS_UpdateStackTop(rt_);
    interrupt_.cpu_deadline = thread_cpu() + opts_.call_budget;
    last_status_ = 0;
    last_wait_ms_.reset();
    resend_gets_ = resend_gets(venue_, name);
    // The waits the client's time-outs ask for, in all.
    std::chrono::milliseconds waited{0};
    Json req = Json::object();
    req["call"] = std::string(name);
    req["args"] = args.is_array() ? args : Json::array();
    std::string req_text = req.dump(-1, ' ', false, Json::error_handler_t::replace);

    JSValue fn = JS_GetPropertyStr(ctx_, host_, "call");
    JSValue argv[4] = {
        JS_NewStringLen(ctx_, req_text.data(), req_text.size()),
        JS_NewStringLen(ctx_, keys.api_key.data(), keys.api_key.size()),
        JS_NewStringLen(ctx_, keys.secret.data(), keys.secret.size()),
        keys.password ? JS_NewStringLen(ctx_, keys.password->data(), keys.password->size())
                      : JS_NULL,
    };
    JSValue poll = JS_Call(ctx_, fn, host_, 4, argv);
    for (auto& a : argv) JS_FreeValue(ctx_, a);
    JS_FreeValue(ctx_, fn);
    wipe_std_string(req_text);

    ClientResult<Json> result = fault_error("panic");
    if (JS_IsException(poll)) {
        result = fault_error(exception_text(ctx_));
    } else {
        // Drain the job queue; when nothing is left to run, sleep until the
        // next time-out the client set and run it.
        for (;;) {
            JSContext* job_ctx = nullptr;
            int ran = 0;
            while ((ran = JS_ExecutePendingJob(rt_, &job_ctx)) > 0) {
            }
            if (ran < 0) {
                result = fault_error(exception_text(job_ctx ? job_ctx : ctx_));
                break;
            }
            JSValue got = JS_Call(ctx_, poll, JS_UNDEFINED, 0, nullptr);
            if (JS_IsException(got)) {
                result = fault_error(exception_text(ctx_));
                break;
            }
            if (JS_IsString(got)) {
                std::string text = to_text(ctx_, got);
                JS_FreeValue(ctx_, got);
                result = read_reply(text);
                wipe_std_string(text);
                break;
            }
            JS_FreeValue(ctx_, got);
            JSValue global = JS_GetGlobalObject(ctx_);
            JSValue timers = JS_GetPropertyStr(ctx_, global, "VenueTimers");
            JS_FreeValue(ctx_, global);
            JSValue next_fn = JS_GetPropertyStr(ctx_, timers, "next");
            JSValue next = JS_Call(ctx_, next_fn, timers, 0, nullptr);
            JS_FreeValue(ctx_, next_fn);
            int64_t wait = -1;
            if (!JS_IsException(next)) JS_ToInt64(ctx_, &wait, next);
            JS_FreeValue(ctx_, next);
            if (wait < 0 || waited + std::chrono::milliseconds(wait) > opts_.call_budget) {
                JS_FreeValue(ctx_, timers);
                result = fault_error("the client's call never settled");
                break;
            }
            if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
            waited += std::chrono::milliseconds(wait);
            JSValue fire_fn = JS_GetPropertyStr(ctx_, timers, "fire");
            JSValue fired = JS_Call(ctx_, fire_fn, timers, 0, nullptr);
            JS_FreeValue(ctx_, fire_fn);
            JS_FreeValue(ctx_, timers);
            if (JS_IsException(fired)) {
                result = fault_error(exception_text(ctx_));
                break;
            }
            JS_FreeValue(ctx_, fired);
        }
    }
    JS_FreeValue(ctx_, poll);
    // Nothing of this call's keys outlives it: the strings are freed (and
    // so wiped) here.
    JS_RunGC(rt_);
    interrupt_.cpu_deadline = std::chrono::nanoseconds::max();
    resend_gets_ = false;
    if (!result.ok()) {
        ClientError e = result.error();
        hide_keys(e.message, keys);
        e.status = last_status_;
        e.wait_ms = last_wait_ms_;
        return e;
    }
    return result;
}

}  // namespace

std::optional<std::string> loopback_base(std::string_view url,
                                         const std::map<std::string, std::string>& host_bases) {
    if (!build::kAllowLoopbackExchange || host_bases.empty()) return std::nullopt;
    const std::string_view origin = split_origin(url).first;
    const size_t scheme = origin.find("://");
    const std::string host(scheme == std::string_view::npos ? origin : origin.substr(scheme + 3));
    auto it = host_bases.find(host);
    if (it == host_bases.end()) return std::nullopt;
    return it->second;
}

ClientResult<std::unique_ptr<VenueClient>> make_engine_client(std::string_view venue_id,
                                                              bool sandbox,
                                                              EngineClientOptions options) {
    if (!options.transport) return fault_error("no transport");
    auto client = std::make_unique<EngineClient>(std::move(options));
    auto started = client->start(venue_id, sandbox);
    if (!started.ok()) return started.error();
    return std::unique_ptr<VenueClient>(std::move(client));
}

}  // namespace vorlo::exchange
