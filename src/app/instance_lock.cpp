#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace vorlo::app::instance {

Result<int> acquire(const std::filesystem::path& dir, std::chrono::milliseconds wait,
                    const Clock& clock, Sleeper& sleeper) {
    if (!files::ensure_private_dir(dir)) return Err{kLockFailed};
    const auto path = dir / kLockFile;
    const int64_t deadline = clock.mono_ms() + wait.count();
    for (;;) {
        // Close-on-exec: a child we start must not keep the lock alive after we exit.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return Err{kLockFailed};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) return Err{kLockFailed};
        if (clock.mono_ms() < deadline) {
            sleeper.sleep_ms(kRetryMs);
            continue;
        }
        return Err{kAlreadyRunning};
    }
}

}  // namespace vorlo::app::instance
