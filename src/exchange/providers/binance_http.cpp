#include "exchange/providers/binance_http.h"

#include <limits>

#include "platform/json_reader.h"
#include "platform/secret_string.h"
#include "platform/text.h"

namespace vorlo::binance {

namespace {

struct ErrorBody {
    int64_t code = 0;
    std::string msg;
};

Status read_json(const json::Ctx& c, const json::Value& v, ErrorBody& out) {
    json::ObjectReader rd(c, v, "ErrorBody");
    rd.req("code", out.code).def("msg", out.msg);
    return rd.finish();
}

std::optional<ErrorBody> error_body(std::string_view body) {
    auto r = json::read_text<ErrorBody>(body, 32);
    if (!r) return std::nullopt;
    return std::move(*r);
}

std::vector<std::string_view> pieces(std::string_view q) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        size_t amp = q.find('&', start);
        out.push_back(
            q.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

uint64_t add_saturating(uint64_t local, int64_t offset) {
    if (offset >= 0) {
        uint64_t o = static_cast<uint64_t>(offset);
        return local > std::numeric_limits<uint64_t>::max() - o
                   ? std::numeric_limits<uint64_t>::max()
                   : local + o;
    }
    uint64_t o = static_cast<uint64_t>(-(offset + 1)) + 1;
    return local < o ? 0 : local - o;
}

// The signed timestamp: local + offset on the signed 64-bit scale, 0 when
// not positive.
uint64_t stamp(uint64_t local, int64_t offset) {
    __int128 sum = static_cast<__int128>(local) + offset;
    if (sum > std::numeric_limits<int64_t>::max()) sum = std::numeric_limits<int64_t>::max();
    return sum > 0 ? static_cast<uint64_t>(sum) : 0;
}

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == '~';
}

// Nothing outside these sets may reach a signed URL or header: a value that
// slipped through unencoded must not add parameters, paths or headers.
bool safe_method(std::string_view m) {
    if (m.empty()) return false;
    for (char c : m)
        if (c < 'A' || c > 'Z') return false;
    return true;
}
bool safe_path(std::string_view p) {
    if (p.empty() || p.front() != '/') return false;
    for (char c : p)
        if (!unreserved(c) && c != '/') return false;
    return p.find("..") == std::string_view::npos;
}
bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool safe_query(std::string_view q) {
    for (size_t i = 0; i < q.size(); ++i) {
        char c = q[i];
        if (unreserved(c) || c == '=' || c == '&') continue;
        if (c == '%' && i + 2 < q.size() && hex_digit(q[i + 1]) && hex_digit(q[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}
bool safe_header_value(std::string_view v) {
    if (v.empty()) return false;
    for (unsigned char c : v)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

}  // namespace

bool is_production_base(std::string_view base) {
    if (base.ends_with('/')) base.remove_suffix(1);
    return ascii_iequals(base, kFuturesProductionBase);
}

BinanceState& BinanceState::process() {
    static BinanceState state;
    return state;
}

void raise_stop(std::atomic<uint64_t>& stop, uint64_t until) {
    uint64_t cur = stop.load();
    while (cur < until && !stop.compare_exchange_weak(cur, until)) {
    }
}

uint64_t local_ms(const Clock& clock) {
    int64_t t = clock.now_ms();
    return t > 0 ? static_cast<uint64_t>(t) : 0;
}

RequestClass classify_request(std::string_view method, std::string_view path,
                              std::string_view query) {
    if (path == "/fapi/v1/algoOrder" && (method == "GET" || method == "POST" || method == "DELETE"))
        return RequestClass::Protective;
    if (method == "DELETE" &&
        (path == "/fapi/v1/allOpenOrders" || path == "/fapi/v1/algoOpenOrders"))
        return RequestClass::Protective;
    if (method == "POST" && path == "/fapi/v1/order") {
        for (auto p : pieces(query))
            if (p == "reduceOnly=true" || p == "closePosition=true")
                return RequestClass::Protective;
        return RequestClass::NewOrder;
    }
    return RequestClass::General;
}

std::string restamp(std::string_view query, uint64_t ts) {
    std::string out;
    bool first = true;
    for (auto p : pieces(query)) {
        if (!first) out += '&';
        first = false;
        if (p.size() >= 10 && p.starts_with("timestamp=")) {
            out += "timestamp=";
            out += std::to_string(ts);
        } else {
            out += p;
        }
    }
    return out;
}

std::string with_recv_window(std::string_view query) {
    for (auto p : pieces(query))
        if (p.starts_with("recvWindow=")) return std::string(query);
    return std::string(query) + "&recvWindow=" + std::to_string(kRecvWindowMs);
}

std::optional<int64_t> retry_after_ms(std::string_view v) {
    for (unsigned char c : v)
        if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return std::nullopt;
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    uint64_t secs = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t d = static_cast<uint64_t>(c - '0');
        if (secs > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
        secs = secs * 10 + d;
    }
    constexpr uint64_t kMax = 259'200'000;
    uint64_t ms = secs > kMax / 1000 + 1 ? kMax : secs * 1000;
    if (ms < 1000) ms = 1000;
    if (ms > kMax) ms = kMax;
    return static_cast<int64_t>(ms);
}

bool is_order_limit(std::string_view body) {
    auto e = error_body(body);
    return e && e->code == -1015;
}

BinanceKeyCheckError classify_rejection(long status, std::string_view body) {
    if (status == 408) return BinanceKeyCheckError::unknown();
    if (auto e = error_body(body)) {
        switch (e->code) {
            case -2015:
            case -2014:
            case -2008:
            case -1022:
                return BinanceKeyCheckError::invalid_credentials(e->code, std::move(e->msg));
            case -1007:
                return BinanceKeyCheckError::unknown();
            default:
                return BinanceKeyCheckError::rejected(e->code, std::move(e->msg));
        }
    }
    if (status == 401) return BinanceKeyCheckError::invalid_credentials(0, "HTTP 401");
    if (status == 403) return BinanceKeyCheckError::rate_limited();
    return BinanceKeyCheckError::rejected(0, "HTTP " + std::to_string(status));
}

BinanceHttp::BinanceHttp(http::Transport& client, BinanceBases bases, const Clock& clock,
                         BinanceState& state, RulesCache& rules)
    : client_(client), bases_(std::move(bases)), clock_(clock), state_(state), rules_(rules) {}

uint64_t BinanceHttp::now_ms() const {
    return add_saturating(local_ms(clock_), state_.clock_offset_ms.load());
}

BinanceResult<std::string> BinanceHttp::body_or_error(const http::Response& resp) const {
    if (resp.status == 200) return resp.body;
    auto ra = retry_after_ms(resp.header("retry-after"));
    uint64_t now = local_ms(clock_);
    auto until = [&](int64_t fallback) {
        return now + static_cast<uint64_t>(ra.value_or(fallback));
    };
    if (resp.status == 418) {
        raise_stop(state_.ban_until_ms, until(kBanMs));
        return BinanceKeyCheckError::rate_limited();
    }
    if (resp.status >= 500 && resp.status <= 599) return BinanceKeyCheckError::unknown();
    if (is_order_limit(resp.body)) {
        raise_stop(state_.order_hold_until_ms, until(kOrderHoldMs));
        return BinanceKeyCheckError::rate_limited();
    }
    if (resp.status == 429) {
        raise_stop(state_.hold_until_ms, until(kGeneralHoldMs));
        return BinanceKeyCheckError::rate_limited();
    }
    auto e = classify_rejection(resp.status, resp.body);
    if (e.is(BinanceKeyCheckError::Kind::RateLimited))
        raise_stop(state_.hold_until_ms, until(kGeneralHoldMs));
    return e;
}

BinanceResult<std::string> BinanceHttp::public_get(std::string_view path_and_query) const {
    auto q = path_and_query.find('?');
    std::string_view path = path_and_query.substr(0, q);
    std::string_view query =
        q == std::string_view::npos ? std::string_view() : path_and_query.substr(q + 1);
    if (!safe_path(path) || !safe_query(query))
        return BinanceKeyCheckError::rejected(0, "request refused before sending");
    http::Request req;
    req.url = bases_.futures + std::string(path_and_query);
    auto out = client_.send(req);
    if (!out.ok()) return BinanceKeyCheckError::network_unavailable();
    return body_or_error(out.response());
}

void BinanceHttp::sync_clock_at(std::string_view base) const {
    uint64_t sent = local_ms(clock_);
    http::Request req;
    req.url = std::string(base) + "/fapi/v1/time";
    auto out = client_.send(req);
    if (!out.ok()) return;
    uint64_t recv = local_ms(clock_);
    auto v = json::parse(out.response().body, 16);
    if (!v) return;
    json::Ctx c(out.response().body);
    uint64_t server = 0;
    json::ObjectReader rd(c, *v, "ServerTime");
    rd.req("serverTime", server);
    if (!rd.finish()) return;
    __int128 off = static_cast<__int128>(server) - static_cast<__int128>(sent / 2) -
                   static_cast<__int128>(recv / 2);
    if (off > std::numeric_limits<int64_t>::max()) off = std::numeric_limits<int64_t>::max();
    if (off < std::numeric_limits<int64_t>::min()) off = std::numeric_limits<int64_t>::min();
    state_.clock_offset_ms.store(static_cast<int64_t>(off));
    state_.clock_synced.store(true);
}

BinanceResult<std::string> BinanceHttp::signed_request(const BinanceSigner& signer,
                                                       std::string_view method,
                                                       std::string_view path,
                                                       std::string_view query,
                                                       std::string_view api_key) const {
    return signed_at(signer, method, bases_.futures, path, query, api_key);
}

BinanceResult<std::string> BinanceHttp::signed_at(const BinanceSigner& signer,
                                                  std::string_view method, std::string_view base,
                                                  std::string_view path, std::string_view query,
                                                  std::string_view api_key) const {
    if (!safe_method(method) || !safe_path(path) || !safe_query(query))
        return BinanceKeyCheckError::rejected(0, "request refused before sending");
    if (!safe_header_value(api_key))
        return BinanceKeyCheckError::invalid_credentials(0, "API key unreadable");
    const RequestClass cls = classify_request(method, path, query);
    if (!state_.clock_synced.load()) sync_clock_at(base);

    for (int attempt = 0; attempt < 2; ++attempt) {
        uint64_t now = local_ms(clock_);
        if (now < state_.ban_until_ms.load() ||
            (cls != RequestClass::Protective && now < state_.hold_until_ms.load()) ||
            (cls == RequestClass::NewOrder && now < state_.order_hold_until_ms.load()))
            return BinanceKeyCheckError::rate_limited();
        uint64_t ts = stamp(local_ms(clock_), state_.clock_offset_ms.load());
        std::string q = with_recv_window(restamp(query, ts));
        auto sig = signature_param(signer, q);
        if (!sig) return sig.error();

        http::Request req;
        req.method = std::string(method);
        req.url = std::string(base) + std::string(path) + "?" + q + "&signature=" + *sig;
        req.headers.emplace_back("X-MBX-APIKEY", std::string(api_key));
        auto out = client_.send(req);
        wipe_std_string(req.headers.back().second);  // the key, sent
        if (!out.ok()) {
            // Only a request that never reached the server is known not to
            // have run; anything later may have been executed.
            if (out.error().kind == http::Failure::Unreachable)
                return BinanceKeyCheckError::network_unavailable();
            return BinanceKeyCheckError::unknown();
        }
        auto r = body_or_error(out.response());
        if (!r.ok()) {
            const auto& e = r.error();
            if (e.is(BinanceKeyCheckError::Kind::Rejected) && e.code == -1021 && attempt == 0) {
                sync_clock_at(base);
                continue;
            }
            if (e.is(BinanceKeyCheckError::Kind::Rejected) &&
                (e.code == -4164 || e.code == -1111 || e.code == -1013))
                rules_.invalidate();
        }
        return r;
    }
    return BinanceKeyCheckError::unknown();  // not reached: the second attempt always returns
}

}  // namespace vorlo::binance
