#pragma once
// The run time every feature shares, and the one owner of every thread the
// process makes: a worker pool for tasks that may block (HTTP, Argon2), one
// serial lane for the page's synchronous commands, named loops and listener
// threads on jthreads that stop promptly, large-stack threads for work that
// needs them (the start-up context, the script engines) with the cap on
// engines alive at once, and an orderly stop of all of it at quit.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <semaphore>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/result.h"

namespace vorlo {

// Waits up to `d`, returning early (false) when a stop is requested.
bool sleep_for(std::stop_token st, std::chrono::milliseconds d);

struct RuntimeOptions {
    size_t max_workers = 32;
    // Script engines alive at once; further calls wait for a turn.
    ptrdiff_t engine_permits = 2;
};

// One thread that runs jobs one at a time in arrival order. Jobs still
// queued when it stops are run first; jobs posted after that are dropped
// (a dropped job's captures are destroyed, which is how a waiting caller
// learns it will get no answer).
class SerialLane {
  public:
    explicit SerialLane(std::string name);
    ~SerialLane();
    SerialLane(const SerialLane&) = delete;
    SerialLane& operator=(const SerialLane&) = delete;

    void post(std::function<void()> job);
    bool on_this_thread() const;
    void stop();

  private:
    void main();
    std::string name_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread::id id_;
    std::thread thread_;
};

class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    explicit Runtime(size_t max_workers) : Runtime(RuntimeOptions{.max_workers = max_workers}) {}
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task on the pool. Tasks posted after stop() are dropped. A task
    // posted under a cancel scope runs under the same scope.
    void post(std::function<void()> task);
    // A task whose answer no longer matters once the run time stops (a
    // preload): it runs under the run time's cancel scope, so the requests
    // it sends end at once when stop() begins and never hold it.
    void post_read(std::function<void()> task);

    template <class F>
    auto spawn(F&& f) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto fut = task->get_future();
        post([task] { (*task)(); });
        return fut;
    }

    // The lane of the page's synchronous commands.
    SerialLane& commands() { return commands_; }

    // A named thread, stopped and joined at stop() or when its handle's
    // stop() is called, whichever comes first.
    class Thread {
      public:
        Thread() = default;
        // Requests a stop and waits for the thread to end. Idempotent.
        void stop();

      private:
        friend class Runtime;
        Thread(Runtime* rt, uint64_t id) : rt_(rt), id_(id) {}
        Runtime* rt_ = nullptr;
        uint64_t id_ = 0;
    };

    // A named loop: body(stop_token) runs first after `first_delay`, then
    // again `interval` after each pass ends, until stop.
    Thread every(std::string name, std::chrono::milliseconds first_delay,
                 std::chrono::milliseconds interval, std::function<void(std::stop_token)> body);

    // A named thread that runs `body` once; body watches the stop token.
    Thread thread(std::string name, std::function<void(std::stop_token)> body);

    // Runs `fn` on a new thread with a stack of `bytes` and waits for it.
    // "threadStartFailed" when no such thread can be made.
    Status run_with_stack(std::string name, size_t bytes, std::function<void()> fn);

    // The permits of the script engines: hold one while an engine is alive.
    class EnginePermit {
      public:
        explicit EnginePermit(std::counting_semaphore<>& s) : s_(&s) { s_->acquire(); }
        ~EnginePermit() {
            if (s_) s_->release();
        }
        EnginePermit(const EnginePermit&) = delete;
        EnginePermit& operator=(const EnginePermit&) = delete;

      private:
        std::counting_semaphore<>* s_;
    };
    EnginePermit engine_permit() { return EnginePermit(engines_); }

    // Ends the reads posted with post_read, stops the command lane (after
    // its queued jobs), then loops and threads (request, then join), then
    // lets queued tasks finish. Idempotent.
    void stop();
    bool stopping() const;

  private:
    void worker_main();
    void stop_thread(uint64_t id);

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    size_t idle_ = 0;
    size_t max_workers_;
    bool stopping_ = false;
    std::stop_source reads_;
    SerialLane commands_{"commands"};
    std::counting_semaphore<> engines_;
    struct Named {
        uint64_t id;
        std::jthread thread;
    };
    std::list<Named> threads_;
    uint64_t next_thread_id_ = 1;
    std::mutex threads_mu_;
};

// One permit handed out strictly in arrival order, for the places that hold
// a lock across a slow call and must serve callers first come, first served.
class FifoLock {
  public:
    void lock();
    void unlock();
    bool try_lock();
    // Holder and waiters: the tickets handed out and not yet served.
    uint64_t queued() const;

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    uint64_t next_ = 0;
    uint64_t serving_ = 0;
};

}  // namespace vorlo
