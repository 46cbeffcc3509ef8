/*
 * Opens WebSocket connections, plain or over TLS, and exchanges text messages on them through
 * blocking calls. Opening parses the URL, then resolves, connects, secures and upgrades in that
 * order, and leaves one read pending. That read refills itself and queues what arrives in an
 * inbox, which the caller empties one entry at a time. Handlers run only while a call drives the
 * io_context, so reads, writes and pings make no progress between calls. Stops and time limits
 * come back as errors from opening and sending, and as an empty result from receiving.
 */
#include "platform/ws/ws.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <functional>
#include <type_traits>

namespace vorlo::ws {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

std::optional<Url> parse_url(std::string_view url) {
    Url u;
    if (url.starts_with("wss://")) {
        u.tls = true;
        url.remove_prefix(6);
    } else if (url.starts_with("ws://")) {
        url.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const size_t slash = url.find('/');
    std::string_view authority = url.substr(0, slash);
    u.target = slash == std::string_view::npos ? "/" : std::string(url.substr(slash));
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
    std::string_view host = authority, port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // The host is kept without its brackets, as name lookup needs it; open_on puts them back
        // for the Host header.
        host = authority.substr(1, close - 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    if (!port.empty()) {
        // At most five digits reach stoul, so it cannot overflow: "99999" converts and is then
        // refused for being above 65535.
        if (port.size() > 5) return std::nullopt;
        for (char c : port)
            if (c < '0' || c > '9') return std::nullopt;
        if (std::stoul(std::string(port)) > 65535) return std::nullopt;
    }
    u.host = std::string(host);
    u.port = port.empty() ? (u.tls ? "443" : "80") : std::string(port);
    return u;
}

namespace {

// A timeout reported by a stream's own timer overrides the kind the caller passed, so a slow TLS
// handshake comes back as Timeout, not Tls.
Error err(Error::Kind kind, const error_code& ec, std::string_view what) {
    if (ec == beast::error::timeout) kind = Error::Kind::Timeout;
    return Error{.kind = kind, .text = std::string(what) + ": " + ec.message()};
}

Error timed_out(std::string_view what) {
    return Error{.kind = Error::Kind::Timeout, .text = std::string(what) + ": timed out"};
}

Error stopped() {
    return Error{.kind = Error::Kind::Stopped, .text = "stopped"};
}

}  // namespace

// Everything runs on the caller's thread: each blocking step starts an
// asynchronous operation and drives the io_context until it is done, its
// time limit passes, or a stop is requested.
struct Connection::Impl {
    virtual ~Impl() = default;
    net::io_context ioc;
    ssl::context tls{ssl::context::tls_client};
    std::chrono::milliseconds write_timeout{10'000};
    std::deque<Incoming> inbox;
    // Set when the read ends or a write fails or is given up; sending is refused from then on,
    // while entries already in the inbox can still be taken.
    bool dead = false;
    beast::flat_buffer buffer;

    // False when the limit passed or a stop came first.
    bool drive(const std::function<bool()>& done, Clock::time_point until, std::stop_token& st) {
        // Completion is tested before the stop and the limit, so a result that is already there
        // wins over both.
        while (!done()) {
            if (st.stop_requested()) return false;
            const auto now = Clock::now();
            if (now >= until) return false;
            // An io_context that ran out of work stays stopped and would run no further handler
            // until restarted.
            if (ioc.stopped()) ioc.restart();
            // Waits are cut into slices of at most 50 ms so that a stop request is noticed soon;
            // with 20 ms left before the limit, the slice is 20 ms.
            ioc.run_one_until(std::min(until, now + std::chrono::milliseconds(50)));
        }
        return true;
    }
    // Lets cancelled operations finish their handlers.
    void settle() {
        // Polling runs the handlers that are ready and does not wait for others. Callers cancel or
        // close first, so that the aborted operations have handlers to run.
        if (ioc.stopped()) ioc.restart();
        ioc.poll();
    }

    virtual void start_read() = 0;
    virtual void async_write_text(std::string_view text, std::function<void(error_code)> done) = 0;
    virtual void kill() = 0;
};

namespace {

template <class Next>
struct StreamImpl final : Connection::Impl {
    // The io_context and TLS context live in the base, so they exist before the stream is built on
    // them and are destroyed after it.
    StreamImpl() : ws(make()) {}
    websocket::stream<Next> ws;

    websocket::stream<Next> make() {
        if constexpr (std::is_same_v<Next, beast::tcp_stream>) {
            return websocket::stream<Next>(ioc);
        } else {
            // The trust settings go on the context before the stream is made, because a TLS
            // session copies its verify mode from the context at creation.
            tls.set_default_verify_paths();
            tls.set_verify_mode(ssl::verify_peer);
            return websocket::stream<Next>(ioc, tls);
        }
    }

    void start_read() override {
        ws.async_read(buffer, [this](error_code ec, size_t) {
            if (ec) {
                dead = true;
                // A completed close handshake is queued as End; other errors, an idle timeout
                // among them, become Failed. Either way no new read starts, so it is the last
                // entry.
                if (ec == websocket::error::closed)
                    inbox.push_back(Incoming{.kind = Incoming::Kind::End});
                else
                    inbox.push_back(Incoming{.kind = Incoming::Kind::Failed,
                                             .error = err(Error::Kind::Io, ec, "read")});
                return;
            }
            // Binary messages are dropped, but their bytes are still consumed below so that they
            // do not run into the next message.
            if (ws.got_text())
                inbox.push_back(Incoming{.kind = Incoming::Kind::Text,
                                         .text = beast::buffers_to_string(buffer.data())});
            buffer.consume(buffer.size());
            start_read();
        });
    }
    void async_write_text(std::string_view text, std::function<void(error_code)> done) override {
        ws.text(true);
        ws.async_write(net::buffer(text.data(), text.size()),
                       [done = std::move(done)](error_code ec, size_t) { done(ec); });
    }
    void kill() override {
        // Closing the socket makes pending operations complete with an error, which is what lets
        // settle run their handlers.
        error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
};

}  // namespace

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() {
    if (!impl_) return;
    // The pending read's handler uses the Impl, so it is flushed out while that object is still
    // alive.
    impl_->kill();
    impl_->settle();
}

namespace {

// The steps after TCP that differ between ws and wss.
template <class Next>
Result<void, Error> secure(StreamImpl<Next>&, const Url&, const Options&, std::stop_token&) {
    return {};
}

template <>
Result<void, Error> secure(StreamImpl<beast::ssl_stream<beast::tcp_stream>>& s, const Url& url,
                           const Options& options, std::stop_token& stop) {
    auto& tls = s.ws.next_layer();
    // Sends the name in the handshake (SNI), so a server with several hosts can pick the right
    // certificate.
    if (!SSL_set_tlsext_host_name(tls.native_handle(), url.host.c_str()))
        return Error{.kind = Error::Kind::Tls, .text = "tls: host name not accepted"};
    // The chain check alone would accept a valid certificate issued for another host; this ties it
    // to the URL's host.
    tls.set_verify_callback(ssl::host_name_verification(url.host));
    beast::get_lowest_layer(s.ws).expires_after(options.tls_timeout);
    std::optional<error_code> done;
    tls.async_handshake(ssl::stream_base::client, [&done](error_code ec) { done = ec; });
    // No limit is needed here: the stream's timer set above ends the handshake, so a false result
    // can only mean a stop.
    if (!s.drive([&done] { return done.has_value(); }, Clock::time_point::max(), stop)) {
        s.kill();
        s.settle();
        return stopped();
    }
    if (*done) return err(Error::Kind::Tls, *done, "tls");
    return {};
}

// The handlers below write to locals by reference, so a step that is abandoned cancels its
// operation and settles before returning.
template <class Next>
Result<void, Error> open_on(StreamImpl<Next>& s, const Url& url, const Headers& headers,
                            const Options& options, std::stop_token& stop) {
    // Name lookup, under the connect limit.
    const auto connect_until = Clock::now() + options.connect_timeout;
    tcp::resolver resolver(s.ioc);
    std::optional<error_code> resolved;
    tcp::resolver::results_type endpoints;
    resolver.async_resolve(url.host, url.port, [&](error_code ec, tcp::resolver::results_type r) {
        resolved = ec;
        endpoints = std::move(r);
    });
    if (!s.drive([&] { return resolved.has_value(); }, connect_until, stop)) {
        resolver.cancel();
        s.settle();
        if (stop.stop_requested()) return stopped();
        return timed_out("resolve");
    }
    if (*resolved) return err(Error::Kind::Resolve, *resolved, "resolve");

    // TCP; the stream's own timer ends it at the limit.
    auto& lowest = beast::get_lowest_layer(s.ws);
    // The lookup and the connect share one deadline: of a 10 s limit, a lookup that took 4 s
    // leaves 6 s for TCP.
    lowest.expires_at(connect_until);
    std::optional<error_code> connected;
    lowest.async_connect(endpoints, [&](error_code ec, const tcp::endpoint&) { connected = ec; });
    if (!s.drive([&] { return connected.has_value(); }, Clock::time_point::max(), stop)) {
        s.kill();
        s.settle();
        return stopped();
    }
    if (*connected) return err(Error::Kind::Connect, *connected, "connect");

    VORLO_TRY(secure(s, url, options, stop));

    // The upgrade, then the idle watch with keep-alive pings.
    lowest.expires_never();
    // The WebSocket layer has its own timers, so the TCP stream's expiry is switched off above;
    // left on, it would cut the open connection later.
    websocket::stream_base::timeout limits;
    limits.handshake_timeout = options.handshake_timeout;
    limits.idle_timeout = options.idle_timeout;
    limits.keep_alive_pings = true;
    s.ws.set_option(limits);
    // The headers are copied into the decorator; a name given twice keeps its last value, since
    // set replaces the field.
    s.ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    }));
    // The port is named in the Host header only when it is not the scheme's default: "::1" with
    // port 9000 becomes "[::1]:9000", while wss on 443 sends the bare host.
    const bool default_port = url.port == (url.tls ? "443" : "80");
    std::string host = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (!default_port) host += ":" + url.port;
    websocket::response_type response;
    std::optional<error_code> upgraded;
    s.ws.async_handshake(response, host, url.target, [&](error_code ec) { upgraded = ec; });
    if (!s.drive([&] { return upgraded.has_value(); }, Clock::time_point::max(), stop)) {
        s.kill();
        s.settle();
        return stopped();
    }
    if (*upgraded) {
        if (*upgraded == websocket::error::upgrade_declined)
            return Error{.kind = Error::Kind::Refused,
                         .status = static_cast<int>(response.result_int()),
                         .text = "upgrade declined: HTTP " + std::to_string(response.result_int())};
        return err(Error::Kind::Io, *upgraded, "handshake");
    }
    s.start_read();
    return {};
}

}  // namespace

Result<std::unique_ptr<Connection>, Error> Connection::open(std::string_view url_text,
                                                            const Headers& headers,
                                                            const Options& options,
                                                            std::stop_token stop) {
    auto url = parse_url(url_text);
    if (!url) return Error{.kind = Error::Kind::Url, .text = "not a ws or wss URL"};
    // The stream type is fixed at compile time, so each scheme builds its own; if opening fails,
    // the unique_ptr destroys the half-open stream.
    if (url->tls) {
        auto impl = std::make_unique<StreamImpl<beast::ssl_stream<beast::tcp_stream>>>();
        impl->write_timeout = options.write_timeout;
        VORLO_TRY(open_on(*impl, *url, headers, options, stop));
        return std::unique_ptr<Connection>(new Connection(std::move(impl)));
    }
    auto impl = std::make_unique<StreamImpl<beast::tcp_stream>>();
    impl->write_timeout = options.write_timeout;
    VORLO_TRY(open_on(*impl, *url, headers, options, stop));
    return std::unique_ptr<Connection>(new Connection(std::move(impl)));
}

Result<void, Error> Connection::send_text(std::string_view text, std::stop_token stop) {
    auto& i = *impl_;
    if (i.dead) return Error{.kind = Error::Kind::Io, .text = "write: connection closed"};
    // The frame's bytes must live until the write's handler ran.
    auto owned = std::make_shared<std::string>(text);
    // Shared with the handler, because a write that is given up may outlast this call. Messages
    // that arrive while it is being driven go to the inbox.
    auto done = std::make_shared<std::optional<error_code>>();
    i.async_write_text(*owned, [owned, done](error_code ec) { *done = ec; });
    const auto until = Clock::now() + i.write_timeout;
    if (!i.drive([&done] { return done->has_value(); }, until, stop)) {
        // A peer that stopped reading: drop the connection.
        i.dead = true;
        i.kill();
        i.settle();
        if (stop.stop_requested()) return stopped();
        return timed_out("write");
    }
    if (**done) {
        i.dead = true;
        return err(Error::Kind::Io, **done, "write");
    }
    return {};
}

std::optional<Incoming> Connection::next(Clock::time_point until, std::stop_token stop) {
    auto& i = *impl_;
    // The result is ignored on purpose: the inbox decides, so a queued message is returned even
    // after a stop, and nullopt means that the limit passed or a stop came.
    i.drive([&i] { return !i.inbox.empty(); }, until, stop);
    if (i.inbox.empty()) return std::nullopt;
    Incoming in = std::move(i.inbox.front());
    i.inbox.pop_front();
    return in;
}

}  // namespace vorlo::ws
