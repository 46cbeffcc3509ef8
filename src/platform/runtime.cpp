#include "platform/runtime.h"

#include <pthread.h>

namespace vorlo {

bool sleep_for(std::stop_token st, std::chrono::milliseconds d) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    return !cv.wait_for(lk, st, d, [] { return false; }) && !st.stop_requested();
}

Runtime::Runtime(size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

Runtime::~Runtime() { stop(); }

void Runtime::post(std::function<void()> task) {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    // Tasks may block for seconds; grow instead of queueing behind them.
    if (idle_ == 0 && workers_.size() < max_workers_) workers_.emplace_back([this] { worker_main(); });
    cv_.notify_one();
}

void Runtime::worker_main() {
    std::unique_lock lk(mu_);
    for (;;) {
        ++idle_;
        cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping and drained
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lk.unlock();
        task();
        lk.lock();
    }
}

void Runtime::every(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval,
                    std::function<void(std::stop_token)> body) {
    thread(std::move(name), [first_delay, interval, body = std::move(body)](std::stop_token st) {
        if (!sleep_for(st, first_delay)) return;
        while (!st.stop_requested()) {
            body(st);
            if (!sleep_for(st, interval)) return;
        }
    });
}

void Runtime::thread(std::string name, std::function<void(std::stop_token)> body) {
    std::lock_guard lk(loops_mu_);
    if (stopping()) return;
    loops_.emplace_back([name = std::move(name), body = std::move(body)](std::stop_token st) {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        body(st);
    });
}

bool Runtime::stopping() const {
    std::lock_guard lk(mu_);
    return stopping_;
}

void Runtime::stop() {
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    {
        std::lock_guard lk(loops_mu_);
        for (auto& t : loops_) t.request_stop();
        loops_.clear();  // joins each loop
    }
    std::vector<std::thread> workers;
    {
        std::lock_guard lk(mu_);
        workers.swap(workers_);
    }
    cv_.notify_all();
    for (auto& w : workers)
        if (w.joinable()) w.join();
}

void FifoLock::lock() {
    std::unique_lock lk(mu_);
    uint64_t ticket = next_++;
    cv_.wait(lk, [&] { return serving_ == ticket; });
}

void FifoLock::unlock() {
    std::lock_guard lk(mu_);
    ++serving_;
    cv_.notify_all();
}

bool FifoLock::try_lock() {
    std::lock_guard lk(mu_);
    if (serving_ != next_) return false;
    ++next_;
    return true;
}

}  // namespace vorlo
