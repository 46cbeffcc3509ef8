#pragma once
// File helpers. Everything the app creates in its data directory is
// owner-only: folders 0700, files 0600.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vorlo::files {

namespace fs = std::filesystem;

// path + ".tmp" in the same folder (".tmp" alone for a path with no name).
fs::path temp_sibling(const fs::path& path);

// Replaces a file so readers see the old or the whole new content: a fresh
// 0600 sibling is written, synced and renamed over the target. A symbolic
// link at the path stays: the file it points to is the one replaced (created
// when missing, in a folder that must exist). Errors are the operating
// system's message.
Status write_private_atomic(const fs::path& path, std::string_view bytes);

// Deletes the temporary sibling, then the file; missing files are fine.
Status remove_with_temp(const fs::path& path);

// Creates the folder (and missing parents) with mode 0700 and makes sure an
// existing one is owner-only.
Status ensure_private_dir(const fs::path& dir);

// Copies an unreadable stored file aside as name + ".unreadable." + ms and
// returns the copy's path.
Result<fs::path> copy_aside_unreadable(const fs::path& path, int64_t now_ms);

// The error of read_file for a path that exists but is no regular file (a
// folder, a FIFO, a device, a socket).
inline constexpr const char* kNotRegularFile = "notRegularFile";

// The error of read_file for a symbolic link whose target does not exist.
inline constexpr const char* kDanglingLink = "danglingLink";

// The error of read_file and broken_link for a chain of symbolic links that
// comes back on itself.
inline constexpr const char* kLinkLoop = "linkLoop";

// Why nothing can be opened or created through the name: it is a symbolic
// link whose chain ends at nothing (kDanglingLink), loops (kLinkLoop) or
// cannot be followed (the system's message). None when nothing has the name,
// when it is no link, or when the link leads to something that exists.
std::optional<std::string> broken_link(const fs::path& path);

// Reads a whole regular file; "notFound" when nothing has the name (a link
// to nowhere is kDanglingLink, a looping one kLinkLoop). Never blocks on
// what stands in a file's place.
Result<std::string> read_file(const fs::path& path);

}  // namespace vorlo::files
