#pragma once
// The run time every feature shares: a worker pool for tasks that may block
// (HTTP, Argon2), named periodic loops on jthreads that stop promptly, and an
// orderly stop of all of it at quit.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vorlo {

// Waits up to `d`, returning early (false) when a stop is requested.
bool sleep_for(std::stop_token st, std::chrono::milliseconds d);

class Runtime {
public:
    explicit Runtime(size_t max_workers = 32);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task on the pool. Tasks posted after stop() are dropped.
    void post(std::function<void()> task);

    template <class F>
    auto spawn(F&& f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto fut = task->get_future();
        post([task] { (*task)(); });
        return fut;
    }

    // A named loop on its own thread: body(stop_token) runs first after
    // `first_delay`, then again `interval` after each pass ends, until stop.
    void every(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval,
               std::function<void(std::stop_token)> body);

    // A named thread that runs `body` once; body watches the stop token.
    void thread(std::string name, std::function<void(std::stop_token)> body);

    // Stops loops and threads (request, then join) and lets queued tasks
    // finish. Idempotent.
    void stop();
    bool stopping() const;

private:
    void worker_main();

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    size_t idle_ = 0;
    size_t max_workers_;
    bool stopping_ = false;
    std::list<std::jthread> loops_;
    std::mutex loops_mu_;
};

// One permit handed out strictly in arrival order, for the places that hold
// a lock across a slow call and must serve callers first come, first served.
class FifoLock {
public:
    void lock();
    void unlock();
    bool try_lock();

private:
    std::mutex mu_;
    std::condition_variable cv_;
    uint64_t next_ = 0;
    uint64_t serving_ = 0;
};

}  // namespace vorlo
