#include "platform/runtime.h"

#include <pthread.h>

#include <cstring>

#include "platform/cancel.h"

namespace vorlo {

namespace {
void set_thread_name(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
}  // namespace

bool sleep_for(std::stop_token st, std::chrono::milliseconds d) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lk(m);
    return !cv.wait_for(lk, st, d, [] { return false; }) && !st.stop_requested();
}

// ---- SerialLane ---------------------------------------------------------

SerialLane::SerialLane(std::string name) : name_(std::move(name)) {
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    thread_ = std::thread([this, &started] {
        set_thread_name(name_);
        started.set_value(std::this_thread::get_id());
        main();
    });
    id_ = id.get();
}

SerialLane::~SerialLane() {
    stop();
}

void SerialLane::stop() {
    {
        std::lock_guard g(mu_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (!thread_.joinable()) return;
    if (on_this_thread()) {
        thread_.detach();  // the last owner went away inside a job
    } else {
        thread_.join();
    }
}

void SerialLane::post(std::function<void()> job) {
    {
        std::lock_guard g(mu_);
        if (stopping_ && !on_this_thread()) return;
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

bool SerialLane::on_this_thread() const {
    return std::this_thread::get_id() == id_;
}

void SerialLane::main() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lk(mu_);
            cv_.wait(lk, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

// ---- Runtime ------------------------------------------------------------

Runtime::Runtime(RuntimeOptions options)
    : max_workers_(options.max_workers == 0 ? 1 : options.max_workers),
      engines_(options.engine_permits < 1 ? 1 : options.engine_permits) {}

Runtime::~Runtime() {
    stop();
}

void Runtime::post(std::function<void()> task) {
    if (auto scope = cancel::current(); scope.stop_possible())
        task = [scope = std::move(scope), task = std::move(task)] {
            cancel::Scope in(scope);
            task();
        };
    std::lock_guard lk(mu_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    // Tasks may block for seconds; grow instead of queueing behind them. An
    // idle worker not yet woken serves only one of the tasks waiting.
    if (idle_ < queue_.size() && workers_.size() < max_workers_)
        workers_.emplace_back([this] { worker_main(); });
    cv_.notify_one();
}

void Runtime::post_read(std::function<void()> task) {
    post([token = reads_.get_token(), task = std::move(task)] {
        cancel::Scope in(token);
        task();
    });
}

void Runtime::worker_main() {
    set_thread_name("worker");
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

Runtime::Thread Runtime::every(std::string name, std::chrono::milliseconds first_delay,
                               std::chrono::milliseconds interval,
                               std::function<void(std::stop_token)> body) {
    return thread(std::move(name),
                  [first_delay, interval, body = std::move(body)](std::stop_token st) {
                      if (!sleep_for(st, first_delay)) return;
                      while (!st.stop_requested()) {
                          body(st);
                          if (!sleep_for(st, interval)) return;
                      }
                  });
}

Runtime::Thread Runtime::thread(std::string name, std::function<void(std::stop_token)> body) {
    std::lock_guard lk(threads_mu_);
    if (stopping()) return {};
    const uint64_t id = next_thread_id_++;
    threads_.push_back(Named{
        id, std::jthread([name = std::move(name), body = std::move(body)](std::stop_token st) {
            set_thread_name(name);
            body(st);
        })});
    return Thread(this, id);
}

void Runtime::Thread::stop() {
    if (rt_) rt_->stop_thread(id_);
    rt_ = nullptr;
}

void Runtime::stop_thread(uint64_t id) {
    std::jthread t;
    {
        std::lock_guard lk(threads_mu_);
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
            if (it->id == id) {
                t = std::move(it->thread);
                threads_.erase(it);
                break;
            }
        }
    }
    if (t.joinable() && t.get_id() == std::this_thread::get_id()) {
        t.request_stop();
        t.detach();  // a thread stopping itself
    }
    // Leaving scope requests a stop and joins.
}

Status Runtime::run_with_stack(std::string name, size_t bytes, std::function<void()> fn) {
    struct Job {
        std::string name;
        std::function<void()> fn;
    } job{std::move(name), std::move(fn)};
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return Err{"threadStartFailed"};
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t tid;
    auto body = [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        set_thread_name(j->name);
        j->fn();
        return nullptr;
    };
    const int e = pthread_create(&tid, &attr, body, &job);
    pthread_attr_destroy(&attr);
    if (e != 0) return Err{err_code("threadStartFailed", std::strerror(e))};
    pthread_join(tid, nullptr);
    return {};
}

bool Runtime::stopping() const {
    std::lock_guard lk(mu_);
    return stopping_;
}

void Runtime::stop() {
    // What the reads in flight would answer no longer matters.
    reads_.request_stop();
    commands_.stop();
    {
        std::lock_guard lk(mu_);
        stopping_ = true;
    }
    std::list<Named> threads;
    {
        std::lock_guard lk(threads_mu_);
        threads.swap(threads_);
    }
    for (auto& t : threads) t.thread.request_stop();
    threads.clear();  // joins each
    std::vector<std::thread> workers;
    {
        std::lock_guard lk(mu_);
        workers.swap(workers_);
    }
    cv_.notify_all();
    for (auto& w : workers)
        if (w.joinable()) w.join();
}

// ---- FifoLock -----------------------------------------------------------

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

uint64_t FifoLock::queued() const {
    std::lock_guard lk(mu_);
    return next_ - serving_;
}

bool FifoLock::try_lock() {
    std::lock_guard lk(mu_);
    if (serving_ != next_) return false;
    ++next_;
    return true;
}

}  // namespace vorlo
