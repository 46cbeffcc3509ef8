#pragma once
// What the kill harnesses share: a child process run to its end or killed
// after a delay, a transport that kills its own process at a chosen
// request (before it leaves or after its answer came back), the harness's
// log line and its numbers from the environment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"

extern char** environ;

namespace vorlo::fakes {

struct ChildRun {
    bool killed = false;
    int exit_code = -1;
};

// The child's standard error goes to VORLO_FAULT_LOG when it is set.
inline ChildRun run_child(const std::string& exe, const std::vector<std::string>& args,
                          int kill_after_ms) {
    std::vector<char*> argv;
    std::string path = exe;
    argv.push_back(path.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const char* log = std::getenv("VORLO_FAULT_LOG");
    posix_spawn_file_actions_addopen(&actions, 2, log && *log ? log : "/dev/null",
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ChildRun out;
    if (rc != 0) return out;
    int status = 0;
    if (kill_after_ms >= 0) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kill_after_ms);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } else {
        waitpid(pid, &status, 0);
    }
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
    return out;
}

// A line in the children's log, when there is one.
inline void harness_note(const std::string& line) {
    const char* log = std::getenv("VORLO_FAULT_LOG");
    if (!log || !*log) return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

inline long env_number(const char* name, long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::atol(v);
}

// Kills the process at its `kill_at`-th request (0: never); with `only`
// ("POST /fapi/v1/algoOrder"), at its `kill_at`-th request of that method and
// path, so a kill can fall between an order's answer and what the process
// does with it. `timeout` is the client's total time-out.
class KillingTransport final : public http::Transport {
  public:
    KillingTransport(long kill_at, bool after, std::string only = {},
                     std::chrono::milliseconds timeout = std::chrono::seconds(8))
        : inner_(http::ClientOptions{.total_timeout = timeout}),
          kill_at_(kill_at),
          after_(after),
          only_(std::move(only)) {}
    http::Outcome send(const http::Request& req) override {
        const bool counted = only_.empty() || only_ == req.method + " " + path_of(req.url);
        const bool now = counted && ++count_ == kill_at_;
        if (now)
            std::fprintf(stderr, "kill %s %s %s\n", after_ ? "after" : "before", req.method.c_str(),
                         req.url.substr(0, req.url.find('?')).c_str());
        if (now && !after_) std::raise(SIGKILL);
        auto out = inner_.send(req);
        if (now && after_) std::raise(SIGKILL);
        return out;
    }

  private:
    // "/fapi/v1/order" of "http://127.0.0.1:1234/fapi/v1/order?a=1".
    static std::string path_of(const std::string& url) {
        const size_t scheme = url.find("://");
        const size_t start = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        if (start == std::string::npos) return "/";
        return url.substr(start, url.find('?', start) - start);
    }
    http::Client inner_;
    long kill_at_;
    bool after_;
    std::string only_;
    long count_ = 0;
};

// Kills the process right after the answer to the `nth` request of one route
// came back: the exchange took the order and the process never got to record
// it (a stop accepted, its id not yet saved).
class KillAfterRoute final : public http::Transport {
  public:
    KillAfterRoute(std::string method, std::string path, long nth)
        : method_(std::move(method)), path_(std::move(path)), nth_(nth) {}
    http::Outcome send(const http::Request& req) override {
        auto out = inner_.send(req);
        const std::string path = req.url.substr(0, req.url.find('?'));
        if (req.method == method_ && path.ends_with(path_) && ++count_ == nth_) {
            std::fprintf(stderr, "kill after answered %s %s\n", req.method.c_str(), path_.c_str());
            std::raise(SIGKILL);
        }
        return out;
    }

  private:
    http::Client inner_{http::ClientOptions{.total_timeout = std::chrono::seconds(8)}};
    std::string method_, path_;
    long nth_;
    long count_ = 0;
};

}  // namespace vorlo::fakes
