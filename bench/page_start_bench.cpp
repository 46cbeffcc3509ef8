// From starting the desktop window to its first page that is not the loading
// screen, as a user sees it: the real executable on a private X server (Xvfb)
// and a private session bus with an unlocked keyring, a data folder of its own
// (made by one untimed start), not signed in, so the first page is the
// sign-in screen. The screen is read from the server's frame buffer file every
// few milliseconds. The page has drawn when the picture is what it finally
// settles on (a blinking caret aside); the window counts as mapped at the
// first picture that is not the black root window. The service and exchange
// bases point at a closed local port.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::optional<std::string> on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string p = path;
    size_t at = 0;
    while (at <= p.size()) {
        size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(at, end - at)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return std::nullopt;
}

// Starts `argv` with `env` added to this process's environment; its stdout
// goes to `out_fd` when given (else /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            int out_fd = -1) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (auto& e : env) envs.push_back(e);
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(out_fd >= 0 ? out_fd : devnull, 1);
    ::dup2(devnull, 2);
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    ::execve(a[0], a.data(), e.data());
    ::_exit(127);
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string read_line(int fd, int timeout_ms) {
    std::string line;
    const auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (Clock::now() < until) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

// The X server, session bus and keyring shared by every run.
struct Desktop {
    fs::path dir;
    pid_t xvfb = -1, bus = -1;
    std::string display, bus_address, error;

    Desktop() {
        auto xvfb_exe = on_path("Xvfb");
        auto bus_exe = on_path("dbus-daemon");
        auto keyring_exe = on_path("gnome-keyring-daemon");
        if (!xvfb_exe || !bus_exe || !keyring_exe) {
            error = "needs Xvfb, dbus-daemon and gnome-keyring-daemon on PATH";
            return;
        }
        std::string tmpl = (fs::temp_directory_path() / "vorlo-start-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) {
            error = "no temporary folder";
            return;
        }
        dir = tmpl;
        int p[2];
        if (::pipe(p) != 0) {
            error = "no pipe";
            return;
        }
        xvfb = spawn({*xvfb_exe, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                      "1920x1080x24", "-fbdir", dir.string()},
                     {}, p[1]);
        display = ":" + read_line(p[0], 20000);
        ::close(p[0]);
        ::close(p[1]);
        if (display == ":") {
            error = "Xvfb did not start";
            return;
        }
        int q[2];
        if (::pipe(q) != 0) {
            error = "no pipe";
            return;
        }
        bus = spawn({*bus_exe, "--session", "--nofork", "--nopidfile", "--print-address=1"}, {},
                    q[1]);
        bus_address = read_line(q[0], 20000);
        ::close(q[0]);
        ::close(q[1]);
        if (bus_address.empty()) {
            error = "the session bus did not start";
            return;
        }
        // Unlocked with a fixed password on stdin, as the walks do.
        pid_t kr = spawn(
            {"/bin/sh", "-c",
             "printf vorlo-bench | \"$0\" --unlock --components=secrets >/dev/null", *keyring_exe},
            {"DBUS_SESSION_BUS_ADDRESS=" + bus_address});
        ::waitpid(kr, nullptr, 0);
    }

    ~Desktop() {
        stop(bus);
        stop(xvfb);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// The frame buffer file Xvfb keeps up to date, sampled on a coarse grid.
class Screen {
  public:
    explicit Screen(const fs::path& file) {
        fd_ = ::open(file.c_str(), O_RDONLY);
        if (fd_ < 0) return;
        struct stat st {};
        ::fstat(fd_, &st);
        size_ = static_cast<size_t>(st.st_size);
        void* m = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd_, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<const uint8_t*>(m);
        auto u32 = [&](int i) {
            const uint8_t* b = base_ + 4 * i;
            return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        };
        width_ = u32(4);
        height_ = u32(5);
        line_ = u32(12);
        data_ = u32(0) + u32(19) * 12;
    }
    ~Screen() {
        if (base_) ::munmap(const_cast<uint8_t*>(base_), size_);
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return base_ != nullptr && width_ > 0 && height_ > 0; }

    std::vector<uint32_t> sample() const {
        std::vector<uint32_t> out;
        out.reserve((width_ / kStep + 1) * (height_ / kStep + 1));
        for (uint32_t y = 0; y < height_; y += kStep) {
            const uint8_t* row = base_ + data_ + size_t(y) * line_;
            for (uint32_t x = 0; x < width_; x += kStep) {
                uint32_t px;
                std::memcpy(&px, row + 4 * x, 4);
                out.push_back(px & 0xffffff);
            }
        }
        return out;
    }

  private:
    static constexpr uint32_t kStep = 3;
    int fd_ = -1;
    size_t size_ = 0;
    const uint8_t* base_ = nullptr;
    uint32_t width_ = 0, height_ = 0, line_ = 0, data_ = 0;
};

// Share of samples that differ, in parts per ten thousand.
long differs(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return static_cast<long>(n * 10000 / (a.empty() ? 1 : a.size()));
}

bool blank(const std::vector<uint32_t>& f) {
    for (uint32_t px : f)
        if (px != 0) return false;
    return true;
}

// A change below this share is a caret or a spinner dot, not a new picture.
constexpr long kSame = 30;  // 0.3 %
// The picture has settled once it has not changed for this long; shorter, and
// a loading screen held by a busy machine passes for the page.
constexpr double kQuietSeconds = 3.0;

struct Start {
    double window_s = 0, page_s = 0;
    std::string error;
};

Start one_start(Desktop& desk, const Screen& screen, const fs::path& home, const char* exe) {
    Start r;
    std::vector<std::pair<double, std::vector<uint32_t>>> frames;
    const auto t0 = Clock::now();
    pid_t app = spawn(
        {exe}, {"DISPLAY=" + desk.display, "DBUS_SESSION_BUS_ADDRESS=" + desk.bus_address,
                "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_RUNTIME_DIR=" + home.string(),
                "NO_AT_BRIDGE=1", "OVALD_FENU_API_BASE=http://127.0.0.1:9/",
                "OVALD_FENU_BINANCE_FUTURES_BASE=http://127.0.0.1:9"});
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    double last_change = 0;
    while (seconds() < 30) {
        auto f = screen.sample();
        const double t = seconds();
        if (frames.empty() ? !blank(f) : differs(frames.back().second, f) > 0) {
            if (frames.empty() || differs(frames.back().second, f) > kSame) last_change = t;
            frames.emplace_back(t, std::move(f));
        }
        if (!frames.empty() && t - last_change > kQuietSeconds) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop(app);
    if (frames.empty()) {
        r.error = "the window never drew";
        return r;
    }
    const auto& last = frames.back().second;
    r.window_s = frames.front().first;
    for (auto& [t, f] : frames) {
        if (differs(f, last) <= kSame) {
            r.page_s = t;
            break;
        }
    }
    // The screen is black again before the next start.
    for (int i = 0; i < 500 && !blank(screen.sample()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return r;
}

// One X server, bus and keyring for every benchmark of the run.
Desktop& desktop() {
    static Desktop desk;
    return desk;
}

// Why the desktop or its frame buffer cannot be used, or empty; `home` is
// made for the app's data.
std::string ready(const Desktop& desk, const Screen& screen, const fs::path& home) {
    if (!desk.error.empty()) return desk.error;
    if (!screen.ok()) return "no frame buffer file";
    fs::create_directories(home);
    ::chmod(home.c_str(), 0700);
    return {};
}

void time_starts(benchmark::State& state, const char* exe) {
    Desktop& desk = desktop();
    Screen screen(desk.dir / "Xvfb_screen0");
    const fs::path home = desk.dir / ("home-" + std::to_string(state.thread_index()));
    if (auto why = ready(desk, screen, home); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    // One start before timing: the data folder and the engine's caches exist,
    // as on every start but the first.
    if (auto warm = one_start(desk, screen, home, exe); !warm.error.empty()) {
        state.SkipWithError(warm.error.c_str());
        return;
    }
    double window = 0;
    for (auto _ : state) {
        auto r = one_start(desk, screen, home, exe);
        if (!r.error.empty()) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        state.SetIterationTime(r.page_s);
        window += r.window_s;
    }
    state.counters["window_s"] = benchmark::Counter(window / double(state.iterations()));
}
void BM_PageStart(benchmark::State& state) {
    time_starts(state, VORLO_APP_EXE);
}

// The same measure of a bare WebKitGTK window with one static page: the
// toolkit's own share of the start on this machine. Goal: the app at most
// 100 ms above it.
void BM_BareWindowStart(benchmark::State& state) {
    time_starts(state, VORLO_BARE_WINDOW_EXE);
}

// The app's own share: the app and the bare window started in turn, so both
// see the same machine; the time is the app's, the counters the bare
// window's and the difference.
void BM_PageStartShare(benchmark::State& state) {
    Desktop& desk = desktop();
    Screen screen(desk.dir / "Xvfb_screen0");
    const fs::path home = desk.dir / "home-share";
    if (auto why = ready(desk, screen, home); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (const char* exe : {VORLO_APP_EXE, VORLO_BARE_WINDOW_EXE})
        if (auto warm = one_start(desk, screen, home, exe); !warm.error.empty()) {
            state.SkipWithError(warm.error.c_str());
            return;
        }
    double bare = 0, share = 0;
    for (auto _ : state) {
        auto b = one_start(desk, screen, home, VORLO_BARE_WINDOW_EXE);
        auto a = one_start(desk, screen, home, VORLO_APP_EXE);
        if (!a.error.empty() || !b.error.empty()) {
            state.SkipWithError((a.error + b.error).c_str());
            return;
        }
        state.SetIterationTime(a.page_s);
        bare += b.page_s;
        share += a.page_s - b.page_s;
    }
    const double n = double(state.iterations());
    state.counters["bare_s"] = benchmark::Counter(bare / n);
    state.counters["share_s"] = benchmark::Counter(share / n);
}

BENCHMARK(BM_PageStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_BareWindowStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_PageStartShare)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace
