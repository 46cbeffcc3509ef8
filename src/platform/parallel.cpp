#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace vorlo {

size_t hardware_parallelism() {
    return std::thread::hardware_concurrency();
}

Status parallel_items(size_t count, size_t width, const std::function<void(size_t)>& work) {
    if (count == 0) return {};
    width = std::clamp<size_t>(width, 1, count);
    std::atomic<size_t> next{0};
    std::atomic<bool> halt{false};
    auto body = [&] {
        for (;;) {
            if (halt.load(std::memory_order_relaxed)) return;
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            work(i);
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(width);
    bool failed = false;
    for (size_t t = 0; t < width; ++t) {
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            halt.store(true);
            failed = true;
            break;
        }
    }
    threads.clear();  // joins
    if (failed) return Err{"threadStartFailed"};
    return {};
}

}  // namespace vorlo
