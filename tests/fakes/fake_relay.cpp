#include "fakes/fake_relay.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace vorlo::fakes {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
using boost::system::error_code;

namespace {

struct Conn : std::enable_shared_from_this<Conn> {
    explicit Conn(tcp::socket s) : ws(std::move(s)) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    std::deque<std::string> out;
    bool writing = false;
    bool closed = false;
};

}  // namespace

struct FakeRelay::Impl {
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::thread thread;
    unsigned short port = 0;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    Mode mode = Mode::Accept;
    int status = 0;
    std::vector<Upgrade> upgrades;
    size_t tcp_count = 0;
    std::deque<std::string> frames;
    std::shared_ptr<Conn> current;                         // io thread only
    bool current_open = false;                             // under mu
    std::vector<std::shared_ptr<beast::tcp_stream>> held;  // stalled, io thread only

    void accept() {
        acceptor.async_accept([this](error_code ec, tcp::socket s) {
            if (ec) return;
            Mode m;
            int st;
            {
                std::lock_guard lk(mu);
                ++tcp_count;
                m = mode;
                st = status;
            }
            cv.notify_all();
            if (m == Mode::Stall) {
                held.push_back(std::make_shared<beast::tcp_stream>(std::move(s)));
            } else {
                auto c = std::make_shared<Conn>(std::move(s));
                http::async_read(c->ws.next_layer(), c->buffer, c->req,
                                 [this, c, m, st](error_code e, size_t) {
                                     if (!e) on_request(c, m, st);
                                 });
            }
            accept();
        });
    }

    void on_request(const std::shared_ptr<Conn>& c, Mode m, int st) {
        if (m == Mode::Refuse) {
            auto res = std::make_shared<http::response<http::string_body>>(
                static_cast<http::status>(st), 11);
            res->body() = "refused";
            res->prepare_payload();
            http::async_write(c->ws.next_layer(), *res, [c, res](error_code, size_t) {
                error_code ignored;
                c->ws.next_layer().socket().shutdown(tcp::socket::shutdown_both, ignored);
            });
            return;
        }
        Upgrade up{.target = std::string(c->req.target()),
                   .authorization = std::string(c->req[http::field::authorization]),
                   .desk = std::string(c->req["Ovald-Desk"])};
        c->ws.async_accept(c->req, [this, c, m, up](error_code e) {
            if (e) return;
            current = c;
            {
                std::lock_guard lk(mu);
                upgrades.push_back(up);
                current_open = true;
            }
            cv.notify_all();
            if (m != Mode::Silent) read(c);
        });
    }

    void read(const std::shared_ptr<Conn>& c) {
        c->buffer.clear();
        c->ws.async_read(c->buffer, [this, c](error_code e, size_t) {
            if (e) {
                ended(c);
                return;
            }
            {
                std::lock_guard lk(mu);
                frames.push_back(beast::buffers_to_string(c->buffer.data()));
            }
            cv.notify_all();
            read(c);
        });
    }

    void ended(const std::shared_ptr<Conn>& c) {
        c->closed = true;
        if (current == c) {
            std::lock_guard lk(mu);
            current_open = false;
        }
        cv.notify_all();
    }

    void write(const std::shared_ptr<Conn>& c) {
        if (c->writing || c->out.empty() || c->closed) return;
        c->writing = true;
        c->ws.text(true);
        c->ws.async_write(net::buffer(c->out.front()), [this, c](error_code e, size_t) {
            c->writing = false;
            c->out.pop_front();
            if (e) {
                ended(c);
                return;
            }
            write(c);
        });
    }
};

FakeRelay::FakeRelay() : impl_(std::make_unique<Impl>()) {
    auto& i = *impl_;
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    i.acceptor.open(ep.protocol());
    i.acceptor.set_option(net::socket_base::reuse_address(true));
    i.acceptor.bind(ep);
    i.acceptor.listen();
    i.port = i.acceptor.local_endpoint().port();
    i.accept();
    i.thread = std::thread([&i] {
        auto guard = net::make_work_guard(i.ioc);
        i.ioc.run();
    });
}

FakeRelay::~FakeRelay() {
    auto& i = *impl_;
    net::post(i.ioc, [&i] {
        error_code ignored;
        i.acceptor.close(ignored);
        if (i.current) beast::get_lowest_layer(i.current->ws).socket().close(ignored);
        for (auto& h : i.held) h->socket().close(ignored);
        i.ioc.stop();
    });
    i.thread.join();
}

std::string FakeRelay::base_url() const {
    return "ws://127.0.0.1:" + std::to_string(impl_->port);
}

void FakeRelay::set_mode(Mode mode, int status) {
    std::lock_guard lk(impl_->mu);
    impl_->mode = mode;
    impl_->status = status;
}

std::vector<FakeRelay::Upgrade> FakeRelay::upgrades() const {
    std::lock_guard lk(impl_->mu);
    return impl_->upgrades;
}

size_t FakeRelay::tcp_connections() const {
    std::lock_guard lk(impl_->mu);
    return impl_->tcp_count;
}

bool FakeRelay::wait_upgrades(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, limit, [&] { return impl_->upgrades.size() >= n; });
}

bool FakeRelay::wait_connections(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, limit, [&] { return impl_->tcp_count >= n; });
}

bool FakeRelay::wait_closed(std::chrono::milliseconds limit) const {
    std::unique_lock lk(impl_->mu);
    return impl_->cv.wait_for(lk, limit, [&] { return !impl_->current_open; });
}

std::optional<std::string> FakeRelay::next_frame(std::chrono::milliseconds limit) {
    std::unique_lock lk(impl_->mu);
    if (!impl_->cv.wait_for(lk, limit, [&] { return !impl_->frames.empty(); })) return std::nullopt;
    std::string f = std::move(impl_->frames.front());
    impl_->frames.pop_front();
    return f;
}

void FakeRelay::send(std::string text) {
    auto& i = *impl_;
    net::post(i.ioc, [&i, text = std::move(text)]() mutable {
        if (!i.current) return;
        i.current->out.push_back(std::move(text));
        i.write(i.current);
    });
}

void FakeRelay::drop() {
    auto& i = *impl_;
    net::post(i.ioc, [&i] {
        if (!i.current) return;
        error_code ignored;
        beast::get_lowest_layer(i.current->ws).socket().close(ignored);
        i.ended(i.current);
    });
}

void FakeRelay::end_stream() {
    auto& i = *impl_;
    net::post(i.ioc, [&i] {
        if (!i.current) return;
        auto c = i.current;
        c->ws.async_close(websocket::close_code::normal, [c](error_code) {});
    });
}

}  // namespace vorlo::fakes
