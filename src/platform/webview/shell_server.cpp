#include "platform/webview/shell_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_string.h"

namespace vorlo::webview {

namespace {

using Clock = std::chrono::steady_clock;

int poll_ms(Clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, 60'000));
}

}  // namespace

// One accepted connection: its socket and what was read from it before a
// worker took it (the head, perhaps the start of a body with a password).
struct ShellServer::Conn {
    explicit Conn(int s) : fd(s) {}
    ~Conn() {
        explicit_bzero(buf.data(), buf.size());
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    enum class Got { More, Head, Refused, Closed };

    // Reads what has arrived, without waiting. The request is ready (Head)
    // once its head is whole and so is the body it announces: a client that
    // sends its body slowly waits here too, not on a worker. A head whose
    // body could not be read so is Refused, with `refusal` to answer.
    Got read_some() {
        for (;;) {
            if (head_end != 0 && refusal != 0) return Got::Refused;
            if (head_end != 0 && len >= whole) return Got::Head;
            if (len == buf.size()) {
                if (head_end == 0) return Got::Closed;  // no head within the cap
                grow();
            }
            const ssize_t n = ::recv(fd, buf.data() + len, buf.size() - len, MSG_DONTWAIT);
            if (n > 0) {
                const size_t from = len >= 3 ? len - 3 : 0;
                len += static_cast<size_t>(n);
                if (head_end == 0) find_head(from);
                continue;
            }
            if (n == 0) return Got::Closed;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? Got::More : Got::Closed;
        }
    }

    const int fd;
    const Clock::time_point since = Clock::now();
    std::vector<char> buf = std::vector<char>(ShellServer::kMaxHead);
    size_t len = 0;       // read from the socket
    size_t off = 0;       // handed to the server
    size_t head_end = 0;  // where the head ends, once it is whole
    size_t whole = 0;     // the head and the body held for it
    int refusal = 0;      // the status its head is refused with, if any

    // Answers the refusal, without waiting: a new connection's empty buffer
    // takes so short an answer whole. The connection closes as it goes.
    void refuse() const {
        std::string answer = "HTTP/1.1 " + std::to_string(refusal) +
                             (refusal == 413   ? " Payload Too Large"
                              : refusal == 411 ? " Length Required"
                                               : " Bad Request") +
                             "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        if (::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
            // The client is gone: nothing to answer.
        }
    }

  private:
    // The head ends where httplib ends it: at the first line that is a bare
    // "\r\n". It reads lines up to each line feed and passes over a header
    // line ended by a line feed alone, so "\n\n" ends nothing for it: a
    // head taken as whole here before that would hold a worker while it
    // waits for the rest.
    void find_head(size_t from) {
        const std::string_view seen(buf.data(), len);
        const size_t end = seen.find("\n\r\n", from);
        if (end == std::string_view::npos) return;
        head_end = end + 3;
        size_t body = 0;
        refusal = body_of(seen.substr(0, head_end), body);
        whole = head_end + body;
    }

    // The length of the body the head announces (0 for none), or the status
    // it is refused with: a body of no length (chunked), of a length not
    // given in digits alone (two lengths that differ among them) or longer
    // than kMaxBody cannot be held here, and a worker would wait for it.
    // Only the header lines httplib reads count: those ended by "\r\n".
    static int body_of(std::string_view head, size_t& body) {
        std::optional<size_t> length;
        size_t at = head.find('\n');
        while (at != std::string_view::npos && at + 1 < head.size()) {
            const size_t start = at + 1;
            at = head.find('\n', start);
            if (at == std::string_view::npos || at == start || head[at - 1] != '\r') continue;
            const std::string_view line = head.substr(start, at - 1 - start);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view name = line.substr(0, colon);
            if (named(name, "transfer-encoding")) return 411;
            if (!named(name, "content-length")) continue;
            const auto value = length_of(line.substr(colon + 1));
            if (!value || (length && *length != *value)) return 400;
            length = value;
        }
        if (length && *length > ShellServer::kMaxBody) return 413;
        body = length.value_or(0);
        return 0;
    }
    static bool named(std::string_view name, std::string_view lower) {
        if (name.size() != lower.size()) return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) != lower[i]) return false;
        return true;
    }
    // Digits between blanks, saturated just past the cap; none otherwise.
    static std::optional<size_t> length_of(std::string_view v) {
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
        if (v.empty()) return std::nullopt;
        size_t n = 0;
        for (char c : v) {
            if (c < '0' || c > '9') return std::nullopt;
            n = std::min(n * 10 + static_cast<size_t>(c - '0'), ShellServer::kMaxBody + 1);
        }
        return n;
    }

    // Room for more of the held body; the old buffer (a password may stand
    // in it) is wiped before it goes.
    void grow() {
        std::vector<char> larger(std::min(std::max(buf.size() * 2, len + 1), whole));
        std::memcpy(larger.data(), buf.data(), len);
        explicit_bzero(buf.data(), buf.size());
        buf.swap(larger);
    }
};

