#pragma once
// Copies of the user's local data in "backups" of the data directory: one
// folder per backup, the database copied by the store itself, the risk
// settings, the encrypted vault and the desk identity as plain files. The
// newest five stay.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/json.h"
#include "platform/opener.h"
#include "platform/result.h"
#include "store/store.h"

namespace vorlo::app::backup {

namespace fs = std::filesystem;

inline constexpr std::string_view kFolder = "backups";
inline constexpr std::string_view kPartial = ".partial";
inline constexpr size_t kKept = 5;

struct Reason {
    // Empty for a backup on request; else the running and the incoming version.
    std::optional<std::pair<std::string, std::string>> update;
    static Reason manual() { return {}; }
    static Reason pre_update(std::string from, std::string to) {
        return {std::make_pair(std::move(from), std::move(to))};
    }
};

struct BackupEntry {
    std::string name;
    std::string kind;  // "manual" or "update"
    std::optional<std::string> from_version;
    std::optional<std::string> to_version;
    uint64_t at_ms = 0;
    uint64_t size_bytes = 0;
    std::vector<std::string> files;
};
void to_json(Json& j, const BackupEntry& e);

struct ParsedName {
    std::string kind;
    std::optional<std::string> from_version;
    std::optional<std::string> to_version;
    uint64_t at_ms = 0;
};

struct Deps {
    const DataDir& data_dir;
    store::StoreManager& store;
    const Clock& clock;
};

// The data directory, or "backupDirFailed|" and the shell's message.
Result<fs::path> data_dir(const DataDir& dir);
Result<BackupEntry> take_now(const Deps& deps, const Reason& reason);
std::vector<BackupEntry> list(const fs::path& dir);
// Backups beyond the newest five and leftover staging folders; the removed names.
std::vector<std::string> prune(const fs::path& dir);
std::optional<ParsedName> parse_folder(std::string_view name);
std::optional<uint64_t> parse_stamp(std::string_view text);
// Letters, digits, "+" and "." only, at most 32 of them; "unknown" when none.
std::string clean_version(std::string_view text);
// "YYYYMMDDhhmmss" (UTC) of a Unix-millisecond time.
std::string stamp_of(uint64_t ms);

int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
struct Civil {
    int64_t y;
    unsigned m;
    unsigned d;
};
Civil civil_from_days(int64_t days);

std::pair<uint64_t, std::vector<std::string>> dir_size_and_files(const fs::path& dir);

Status open_dir(Opener& opener, const DataDir& dir);

}  // namespace vorlo::app::backup
