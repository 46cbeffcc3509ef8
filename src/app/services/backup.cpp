#include "app/services/backup.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "platform/files.h"
#include "platform/text.h"

namespace vorlo::app::backup {

namespace {

// Taking and pruning share one lock for the whole process: pruning removes
// every ".partial" folder, and one may belong to a backup still writing.
std::mutex& backups_mutex() {
    static std::mutex mu;
    return mu;
}

constexpr std::array<std::string_view, 3> kPlainFiles = {"config.json", "vault.fenu", "desk-id"};

void remove_quietly(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

Status make_owner_only(const fs::path& p) {
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    ec);
    if (ec) return Err{err_code("backupCopyFailed", ec.message())};
    return {};
}

bool is_plain_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

Status copy_files(const Deps& deps, const fs::path& dir, const fs::path& staging) {
    if (auto st = deps.store.backup_into(dir, staging / "fenu.db"); !st) return st;
    if (auto st = make_owner_only(staging / "fenu.db"); !st) return st;
    for (auto name : kPlainFiles) {
        const fs::path src = dir / name;
        if (!is_plain_file(src)) continue;
        std::error_code ec;
        fs::copy_file(src, staging / name, fs::copy_options::overwrite_existing, ec);
        if (ec) return Err{err_code("backupCopyFailed", std::string(name) + ": " + ec.message())};
        if (auto st = make_owner_only(staging / name); !st) return st;
    }
    return {};
}

std::optional<unsigned> digits(std::string_view s) {
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

}  // namespace

void to_json(Json& j, const BackupEntry& e) {
    j = Json::object();
    j["name"] = e.name;
    j["kind"] = e.kind;
    j["fromVersion"] = e.from_version ? Json(*e.from_version) : Json(nullptr);
    j["toVersion"] = e.to_version ? Json(*e.to_version) : Json(nullptr);
    j["atMs"] = e.at_ms;
    j["sizeBytes"] = e.size_bytes;
    j["files"] = e.files;
}

// Howard Hinnant's days-from-civil and civil-from-days.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return Civil{y + (m <= 2), m, d};
}

std::string stamp_of(uint64_t ms) {
    const auto day = static_cast<int64_t>(ms / 86'400'000);
    const Civil c = civil_from_days(day);
    const uint64_t sod = (ms / 1000) % 86'400;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld%02u%02u%02u%02u%02u", static_cast<long long>(c.y), c.m,
                  c.d, static_cast<unsigned>(sod / 3600), static_cast<unsigned>(sod / 60 % 60),
                  static_cast<unsigned>(sod % 60));
    return buf;
}

std::optional<uint64_t> parse_stamp(std::string_view t) {
    if (t.size() != 14) return std::nullopt;
    auto y = digits(t.substr(0, 4)), mo = digits(t.substr(4, 2)), d = digits(t.substr(6, 2)),
         h = digits(t.substr(8, 2)), mi = digits(t.substr(10, 2)), s = digits(t.substr(12, 2));
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    const int64_t days = days_from_civil(*y, *mo, *d);
    const Civil back = civil_from_days(days);
    if (back.y != *y || back.m != *mo || back.d != *d) return std::nullopt;
    const int64_t secs = days * 86'400 + *h * 3'600 + *mi * 60 + *s;
    if (secs < 0) return std::nullopt;
    return static_cast<uint64_t>(secs) * 1000;
}

std::string clean_version(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (out.size() == 32) break;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '+' || c == '.';
        if (keep) out += c;
    }
    return out.empty() ? "unknown" : out;
}

