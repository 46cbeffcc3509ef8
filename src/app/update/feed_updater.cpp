/*
 * Finds a newer release in a feed, fetches its package and puts it in place of the installed
 * folder. check() yields a Release only for a version above the running one, and download() turns
 * that into a Package once signature and signed version match. install() unpacks the package
 * beside the installed folder and swaps the two by renaming, after which restart() executes the
 * program from the installed path. The order matters: install() does not check the signature
 * again, so its package has to come from download().
 */
#include "app/update/feed_updater.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>

#include "app/update/tar_gz.h"
#include "platform/json_reader.h"
#include "signal/time.h"

namespace vorlo::app::update {

namespace fs = std::filesystem;

namespace {

struct FeedPlatform {
    std::string url;
    std::string signature;
};

struct Feed {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, FeedPlatform> platforms;
};

Status read_json(const json::Ctx& c, const json::Value& v, FeedPlatform& out) {
    return json::ObjectReader(c, v, "FeedPlatform")
        .req("url", out.url)
        .req("signature", out.signature)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, Feed& out) {
    return json::ObjectReader(c, v, "Feed")
        .req("version", out.version)
        .opt("notes", out.notes)
        .opt("pub_date", out.pub_date)
        .req("platforms", out.platforms)
        .finish();
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Refuses a leading zero ("01") and more than 18 digits. The largest accepted value is eighteen
// nines, which is below 2^64, so the sum below cannot overflow.
std::optional<uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0') || s.size() > 18) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<uint64_t>(c - '0');
    return v;
}

// A private folder for one download, removed with its package.
class TempPackage final : public Package {
  public:
    TempPackage(fs::path dir, fs::path file) : dir_(std::move(dir)), file_(std::move(file)) {}
    ~TempPackage() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& file() const override { return file_; }

  private:
    fs::path dir_;
    fs::path file_;
};

// Splits the NUL-terminated arguments of this process: "bot\0--x\0" gives "bot" and "--x", and an
// empty argument in between is kept. An unreadable file gives an empty list, which restart()
// handles.
std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        out.emplace_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// With root "/opt/bot" and suffix ".update-new" this gives "/opt/.bot.update-new". Sharing the
// parent folder lets install() swap by rename, which cannot cross file systems.
fs::path sibling(const fs::path& root, std::string_view suffix) {
    return root.parent_path() / ("." + root.filename().string() + std::string(suffix));
}

}  // namespace

std::optional<std::string_view> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view kField = "version:";
    std::optional<std::string_view> found;
    while (!trusted_comment.empty()) {
        const auto end = trusted_comment.find_first_of(" \t");
        const auto field = trusted_comment.substr(0, end);
        if (field.starts_with(kField)) {
            // A second "version:" field makes the comment ambiguous, so no version is returned
            // instead of the first or the last.
            if (found) return std::nullopt;
            found = field.substr(kField.size());
        }
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end + 1);
    }
    if (found && found->empty()) return std::nullopt;
    return found;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // Build metadata goes first because it may itself contain a dash: in "1.2.3+a-b" the dash must
    // not start a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
    std::string_view core = text, pre;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        pre = text.substr(dash + 1);
        if (pre.empty()) return std::nullopt;
    }
    SemVer v;
    uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(core.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        core = i < 2 ? core.substr(dot + 1) : std::string_view{};
    }
    while (!pre.empty()) {
        auto dot = pre.find('.');
        auto id = pre.substr(0, dot);
        if (id.empty()) return std::nullopt;
        for (char c : id)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
        v.pre.emplace_back(id);
        if (dot == std::string_view::npos) break;
        pre.remove_prefix(dot + 1);
        // Catches a trailing dot: "rc." would otherwise end the loop as if it were "rc".
        if (pre.empty()) return std::nullopt;
    }
    return v;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A pre-release sorts before its release.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
        bool an = all_digits(a.pre[i]), bn = all_digits(b.pre[i]);
        if (an && bn) {
            // Digit strings are ordered by length and then by text, so "9" sorts before "10" and a
            // number of any length needs no conversion that could overflow.
            if (auto c = a.pre[i].size() <=> b.pre[i].size(); c != 0) return c;
            if (auto c = a.pre[i] <=> b.pre[i]; c != 0) return c;
        } else if (an != bn) {
            // A numeric identifier sorts before one with letters: "1.0.0-1" is older than
            // "1.0.0-rc".
            return an ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a.pre[i] <=> b.pre[i]; c != 0) {
            return c;
        }
    }
    // With all shared identifiers equal the longer list is newer, so "rc.1" sorts before "rc.1.1".
    return a.pre.size() <=> b.pre.size();
}

std::string_view platform_target() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-unknown";
#endif
}

