#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorlo::files {

namespace {

Err os_err(int e) {
    return Err{std::strerror(e)};
}

// Creates missing folders one by one with 0700, so a new data directory is
// never readable by others even for a moment.
Status make_dirs(const fs::path& dir) {
    if (dir.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    if (auto parent = dir.parent_path(); !parent.empty() && parent != dir)
        VORLO_TRY(make_dirs(parent));
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return os_err(errno);
    if (!fs::is_directory(dir, ec)) return Err{"not a directory: " + dir.string()};
    return {};
}

// The file a save of `path` replaces: the path itself, or the end of the
// chain of symbolic links standing there.
Result<fs::path> write_target(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0) {
            if (errno == ENOENT) return at;
            return os_err(errno);
        }
        if (!S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        fs::path next = fs::read_symlink(at, ec);
        if (ec) return Err{ec.message()};
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return os_err(ELOOP);
}

}  // namespace

fs::path temp_sibling(const fs::path& path) {
    fs::path name = path.filename();
    std::string tmp = name.empty() ? ".tmp" : name.string() + ".tmp";
    return path.parent_path() / tmp;
}

Status write_private_atomic(const fs::path& link_or_file, std::string_view bytes) {
    fs::path parent = link_or_file.parent_path();
    if (!parent.empty()) VORLO_TRY(make_dirs(parent));
    // Renaming over a link would replace it with a plain file.
    VORLO_ASSIGN_OR_RETURN(const fs::path path, write_target(link_or_file));
    parent = path.parent_path();

    fs::path tmp = temp_sibling(path);
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_err(errno);
    }

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return os_err(errno);
    auto fail = [&](int e) -> Status {
        ::close(fd);
        ::unlink(tmp.c_str());
        return os_err(e);
    };
    // The creation mask must not widen or narrow the owner-only mode.
    if (::fchmod(fd, 0600) != 0) return fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(EIO);
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return os_err(e);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return os_err(e);
    }
    fs::path dir = parent.empty() ? fs::path(".") : parent;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Status remove_with_temp(const fs::path& path) {
    fs::path tmp = temp_sibling(path);
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return os_err(errno);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return os_err(errno);
    return {};
}

Status ensure_private_dir(const fs::path& dir) {
    VORLO_TRY(make_dirs(dir));
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return os_err(errno);
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) return os_err(errno);
    return {};
}

Result<fs::path> copy_aside_unreadable(const fs::path& path, int64_t now_ms) {
    fs::path dest = path;
    dest += ".unreadable." + std::to_string(now_ms);
    VORLO_ASSIGN_OR_RETURN(auto body, read_file(path));
    VORLO_TRY(write_private_atomic(dest, body));
    return dest;
}

std::optional<std::string> broken_link(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
    if (::stat(path.c_str(), &st) == 0) return std::nullopt;
    if (errno == ENOENT) return std::string(kDanglingLink);
    if (errno == ELOOP) return std::string(kLinkLoop);
    return std::string(std::strerror(errno));
}

Result<std::string> read_file(const fs::path& path) {
    // Non-blocking open: a FIFO or a device in a file's place must not wait
    // for a writer or a carrier. Only a regular file is read at all.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Err{kDanglingLink};
            return Err{"notFound"};
        }
        // A socket, or a device with nothing behind it, refuses the open.
        if (errno == ENXIO) return Err{kNotRegularFile};
        if (errno == ELOOP) return Err{kLinkLoop};
        return os_err(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return os_err(e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Err{kNotRegularFile};
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return os_err(e);
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace vorlo::files