std::optional<ParsedName> parse_folder(std::string_view name) {
    constexpr std::string_view kManual = "manual-", kPre = "pre-";
    if (name.size() >= kManual.size() && name.starts_with(kManual)) {
        auto at = parse_stamp(name.substr(kManual.size()));
        if (!at) return std::nullopt;
        return ParsedName{.kind = "manual", .at_ms = *at};
    }
    if (!name.starts_with(kPre)) return std::nullopt;
    const std::string_view rest = name.substr(kPre.size());
    const auto dash = rest.rfind('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto at = parse_stamp(rest.substr(dash + 1));
    if (!at) return std::nullopt;
    const std::string_view versions = rest.substr(0, dash);
    const auto to = versions.find("-to-");
    if (to == std::string_view::npos) return std::nullopt;
    const std::string_view from = versions.substr(0, to), upto = versions.substr(to + 4);
    if (from.empty() || upto.empty()) return std::nullopt;
    return ParsedName{.kind = "update",
                      .from_version = std::string(from),
                      .to_version = std::string(upto),
                      .at_ms = *at};
}

std::pair<uint64_t, std::vector<std::string>> dir_size_and_files(const fs::path& dir) {
    uint64_t size = 0;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
        const auto n = it->file_size(sec);
        if (sec) continue;
        size += n;
        names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return {size, names};
}

std::vector<BackupEntry> list(const fs::path& dir) {
    std::vector<BackupEntry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
        std::string name = utf8_lossy(it->path().filename().native());
        auto parsed = parse_folder(name);
        if (!parsed) continue;
        auto [size, files] = dir_size_and_files(it->path());
        out.push_back(BackupEntry{.name = std::move(name),
                                  .kind = std::move(parsed->kind),
                                  .from_version = std::move(parsed->from_version),
                                  .to_version = std::move(parsed->to_version),
                                  .at_ms = parsed->at_ms,
                                  .size_bytes = size,
                                  .files = std::move(files)});
    }
    std::sort(out.begin(), out.end(), [](const BackupEntry& a, const BackupEntry& b) {
        if (a.at_ms != b.at_ms) return a.at_ms > b.at_ms;
        return a.name > b.name;
    });
    return out;
}

namespace {

std::vector<std::string> prune_locked(const fs::path& dir) {
    std::vector<std::string> removed;
    const auto all = list(dir);
    for (size_t i = kKept; i < all.size(); ++i) {
        std::error_code ec;
        fs::remove_all(dir / all[i].name, ec);
        if (!ec) removed.push_back(all[i].name);
    }
    std::vector<fs::path> partial;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().ends_with(kPartial)) partial.push_back(it->path());
    for (const auto& p : partial) {
        std::error_code rec;
        fs::remove_all(p, rec);
        if (!rec) removed.push_back(utf8_lossy(p.filename().native()));
    }
    return removed;
}

}  // namespace

std::vector<std::string> prune(const fs::path& dir) {
    std::lock_guard g(backups_mutex());
    return prune_locked(dir);
}

Result<fs::path> data_dir(const DataDir& dir) {
    const auto& p = dir.path();
    if (!p) return Err{err_code("backupDirFailed", p.error())};
    return *p;
}

Result<BackupEntry> take_now(const Deps& deps, const Reason& reason) {
    VORLO_ASSIGN_OR_RETURN(auto dir, data_dir(deps.data_dir));
    const int64_t now = deps.clock.now_ms();
    const std::string stamp = stamp_of(now < 0 ? 0 : static_cast<uint64_t>(now));
    const std::string name = reason.update ? "pre-" + clean_version(reason.update->first) + "-to-" +
                                                 clean_version(reason.update->second) + "-" + stamp
                                           : "manual-" + stamp;
    const fs::path root = dir / kFolder;
    std::lock_guard g(backups_mutex());
    if (auto st = files::ensure_private_dir(root); !st)
        return Err{err_code("backupDirFailed", st.error())};
    const fs::path final_dir = root / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(final_dir, ec))) return Err{"backupExists"};
    const fs::path staging = root / (name + std::string(kPartial));
    remove_quietly(staging);
    if (!fs::create_directory(staging, ec) || ec)
        return Err{err_code("backupDirFailed", ec ? ec.message() : "staging folder exists")};
    ::chmod(staging.c_str(), 0700);
    if (auto st = copy_files(deps, dir, staging); !st) {
        remove_quietly(staging);
        return Err{st.error()};
    }
    fs::rename(staging, final_dir, ec);
    if (ec) {
        remove_quietly(staging);
        return Err{err_code("backupDirFailed", ec.message())};
    }
    (void)prune_locked(root);
    auto parsed = parse_folder(name);
    auto [size, names] = dir_size_and_files(final_dir);
    return BackupEntry{.name = name,
                       .kind = parsed ? parsed->kind : "manual",
                       .from_version = parsed ? parsed->from_version : std::nullopt,
                       .to_version = parsed ? parsed->to_version : std::nullopt,
                       .at_ms = parsed ? parsed->at_ms : 0,
                       .size_bytes = size,
                       .files = std::move(names)};
}

Status open_dir(Opener& opener, const DataDir& dir) {
    VORLO_ASSIGN_OR_RETURN(auto root, data_dir(dir));
    root /= kFolder;
    if (auto st = files::ensure_private_dir(root); !st)
        return Err{err_code("backupDirFailed", st.error())};
    return opener.open(root.native());
}

}  // namespace vorlo::app::backup