// Has to be read before an install: the link follows the running file, so after the swap it names
// the moved or deleted copy. A failed read gives two empty paths, which install() refuses as an
// unknown folder.
std::pair<fs::path, fs::path> running_program() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return {exe.parent_path(), exe.filename()};
}

Result<std::unique_ptr<FeedUpdater>> FeedUpdater::make(FeedOptions opts, http::Transport& http) {
    if (opts.public_key.empty()) return Err{"no release key is configured"};
    auto key = minisign::parse_public_key_base64(opts.public_key);
    if (!key) return Err{key.error()};
    // The constructor is private, so make_unique cannot reach it. The updater keeps a reference to
    // http, which must outlive it.
    return std::unique_ptr<FeedUpdater>(new FeedUpdater(std::move(opts), *key, http));
}

Result<std::optional<Release>> FeedUpdater::check() {
    auto current = parse_semver(opts_.current_version);
    if (!current) return Err{"the running version is not a semantic version"};
    // Read up to a small cap: a feed past it is no release document, and
    // is never held in memory whole.
    std::string body;
    bool too_large = false;
    http::Request req;
    req.url = opts_.feed_url;
    // Refuses a feed by its declared length before reading the body. A number too big for strtoull
    // comes back as the maximum value and is refused too; a feed without the header is left to the
    // count in on_chunk.
    req.on_head = [&](long, const http::Headers& headers) {
        for (const auto& [name, value] : headers)
            if (name == "content-length" && value.size() > 0 &&
                std::strtoull(value.c_str(), nullptr, 10) > kMaxFeedBytes)
                too_large = true;
        return !too_large;
    };
    req.on_chunk = [&](std::string_view chunk) {
        // The body never grows past the cap, so this subtraction cannot wrap, whereas adding the
        // sizes first would have to consider overflow.
        if (chunk.size() > kMaxFeedBytes - body.size()) {
            too_large = true;
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto out = http_.send(req);
    // Tested ahead of the transport's result, so that stopping at the cap is not reported as a
    // network error.
    if (too_large) return Err{std::string(kNoReleaseJson)};
    if (!out) return Err{"network error: " + out.error().message};
    if (out->status != 200) return Err{std::string(kNoReleaseJson)};
    auto feed = json::read_text<Feed>(body);
    if (!feed) return Err{std::string(kNoReleaseJson)};
    auto offered = parse_semver(feed->version);
    if (!offered) return Err{std::string(kNoReleaseJson)};
    // An equal or older version is a success without a release, not an error. The package for this
    // platform is looked up only afterwards, so a feed that lacks it fails only when it has
    // something newer.
    if (compare(*offered, *current) != std::strong_ordering::greater)
        return std::optional<Release>();
    auto target = feed->platforms.find(opts_.target);
    if (target == feed->platforms.end())
        return Err{"the release has no package for " + opts_.target};
    Release r;
    r.info.version = feed->version;
    r.info.notes = feed->notes;
    if (feed->pub_date) {
        auto ms = signal::time::parse_rfc3339_ms(*feed->pub_date);
        // Cuts the date to whole seconds: 1767225600789 becomes 1767225600000. A date that cannot
        // be parsed is left out and does not reject the release.
        if (ms) r.info.date_ms = *ms / 1000 * 1000;
    }
    r.url = target->second.url;
    r.signature = target->second.signature;
    return std::optional<Release>(std::move(r));
}

Result<std::unique_ptr<Package>> FeedUpdater::download(
    const Release& release,
    const std::function<void(uint64_t, std::optional<uint64_t>)>& on_chunk) {
    if (!http::credential_safe_url(release.url)) return Err{"the package address is not https"};
    // Parsed before the transfer, so that a malformed signature costs no download.
    auto sig = minisign::parse_signature(release.signature);
    if (!sig) return Err{sig.error()};

    std::string tmpl = (opts_.temp_root / "vorlo-update-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return Err{"cannot make a private download folder"};
    const fs::path dir = tmpl;
    // Owns the folder from here on: each return below that does not hand the package out destroys
    // it and removes the folder with the partial file.
    auto package = std::make_unique<TempPackage>(dir, dir / "package.tar.gz");
    int fd = ::open(package->file().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Err{"cannot write the download"};

    std::optional<uint64_t> total;
    uint64_t received = 0;
    bool write_failed = false, too_large = false;
    http::Request req;
    req.url = release.url;
    req.timeout = std::chrono::milliseconds(0);
    req.idle_timeout = std::chrono::seconds(30);
    req.on_head = [&](long status, const http::Headers& headers) {
        if (status != 200) return false;
        for (const auto& [name, value] : headers)
            if (name == "content-length") {
                char* end = nullptr;
                errno = 0;
                auto n = std::strtoull(value.c_str(), &end, 10);
                // Only a header that is a number to its end sets the total; "12abc" leaves it
                // unknown, and then the size limit rests on the bytes counted in on_chunk.
                if (errno == 0 && end && *end == '\0' && !value.empty()) total = n;
            }
        // Refused before a byte of it is written.
        if (total && *total > opts_.max_package_bytes) {
            too_large = true;
            return false;
        }
        return true;
    };
    req.on_chunk = [&](std::string_view chunk) {
        // Counted before writing, so the file never holds more than the limit even when no length
        // or a false one was declared.
        received += chunk.size();
        if (received > opts_.max_package_bytes) {
            too_large = true;
            return false;
        }
        size_t off = 0;
        // write() may take fewer bytes than asked, so the rest of the chunk is offered again from
        // the new offset.
        while (off < chunk.size()) {
            auto w = ::write(fd, chunk.data() + off, chunk.size() - off);
            if (w <= 0) {
                write_failed = true;
                return false;
            }
            off += static_cast<size_t>(w);
        }
        on_chunk(chunk.size(), total);
        return true;
    };
    auto out = http_.send(req);
    // Flushes the file before the verifier reopens it by path, and brings out write errors that
    // the system reports late.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The callbacks' own reasons come before the transport's error, which would only say that the
    // transfer was stopped.
    if (too_large) return Err{"the package is too large"};
    if (write_failed || !synced) return Err{"cannot write the download"};
    if (!out) {
        if (out.error().kind == http::Failure::Aborted) return Err{"the download was refused"};
        return Err{"download failed: " + out.error().message};
    }
    if (out->status != 200) return Err{"download failed: status " + std::to_string(out->status)};
    if (total && received != *total) return Err{"download failed: the package is incomplete"};
    // The whole file must verify before its trusted comment is used, since verify_file() also
    // proves that comment. The version is then compared as text: "v0.5.0" in the feed does not
    // match "0.5.0" in the comment, and a comment naming no version is refused.
    VORLO_TRY(minisign::verify_file(key_, *sig, package->file()));
    // The signature binds the file alone; its trusted comment binds the
    // release, so an older signed package cannot be offered as a newer one.
    if (signed_version(sig->trusted_comment) != std::string_view(release.info.version))
        return Err{"the package is signed for another version"};
    return std::unique_ptr<Package>(std::move(package));
}

Status FeedUpdater::install(const Package& package) {
    const fs::path root = opts_.install_root;
    if (root.empty() || opts_.program.empty()) return Err{"the installed folder is unknown"};
    const fs::path staged = sibling(root, ".update-new");
    const fs::path old = sibling(root, ".update-old");
    std::error_code ec;
    // Clears what an interrupted install may have left; a remaining ".update-old" folder with
    // content would make the rename below fail.
    fs::remove_all(staged, ec);
    fs::remove_all(old, ec);
    if (auto unpacked = extract_tar_gz(package.file(), staged); !unpacked) {
        fs::remove_all(staged, ec);
        return unpacked;
    }
    auto program = staged / opts_.program;
    // symlink_status does not follow links, so the program must be a real file in the package.
    // Checking before the first rename leaves the installed folder untouched when it is absent.
    if (!fs::is_regular_file(fs::symlink_status(program, ec))) {
        fs::remove_all(staged, ec);
        return Err{"the package has no " + opts_.program.string()};
    }
    fs::rename(root, old, ec);
    if (ec) {
        fs::remove_all(staged, ec);
        return Err{"cannot move the installed folder aside"};
    }
    // Between the two renames nothing exists at root. If this one fails, the old folder is renamed
    // back; a separate error code is used for that, and the failure is reported either way.
    fs::rename(staged, root, ec);
    if (ec) {
        std::error_code back;
        fs::rename(old, root, back);
        fs::remove_all(staged, back);
        return Err{"cannot put the new version in place"};
    }
    // The new version is already in place, so a failure to delete the old copy is ignored and the
    // next install tries again.
    fs::remove_all(old, ec);
    return {};
}

Status FeedUpdater::restart() {
    // Built from the configured folder and not from /proc/self/exe, which after the swap still
    // refers to the old program.
    const fs::path program = opts_.install_root / opts_.program;
    auto args = own_arguments();
    if (args.empty()) args.push_back(program.string());
    std::vector<char*> argv;
    // The pointers refer into args, so args must not change or go away before execv. The first
    // argument is passed on as it was, while the path to execute is given separately.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Nothing this process holds open (the instance lock above all) may
    // pass into the new one.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execv(program.c_str(), argv.data());
    // execv returns only on failure, and then this process goes on running and reports the reason.
    return Err{std::strerror(errno)};
}

}  // namespace vorlo::app::update