namespace {

using Conn = ShellServer::Conn;

// The server's view of a connection on its worker: first what was read
// before, then the socket, every wait on the client within its time.
class ConnStream final : public httplib::Stream {
  public:
    explicit ConnStream(Conn& c) : c_(c) {}

    bool is_readable() const override { return c_.off < c_.len || wait(POLLIN); }
    bool is_writable() const override { return wait(POLLOUT) && alive(); }

    ssize_t read(char* ptr, size_t size) override {
        if (c_.off < c_.len) {
            const size_t n = std::min(size, c_.len - c_.off);
            std::memcpy(ptr, c_.buf.data() + c_.off, n);
            c_.off += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            const ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN)) return -1;
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const ssize_t n = ::send(c_.fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLOUT)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) describe(a, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage a{};
        socklen_t n = sizeof a;
        if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) describe(a, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

  private:
    static void describe(const sockaddr_storage& a, std::string& ip, int& port) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    // Waits for the socket within what is left of the client's time; a
    // socket that is ready costs none of it.
    bool wait(short events) const {
        pollfd p{c_.fd, events, 0};
        if (::poll(&p, 1, 0) > 0) return (p.revents & events) != 0;
        const auto left = ShellServer::kClientWaitLimit - waited_;
        if (left <= Clock::duration::zero()) return false;
        const auto start = Clock::now();
        int r = 0;
        do {
            r = ::poll(&p, 1, poll_ms(left));
        } while (r < 0 && errno == EINTR);
        waited_ += Clock::now() - start;
        return r > 0 && (p.revents & events) != 0;
    }
    // The client has not closed its side.
    bool alive() const {
        char b = 0;
        const ssize_t n = ::recv(c_.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

    Conn& c_;
    mutable Clock::duration waited_{};
};

}  // namespace

namespace {
class RuntimeTaskQueue;
}  // namespace

struct ShellServer::Shared {
    std::mutex mu;
    // The running queue, set while httplib's listen loop owns it.
    RuntimeTaskQueue* queue = nullptr;
    std::vector<std::shared_ptr<Conn>> arrived;
    bool closed = false;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    ~Shared() {
        if (wake >= 0) ::close(wake);
    }
    void poke() const {
        const uint64_t one = 1;
        if (wake >= 0 && ::write(wake, &one, sizeof one) < 0) {
            // Already poked: the counter is far from full.
        }
    }
};

namespace {

// httplib's task queue over threads the run time owns. Each job ends with
// the worker's stack scrubbed: httplib reads bodies through buffers there.
// httplib hands it each accepted connection, which is looked at without
// waiting (its head read as far as it has come), on the listening thread:
// a connection takes a worker only once its request is whole.
class RuntimeTaskQueue final : public httplib::TaskQueue {
  public:
    RuntimeTaskQueue(Runtime& runtime, size_t workers, std::shared_ptr<ShellServer::Shared> shared)
        : shared_(std::move(shared)) {
        for (size_t i = 0; i < workers; ++i)
            threads_.push_back(
                runtime.thread("test-shell", [this](std::stop_token st) { work(st); }));
        std::lock_guard g(shared_->mu);
        shared_->queue = this;
    }
    ~RuntimeTaskQueue() override { shutdown(); }

    void enqueue(std::function<void()> fn) override { fn(); }
    // A whole request, for the next free worker.
    void serve(std::function<void()> fn) {
        {
            std::lock_guard g(mu_);
            if (shutdown_) return;
            jobs_.push_back(std::move(fn));
        }
        cv_.notify_one();
    }
    // Lets the workers finish what is queued, then ends them.
    void shutdown() override {
        {
            std::lock_guard g(shared_->mu);
            if (shared_->queue == this) shared_->queue = nullptr;
        }
        {
            std::lock_guard g(mu_);
            shutdown_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.stop();
        threads_.clear();
    }

  private:
    void work(std::stop_token st) {
        std::stop_callback wake(st, [this] {
            { std::lock_guard g(mu_); }  // a waiter is either past its check or asleep
            cv_.notify_all();
        });
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lk(mu_);
                cv_.wait(lk, [&] { return shutdown_ || st.stop_requested() || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
            job = nullptr;
            scrub_stack();
        }
    }

    std::shared_ptr<ShellServer::Shared> shared_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool shutdown_ = false;
    std::vector<Runtime::Thread> threads_;
};

}  // namespace

// The connections still sending their heads, watched by one thread: each
// goes to a worker once its head is whole, or is closed when it takes
// longer than kHeadLimit, sends too much or hangs up.
class ShellServer::Waiting {
  public:
    Waiting(Runtime& runtime, std::shared_ptr<Shared> shared,
            std::function<void(std::shared_ptr<Conn>)> serve)
        : shared_(std::move(shared)), serve_(std::move(serve)) {
        thread_ = runtime.thread("test-shell-heads", [this](std::stop_token st) { watch(st); });
    }
    ~Waiting() { thread_.stop(); }

  private:
    void watch(std::stop_token st) {
        std::stop_callback wake(st, [this] { shared_->poke(); });
        std::vector<std::shared_ptr<Conn>> conns;
        std::vector<pollfd> fds;
        while (!st.stop_requested()) {
            {
                std::lock_guard g(shared_->mu);
                if (shared_->closed) {
                    conns.clear();
                    shared_->arrived.clear();
                }
                for (auto& c : shared_->arrived) conns.push_back(std::move(c));
                shared_->arrived.clear();
            }
            const auto now = Clock::now();
            auto next = now + std::chrono::milliseconds(500);
            fds.assign(1, pollfd{shared_->wake, POLLIN, 0});
            for (const auto& c : conns) {
                fds.push_back(pollfd{c->fd, POLLIN, 0});
                next = std::min(next, c->since + kHeadLimit);
            }
            const int r = ::poll(fds.data(), fds.size(), poll_ms(next - now));
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) {
                uint64_t n = 0;
                if (::read(shared_->wake, &n, sizeof n) < 0) {
                    // Someone else drained it.
                }
            }
            const auto later = Clock::now();
            size_t kept = 0;
            for (size_t i = 0; i < conns.size(); ++i) {
                auto& c = conns[i];
                Conn::Got got = Conn::Got::More;
                if (fds[i + 1].revents != 0) got = c->read_some();
                if (got == Conn::Got::Head) {
                    serve_(std::move(c));
                } else if (got == Conn::Got::Refused) {
                    c->refuse();
                } else if (got == Conn::Got::More && later - c->since < kHeadLimit) {
                    conns[kept++] = std::move(c);
                }
                // Otherwise it is closed as it goes.
            }
            conns.resize(kept);
        }
    }

    std::shared_ptr<Shared> shared_;
    std::function<void(std::shared_ptr<Conn>)> serve_;
    Runtime::Thread thread_;
};

ShellServer::ShellServer(Runtime& runtime, size_t workers) : shared_(std::make_shared<Shared>()) {
    auto shared = shared_;
    new_task_queue = [&runtime, workers, shared] {
        return new RuntimeTaskQueue(runtime, workers, shared);
    };
    waiting_ = std::make_unique<Waiting>(runtime, shared_, [this](std::shared_ptr<Conn> c) {
        std::lock_guard g(shared_->mu);
        if (shared_->queue) shared_->queue->serve([this, c] { serve(*c); });
        // With no queue (the server stopped) it is closed here.
    });
}

ShellServer::~ShellServer() {
    waiting_.reset();
}

void ShellServer::widen_backlog() {
    const socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, SOMAXCONN);
}

void ShellServer::close_waiting() {
    {
        std::lock_guard g(shared_->mu);
        shared_->closed = true;
    }
    shared_->poke();
}

bool ShellServer::process_and_close_socket(socket_t sock) {
    auto c = std::make_shared<Conn>(sock);
    // On the listening thread: nothing here waits.
    switch (c->read_some()) {
        case Conn::Got::Head: {
            std::lock_guard g(shared_->mu);
            if (shared_->queue) shared_->queue->serve([this, c] { serve(*c); });
            break;
        }
        case Conn::Got::Refused:
            c->refuse();
            break;
        case Conn::Got::More: {
            std::lock_guard g(shared_->mu);
            if (!shared_->closed) shared_->arrived.push_back(std::move(c));
            break;
        }
        case Conn::Got::Closed:
            break;
    }
    shared_->poke();
    return true;
}

void ShellServer::serve(Conn& c) {
    ConnStream stream(c);
    bool closed = false;
    // One request per connection: a refused request's unread body is never
    // taken for a next request.
    process_request(stream, /*close_connection=*/true, closed, nullptr);
}

}  // namespace vorlo::webview
