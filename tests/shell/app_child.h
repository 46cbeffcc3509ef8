#pragma once
// The real executable, started with its own data home and pipes on
// stdout and stderr, for the tests of the whole app from its start.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace vorlo::testing {

class AppChild {
  public:
    AppChild(std::vector<std::string> args, const std::string& data_home) {
        int out[2], err[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(err), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addclose(&fa, err[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::string_view(*e).starts_with("XDG_DATA_HOME=")) continue;
            env.emplace_back(*e);
        }
        env.push_back("XDG_DATA_HOME=" + data_home);
        // The app reads Binance's markets at start: from a closed loopback
        // port here, unless the test names a fake of its own.
        if (!std::getenv("OVALD_FENU_BINANCE_FUTURES_BASE"))
            env.push_back("OVALD_FENU_BINANCE_FUTURES_BASE=http://127.0.0.1:9");
        std::vector<char*> envp, argv;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), VORLO_BOT_EXE);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, VORLO_BOT_EXE, &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~AppChild() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            wait(std::chrono::seconds(10));
        }
        ::close(out_);
        ::close(err_);
    }

    // One line of stdout, or nullopt after the time limit.
    std::optional<std::string> read_line(std::chrono::seconds limit) {
        std::string line;
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(out_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }

    // The exit status, or nullopt when it still runs after the limit.
    std::optional<int> wait(std::chrono::seconds limit) {
        auto until = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < until) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

    std::string drain_stderr() {
        std::string s;
        char buf[512];
        for (;;) {
            pollfd p{err_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            ssize_t n = ::read(err_, buf, sizeof buf);
            if (n <= 0) break;
            s.append(buf, static_cast<size_t>(n));
        }
        return s;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::optional<int> status_;
};

// The test shell's address from the line the app prints once it serves:
// "http://127.0.0.1:PORT/...token=TOKEN".
struct ShellAddress {
    int port = 0;
    std::string token;

    static ShellAddress from_line(const std::string& url) {
        ShellAddress a;
        a.port = std::stoi(url.substr(17, url.find('/', 17) - 17));
        a.token = url.substr(url.find("token=") + 6);
        return a;
    }
    // One command through /invoke, answered within `limit` or not at all.
    httplib::Result invoke(std::string_view cmd, std::string_view args = "{}",
                           std::chrono::seconds limit = std::chrono::seconds(20)) const {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(limit);
        const std::string body =
            "{\"cmd\":\"" + std::string(cmd) + "\",\"args\":" + std::string(args) + "}";
        return client.Post("/invoke", httplib::Headers{{"x-vorlo-token", token}}, body,
                           "application/json");
    }
};

}  // namespace vorlo::testing
