#include "platform/webview/activation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlo::webview {

namespace {

bool socket_address(const std::filesystem::path& dir, sockaddr_un& addr) {
    const std::string p = (dir / kActivationSocket).string();
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

constexpr char kMessage[] = "activate\n";

}  // namespace

Result<std::unique_ptr<ActivationListener>> ActivationListener::start(
    Runtime& runtime, const std::filesystem::path& dir, std::function<void()> on_activate) {
    sockaddr_un addr{};
    if (!socket_address(dir, addr)) return Err{"activationPathTooLong"};
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Err{err_code("activationFailed", std::strerror(errno))};
    ::unlink(addr.sun_path);
    // Only our own user may wake the running copy.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(addr.sun_path, 0600) != 0 || ::listen(fd, 4) != 0) {
        std::string e = std::strerror(errno);
        ::close(fd);
        return Err{err_code("activationFailed", e)};
    }
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        ::close(fd);
        return Err{err_code("activationFailed", std::strerror(errno))};
    }
    return std::unique_ptr<ActivationListener>(new ActivationListener(
        runtime, fd, pipefd[0], pipefd[1], addr.sun_path, std::move(on_activate)));
}

ActivationListener::ActivationListener(Runtime& runtime, int fd, int wake_read, int wake_write,
                                       std::filesystem::path path,
                                       std::function<void()> on_activate)
    : fd_(fd),
      wake_read_(wake_read),
      wake_write_(wake_write),
      path_(std::move(path)),
      on_activate_(std::move(on_activate)) {
    thread_ = runtime.thread("activation", [this](std::stop_token st) {
        std::stop_callback on_stop(st, [this] { wake(); });
        loop();
    });
}

void ActivationListener::wake() {
    char b = 1;
    (void)!::write(wake_write_, &b, 1);
}

ActivationListener::~ActivationListener() {
    thread_.stop();
    ::close(fd_);
    ::close(wake_read_);
    ::close(wake_write_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

void ActivationListener::loop() {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // Read the one short line, with a bound on the wait.
        char buf[32];
        size_t got = 0;
        while (got < sizeof buf) {
            pollfd pc{c, POLLIN, 0};
            if (::poll(&pc, 1, 1000) <= 0) break;
            ssize_t n = ::read(c, buf + got, sizeof buf - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            if (std::memchr(buf, '\n', got)) break;
        }
        ::close(c);
        if (got >= sizeof kMessage - 1 && std::memcmp(buf, kMessage, sizeof kMessage - 1) == 0 &&
            on_activate_)
            on_activate_();
    }
}

Status signal_running_copy(const std::filesystem::path& dir) {
    sockaddr_un addr{};
    if (!socket_address(dir, addr)) return Err{"activationPathTooLong"};
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Err{err_code("activationFailed", std::strerror(errno))};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string e = std::strerror(errno);
        ::close(fd);
        return Err{err_code("activationFailed", e)};
    }
    ssize_t n = ::send(fd, kMessage, sizeof kMessage - 1, MSG_NOSIGNAL);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof kMessage - 1)) return Err{"activationFailed"};
    return {};
}

}  // namespace vorlo::webview
