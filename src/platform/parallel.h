#pragma once
// Scoped worker threads for CPU-bound work split into independent items:
// the threads exist only for the call, each takes the next item in order,
// and the call returns once every thread has ended.
#include <cstddef>
#include <functional>

#include "platform/result.h"

namespace vorlo {

// The processor parallelism the system reports; 0 when unknown.
size_t hardware_parallelism();

// Runs work(i) for every i in [0, count) on at most `width` threads (at
// least 1). Work must not throw. When a thread cannot be started, the
// threads already running finish their item and take no new one, and the
// call answers "threadStartFailed".
Status parallel_items(size_t count, size_t width, const std::function<void(size_t)>& work);

}  // namespace vorlo
