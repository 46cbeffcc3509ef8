// From starting the app to its serving, and what it holds then, on a data
// folder with a history of closed trades: the real executable as the
// loopback test shell (`--test-shell 0`), timed until it prints its address,
// its resident memory (VmRSS) read right after. Arg: closed TradingView
// trades in the store, spread evenly over the last year. Each folder is
// started once untimed first (the schema brought up to date), then every
// start is a restart. The service and exchange bases point at a closed
// local port.
//
// Reported: start_ms (manual time), rss_mb. Compare Arg(200000) with Arg(0).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "platform/clock.h"
#include "store/store.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace vorlo;

namespace {

// Fills the store of `data` with `n` closed TradingView trades.
bool seed_trades(const fs::path& data, int64_t n) {
    store::StoreManager store{system_clock()};
    const int64_t now = system_clock().now_ms();
    constexpr int64_t kYearMs = 365LL * 86'400'000;
    auto st = store.with_connection(data, [&](store::Db& db) -> Status {
        VORLO_ASSIGN_OR_RETURN(auto tx, store::Transaction::begin(db));
        for (int64_t i = 0; i < n; ++i) {
            VORLO_ASSIGN_OR_RETURN(
                auto ins,
                db.prepare("INSERT INTO trades (signal_id, bot_kind, symbol, direction, entry, "
                           "exit, leverage, capital, pnl_pct, pnl_quote, exit_reason, opened_at, "
                           "closed_at) VALUES (?1, 'tradingview', 'BTCUSDT', 'long', 65000, 65100, "
                           "5, 100, 0.7, 0.7, 'tp', ?2, ?3)"));
            const int64_t opened = now - 60'000 - (i * kYearMs) / (n > 0 ? n : 1);
            ins.bind(1, "manual-tv-" + std::to_string(i)).bind(2, opened).bind(3, opened + 30'000);
            VORLO_TRY(ins.run());
        }
        return tx.commit();
    });
    return st.ok();
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child spawn_app(const fs::path& home) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("OVALD_FENU_")) continue;
        env.emplace_back(v);
    }
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    env.push_back("OVALD_FENU_API_BASE=http://127.0.0.1:9/");
    env.push_back("OVALD_FENU_BINANCE_FUTURES_BASE=http://127.0.0.1:9");
    std::vector<std::string> args{VORLO_BOT_EXE, "--test-shell", "0"};
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, VORLO_BOT_EXE, &fa, nullptr, argv.data(), envp.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    c.out = out[0];
    return c;
}

// True once the app printed its address line, within a minute.
bool wait_serving(const Child& c) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        pollfd p{c.out, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char ch;
        if (::read(c.out, &ch, 1) != 1) return false;
        if (ch == '\n') return true;
    }
    return false;
}

double rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024;
        }
        std::getline(in, key);
    }
    return 0;
}

void end(Child& c) {
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
    }
    if (c.out >= 0) ::close(c.out);
    c = {};
}

void BM_StartWithClosedTrades(benchmark::State& state) {
    fakes::TempDir home;
    const fs::path data = home.path() / "data" / "com.quorvaneovald.fenu";
    if (!seed_trades(data, state.range(0))) {
        state.SkipWithError("the trades could not be stored");
        return;
    }
    {
        Child first = spawn_app(home.path());
        const bool served = wait_serving(first);
        end(first);
        if (!served) {
            state.SkipWithError("the app never served");
            return;
        }
    }
    double rss = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Child c = spawn_app(home.path());
        const bool served = wait_serving(c);
        const auto t1 = std::chrono::steady_clock::now();
        if (served) rss = rss_mb(c.pid);
        end(c);
        if (!served) {
            state.SkipWithError("the app never served");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["rss_mb"] = rss;
}
BENCHMARK(BM_StartWithClosedTrades)
    ->Arg(0)
    ->Arg(200'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
