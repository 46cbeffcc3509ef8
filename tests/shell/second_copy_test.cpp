#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/temp_dir.h"

extern char** environ;

namespace vorlo {
namespace {

// The real executable, started with its own data home and pipes on
// stdout and stderr.
class Child {
  public:
    Child(std::vector<std::string> args, const std::string& data_home) {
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
    ~Child() {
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

TEST(ShellSecondCopy, ExitsWithZeroWhileTheFirstRuns) {
    fakes::TempDir home;
    Child first({"--test-shell", "0"}, home.path().string());
    auto url = first.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(url.has_value()) << first.drain_stderr();
    ASSERT_TRUE(url->starts_with("http://127.0.0.1:")) << *url;

    Child second({"--test-shell", "0"}, home.path().string());
    auto code = second.wait(std::chrono::seconds(60));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    const std::string dir = (home.path() / "com.quorvaneovald.fenu").string();
    EXPECT_EQ(second.drain_stderr(), "vorlo bot is already running on " + dir + "\n");
    EXPECT_FALSE(second.read_line(std::chrono::seconds(1)).has_value());  // never served anything

    // The first copy is still there and quits when asked.
    const auto token = url->substr(url->find("token=") + 6);
    const auto port = std::stoi(url->substr(17, url->find('/', 17) - 17));
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/invoke", httplib::Headers{{"x-vorlo-token", token}},
                           R"({"cmd":"app_quit","args":{}})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    auto first_code = first.wait(std::chrono::seconds(30));
    ASSERT_TRUE(first_code.has_value());
    EXPECT_EQ(*first_code, 0);
}

TEST(ShellSecondCopy, TestShellRefusesCallsWithoutTheToken) {
    fakes::TempDir home;
    Child app({"--test-shell", "0"}, home.path().string());
    auto url = app.read_line(std::chrono::seconds(60));
    ASSERT_TRUE(url.has_value()) << app.drain_stderr();
    const auto port = std::stoi(url->substr(17, url->find('/', 17) - 17));
    httplib::Client client("127.0.0.1", port);
    const std::string call = R"({"cmd":"app_version","args":{}})";
    struct Case {
        httplib::Headers headers;
        int status;
    } cases[] = {
        {{}, 403},
        {{{"x-vorlo-token", "wrong"}}, 403},
        {{{"x-vorlo-token", url->substr(url->find("token=") + 6)}}, 200},
        {{{"x-vorlo-token", url->substr(url->find("token=") + 6)}, {"Host", "evil.example:80"}},
         403},
    };
    for (const auto& c : cases) {
        auto res = client.Post("/invoke", c.headers, call, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
    }
    EXPECT_EQ(client.Get("/events")->status, 403);
    EXPECT_EQ(client.Get("/shell.js?token=nope")->status, 403);
    auto page = client.Get("/bots/new");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(page->has_header("Content-Security-Policy"));
}

}  // namespace
}  // namespace vorlo
