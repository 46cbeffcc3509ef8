/*
 * Tests updating from version comparison, signatures and unpacking up to whole installs from a
 * local HTTP server. Archives and signatures come from the tar and minisign commands, so both must
 * be on the PATH. The Release fixture serves a feed with its package and lays out an installed
 * folder. Install puts a real FeedUpdater on top, wraps it so that no restart happens, and passes
 * it to install() in an Env whose callbacks record backups and use a real entry journal. The last
 * test forks a child program that does restart.
 */
#include "app/update/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "app/update/feed_updater.h"
#include "app/update/minisign.h"
#include "app/update/tar_gz.h"
#include "bot/engine/inflight.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_http.h"
#include "fakes/temp_dir.h"
#include "platform/crypto.h"
#include "platform/files.h"

namespace vorlo::app::update {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, because an ofstream does not create them. The executable bit
// matters for programs that are packed with tar, which carries the mode into the archive.
void write(const fs::path& p, const std::string& text, bool exec = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (exec) ::chmod(p.c_str(), 0755);
}

// A file that cannot be read gives an empty string, so a comparison with expected text fails
// instead of the test stopping.
std::string read(const fs::path& p) {
    return files::read_file(p).value_or("");
}

// Gives the status of std::system, where 0 means the command succeeded. The command's output is
// thrown away, its error messages included.
int sh(const std::string& cmd) {
    return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// Keeps spaces in a path from splitting the shell argument. The path must not contain a single
// quote itself.
std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Keys and signatures made by the real minisign tool.
struct Signer {
    explicit Signer(const fs::path& dir, const std::string& name = "key")
        : pub(dir / (name + ".pub")), sec(dir / (name + ".sec")) {
        // The tool writes the key id in its comment without leading zeros,
        // which shortens the file now and then: keep a key whose id has all
        // sixteen digits, the form a release key's file has.
        for (int tries = 0; tries < 64; ++tries) {
            // -W makes a key without a password, so the tool does not stop to ask for one, and -f
            // lets a later try overwrite the files of the one before.
            EXPECT_EQ(sh("minisign -G -W -f -p " + quoted(pub) + " -s " + quoted(sec)), 0)
                << "the minisign tool is needed";
            const std::string text = read(pub);
            const auto eol = text.find('\n');
            const auto space = text.rfind(' ', eol);
            // The id runs from the last space of the first line to its end: with the space at 38
            // and the newline at 55, 55 - 38 - 1 = 16 and the key is kept. A line of another shape
            // also ends the search.
            if (eol == std::string::npos || space == std::string::npos || eol - space - 1 == 16)
                break;
        }
    }
    // Encodes the whole key file, comment line included, not just the key's own line.
    std::string public_key_b64() const { return crypto::base64_encode(read(pub)); }
    // The signature file's text, with `comment` as its trusted comment.
    std::string sign(const fs::path& file, bool legacy = false,
                     const std::string& comment = "vorlo release") const {
        // The signature is written next to the file and replaced when the same file is signed
        // again, so callers keep the returned text. The comment goes into single quotes and must
        // not hold one.
        auto out = file.string() + ".minisig";
        EXPECT_EQ(sh("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(sec) +
                     " -m " + quoted(file) + " -x '" + out + "' -t '" + comment + "'"),
                  0);
        return read(out);
    }
    // As a release is signed: the trusted comment names its version.
    std::string sign_release(const fs::path& file, const std::string& version) const {
        // Tabs separate the fields. The version named here has to equal the one in the feed, or
        // install() refuses the package.
        return sign(file, false, "timestamp:1798626030\tfile:package.tar.gz\tversion:" + version);
    }
    fs::path pub, sec;
};

// Numbers compare by value, so 1.10.0 is above 1.9.9 although "10" sorts before "9" as text. A
// pre-release ranks below its release, a numeric part below a word, and a shorter list below a
// longer one with the same start. A leading v and build data after the plus sign do not count.
TEST(UpdateVersions, SemanticOrder) {
    struct Case {
        const char* a;
        const char* b;
        int want;  // sign of a <=> b
    } cases[] = {
        {"1.0.0", "1.0.0", 0},
        {"1.0.1", "1.0.0", 1},
        {"1.10.0", "1.9.9", 1},
        {"2.0.0", "1.99.99", 1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-2", "1.0.0-11", -1},
        {"1.0.0-rc.1", "1.0.0-1", 1},
        {"v1.2.3", "1.2.3", 0},
        {"1.2.3+build.7", "1.2.3", 0},
    };
    for (const auto& c : cases) {
        auto a = parse_semver(c.a), b = parse_semver(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        auto got = compare(*a, *b);
        // Reduces the ordering to -1, 0 or 1 so that it can be compared with the table.
        int sign = got < 0 ? -1 : (got > 0 ? 1 : 0);
        EXPECT_EQ(sign, c.want) << c.a << " vs " << c.b;
    }
    // Among these, 01.0.0 fails for its leading zero and 1.0.0- for its empty pre-release part.
    for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.x.0", ""})
        EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(UpdateSignatures, TheToolsSignaturesVerifyAndTamperingDoesNot) {
    fakes::TempDir t;
    Signer signer(t.path()), other(t.path(), "other");
    auto key = minisign::parse_public_key_base64(signer.public_key_b64());
    ASSERT_TRUE(key) << key.error();
    // The build setting's form: Base64 of the key file, 152 characters.
    EXPECT_EQ(signer.public_key_b64().size(), 152u);
    auto file = t / "pkg.bin";
    write(file, std::string(100'000, 'x') + "payload");

    // Covers both signature forms of the tool: the default one is marked prehashed, the legacy one
    // is not, and the same key has to verify both.
    for (bool legacy : {false, true}) {
        auto text = signer.sign(file, legacy);
        auto sig = minisign::parse_signature(crypto::base64_encode(text));
        ASSERT_TRUE(sig) << sig.error();
        EXPECT_EQ(sig->prehashed, !legacy);
        EXPECT_TRUE(minisign::verify_file(*key, *sig, file)) << legacy;

        auto changed = *sig;
        // The file is unchanged here, so a failure shows that the trusted comment is signed as
        // well. The version check during an install relies on this, since it reads the version
        // from that comment.
        changed.trusted_comment += "!";
        EXPECT_FALSE(minisign::verify_file(*key, changed, file));
    }
    // Passes the signature file's plain text, while the loop above passes its Base64: the parser
    // takes both.
    auto sig = *minisign::parse_signature(signer.sign(file));
    // One letter differs near the end and the length is the same, so the check has to cover the
    // file past its first 100,000 bytes.
    write(t / "tampered.bin", std::string(100'000, 'x') + "paylOad");
    EXPECT_EQ(minisign::verify_file(*key, sig, t / "tampered.bin").error(),
              "signature verification failed");
    // A well-formed key from another pair must not accept the signature.
    auto other_key = *minisign::parse_public_key_base64(other.public_key_b64());
    EXPECT_FALSE(minisign::verify_file(other_key, sig, file));
    EXPECT_FALSE(minisign::parse_signature("untrusted comment: x\nnot base64\n"));
}

// The version is a whole word of the comment, set off by a tab or a space: "release-version:9.9.9"
// does not count, nor does a capital V. An empty value or a second version gives nothing, so a
// comment cannot name two releases at once.
TEST(UpdateSignatures, TheTrustedCommentNamesOneVersion) {
    struct Case {
        const char* comment;
        std::optional<std::string_view> want;
    } cases[] = {
        {"version:9.9.9", "9.9.9"},
        {"timestamp:1798626030\tfile:vorlo-bot.tar.gz\tversion:1.2.3-rc.1", "1.2.3-rc.1"},
        {"file:a.tar.gz version:2.0.0 signed", "2.0.0"},
        {"vorlo release", std::nullopt},
        {"timestamp:1798626030\tfile:package.tar.gz\thashed", std::nullopt},
        {"version:", std::nullopt},
        {"version:1.0.0 version:9.9.9", std::nullopt},
        {"Version:9.9.9", std::nullopt},
        {"release-version:9.9.9", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.want) << c.comment;
}

TEST(UpdateArchive, UnpacksFilesAndRefusesEntriesOutsideItsFolder) {
    fakes::TempDir t;
    write(t / "tree/app/vorlo-bot", "#!/bin/sh\n", true);
    // The name field of a tar header holds 100 bytes, so this path has to be stored in a longer
    // form, which the reader must put together again.
    write(t / "tree/app/share/a-rather-long-folder-name-to-need-more-than-a-hundred-bytes-"
              "of-path-in-the-header-of-the-archive/notes.txt",
          "notes");
    // Packs the folder as "." so that the entries land directly in the target folder, without a
    // leading app/.
    ASSERT_EQ(sh("tar -czf " + quoted(t / "ok.tar.gz") + " -C " + quoted(t / "tree/app") + " ."),
              0);
    ASSERT_TRUE(extract_tar_gz(t / "ok.tar.gz", t / "out"));
    EXPECT_EQ(read(t / "out/vorlo-bot"), "#!/bin/sh\n");
    // The mode must survive unpacking, or the installed program could not be started.
    EXPECT_NE(fs::status(t / "out/vorlo-bot").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(read(t / "out/share/a-rather-long-folder-name-to-need-more-than-a-hundred-bytes-"
                       "of-path-in-the-header-of-the-archive/notes.txt"),
              "notes");

    write(t / "outside.txt", "x");
    // Made after the good archive was packed, so the link is only in the refused one.
    fs::create_symlink("/etc/passwd", t / "tree/app/link");
    struct Case {
        const char* name;
        // -P keeps the leading "/" and "../", which tar would otherwise strip from the names,
        // leaving harmless entries and nothing to refuse. The link archive holds the link alone,
        // so its refusal can come from nothing else.
        std::string make;
    } bad[] = {
        {"climbs",
         "tar -czPf " + quoted(t / "bad.tar.gz") + " -C " + quoted(t / "tree") + " ../outside.txt"},
        {"absolute", "tar -czPf " + quoted(t / "bad.tar.gz") + " " + quoted(t / "outside.txt")},
        {"link",
         "tar -czf " + quoted(t / "bad.tar.gz") + " -C " + quoted(t / "tree/app") + " link"},
    };
    for (const auto& c : bad) {
        // Removes the last case's archive, so that a case cannot be judged by the one before it.
        fs::remove(t / "bad.tar.gz");
        ASSERT_EQ(sh(c.make), 0) << c.name;
        auto dest = t / ("refused-" + std::string(c.name));
        EXPECT_FALSE(extract_tar_gz(t / "bad.tar.gz", dest)) << c.name;
    }
    EXPECT_EQ(read(t / "outside.txt"), "x");
    write(t / "junk.tar.gz", "not an archive at all, not even gzip");
    EXPECT_FALSE(extract_tar_gz(t / "junk.tar.gz", t / "junk"));
}

// A release feed and its package on a local server, signed by the tool.
class Release : public ::testing::Test {
  protected:
    void SetUp() override {
        // As the new program this script writes its first argument into the file named by its
        // fifth. In the child test those are the feed URL and the marker file.
        write(t / "pkg/vorlo-bot", "#!/bin/sh\necho \"restarted $1\" > \"$5\"\n", true);
        write(t / "pkg/share/readme.txt", "new version");
        ASSERT_EQ(sh("tar -czf " + quoted(package) + " -C " + quoted(t / "pkg") + " ."), 0);
        // Kept in memory so that tests can serve the package whole, in chunks or with a changed
        // byte.
        bytes = read(package);
        serve_feed("9.9.9", crypto::base64_encode(signer.sign_release(package, "9.9.9")));
        serve_package(bytes, false);
        write(root / "vorlo-bot", "old", true);
        // The package has no such file, so its absence after an install shows that the folder was
        // replaced and not merged.
        write(root / "old.txt", "old version");
    }
    // Scripts the feed's answer again, so a test can call it midway to change the offer. The
    // package is listed under this machine's own target, and its URL points back to the same
    // server.
    void serve_feed(const std::string& version, const std::string& signature) {
        Json feed = {{"version", version},
                     {"notes", "Faster ticks."},
                     {"pub_date", "2026-12-30T10:20:30.456Z"},
                     {"platforms",
                      {{std::string(platform_target()),
                        {{"url", server.base_url() + "/pkg"}, {"signature", signature}}}}}};
        server.reply("GET", "/feed.json", fakes::ScriptedResponse{.body = feed.dump()});
    }
    void serve_package(const std::string& body, bool chunked) {
        fakes::ScriptedResponse r;
        r.content_type = "application/gzip";
        if (chunked) {
            // Sends pieces of 700 bytes, the last one shorter. No length is announced this way, so
            // progress has no total.
            for (size_t i = 0; i < body.size(); i += 700) r.chunks.push_back(body.substr(i, 700));
        } else {
            r.body = body;
        }
        server.reply("GET", "/pkg", r);
    }
    // Reads the fixture's fields at the moment of the call: a test that changes the package cap
    // has to build its updater again afterwards.
    FeedOptions options() const {
        return FeedOptions{.feed_url = server.base_url() + "/feed.json",
                           .public_key = signer.public_key_b64(),
                           .current_version = "1.0.0",
                           .temp_root = t.path(),
                           .install_root = root,
                           .program = "vorlo-bot",
                           .max_package_bytes = max_package_bytes};
    }

    // Declared first because the signer and the paths below are made from it. Members are
    // destroyed in reverse, so the folder outlives its users.
    fakes::TempDir t;
    Signer signer{t.path()};
    fs::path package = t / "package.tar.gz";
    fs::path root = t / "installed/app";
    std::string bytes;
    uint64_t max_package_bytes = kMaxPackageBytes;
    fakes::FakeHttpServer server;
};

// The real updater for everything but the restart.
class NoRestart final : public Updater {
  public:
    // Keeps a reference, so the inner updater has to outlive this object.
    explicit NoRestart(Updater& inner) : inner_(inner) {}
    Result<std::optional<update::Release>> check() override {
        ++checks;
        return inner_.check();
    }
    Result<std::unique_ptr<Package>> download(
        const update::Release& r,
        const std::function<void(uint64_t, std::optional<uint64_t>)>& f) override {
        ++downloads;
        return inner_.download(r, f);
    }
    Status install(const Package& p) override {
        // Fails before the inner updater is called, so the installed folder stays as it was.
        if (fail_install) return Err{"disk full"};
        return inner_.install(p);
    }
    Status restart() override {
        // Counts attempts, including those made to fail. Returning normally on success leaves the
        // process alive, so a test can look at the state after an install.
        ++restarts;
        if (fail_restart) return Err{"No such file or directory"};
        return {};
    }
    int checks = 0, downloads = 0, restarts = 0;
    bool fail_install = false, fail_restart = false;

  private:
    Updater& inner_;
};

// Adds what install() needs around the served release: the wrapped updater, recorded events and
// backups, and an entry journal that runs on a fake clock.
class Install : public Release {
  protected:
    void SetUp() override {
        Release::SetUp();
        make_updater();
    }
    // Builds both updaters from the current options. The wrapper is new as well, so its counters
    // and failure switches start afresh.
    void make_updater() {
        auto made = FeedUpdater::make(options(), client);
        ASSERT_TRUE(made) << made.error();
        feed = std::move(made).value();
        updater = std::make_unique<NoRestart>(*feed);
    }
    // No download folder is left in the temporary root.
    void expect_no_download_folder() const {
        // Looks at the direct children of the fixture's folder, which options() passes as the
        // temporary root.
        for (const auto& e : fs::directory_iterator(t.path()))
            EXPECT_EQ(e.path().filename().string().find("vorlo-update-"), std::string::npos)
                << e.path();
    }
    // The callbacks refer to the fixture, not to copies, so a test steers a run by setting fields
    // such as backup_error before it. The updater pointer stays owned by the fixture.
    Env env(std::string identifier = "app.vorlo.bot") {
        return Env{
            .current_version = "1.0.0",
            .identifier = std::move(identifier),
            .updater = [this]() -> Result<Updater*> { return updater.get(); },
            .backup = [this](const std::string& from, const std::string& to) -> Status {
                // Noted before the scripted error is returned, so failed backups are in the list
                // too.
                backups.push_back(from + "->" + to);
                if (backup_error) return Err{*backup_error};
                return {};
            },
            .events = &events,
            .wait_idle = [this](int64_t limit) { return journal.wait_idle(limit, clock, clock); },
            .clear_closing = [this] { journal.clear_closing(); }};
    }
    // The progress events since the `from`-th one.
    std::vector<UpdateProgress> progress(size_t from = 0) const {
        std::vector<UpdateProgress> out;
        auto all = events.events();
        for (size_t i = from; i < all.size(); ++i) {
            const auto& [name, payload] = all[i];
            // Besides collecting, this checks that nothing but progress events was sent. A null
            // total stands for a length that was not announced.
            EXPECT_EQ(name, kProgressEvent);
            out.push_back({payload["downloaded"].get<uint64_t>(),
                           payload["total"].is_null()
                               ? std::nullopt
                               : std::optional<uint64_t>(payload["total"].get<uint64_t>())});
        }
        return out;
    }
    // Begins an entry that install() has to wait for. The journal may refuse it, so the caller
    // tests the result before using the guard.
    Result<bot::engine::InflightGuard> live_entry(const std::string& id) {
        auto p = bot::model::OpenPosition{};
        p.exchange_id = "binance";
        p.symbol = "BTCUSDT";
        return journal.begin(bot::engine::InflightEntry::make(p, id, std::nullopt, 1));
    }

    http::Client client;
    // Declared before the wrapper that refers to it, so it is destroyed after it.
    std::unique_ptr<FeedUpdater> feed;
    std::unique_ptr<NoRestart> updater;
    RecordingEvents events;
    std::vector<std::string> backups;
    std::optional<std::string> backup_error;
    fakes::FakeClock clock;
    // The journal is built on data_dir and that on this folder, so these three have to stay in
    // this order.
    fakes::TempDir data;
    DataDir data_dir{data.path()};
    bot::engine::InflightJournal journal{data_dir};
};

TEST_F(Install, CheckReportsTheOfferedReleaseAndNothingOnTestnet) {
    auto c = check(env());
    ASSERT_TRUE(c) << c.error();
    // Comparing the whole text also fixes key names, order and nulls. The feed's date ends in
    // 30.456 seconds and comes out as 1798626030000, so the fraction is dropped.
    EXPECT_EQ(Json(*c).dump(),
              R"({"current":"1.0.0","available":{"version":"9.9.9","notes":"Faster ticks.",)"
              R"("dateMs":1798626030000},"off":false})");
    // Forgets the first check's request, so the empty list below proves that the testnet identity
    // does not contact the server at all.
    server.clear_requests();
    auto off = check(env("app.vorlo.bot.testnet"));
    EXPECT_EQ(Json(*off).dump(), R"({"current":"1.0.0","available":null,"off":true})");
    EXPECT_TRUE(server.requests().empty());

    // The offered version equals the running one and so is no update. The bad signature does not
    // disturb a check.
    serve_feed("1.0.0", "x");
    EXPECT_EQ(Json(*check(env())).dump(), R"({"current":"1.0.0","available":null,"off":false})");
    server.reply("GET", "/feed.json", fakes::ScriptedResponse{.body = "<html>"});
    EXPECT_EQ(check(env()).error(), "updateCheckFailed|" + std::string(kNoReleaseJson));
}

// Spaces around the word are ignored but its case is not. The word is judged before the identity:
// "nope" on testnet gets the answer about the word.
TEST_F(Install, RefusalsOfTheWordAndTheIdentity) {
    struct Case {
        const char* word;
        const char* identifier;
        std::optional<std::string> want;
    } cases[] = {
        {"UPDATE", "app.vorlo.bot", std::nullopt},
        {"  UPDATE\n", "app.vorlo.bot", std::nullopt},
        {"update", "app.vorlo.bot", "updateConfirmRequired|UPDATE"},
        {"UPDATE!", "app.vorlo.bot", "updateConfirmRequired|UPDATE"},
        {"UPDATE", "app.vorlo.bot.testnet", "updateOffTestnet"},
        {"nope", "app.vorlo.bot.testnet", "updateConfirmRequired|UPDATE"},
    };
    for (const auto& c : cases) EXPECT_EQ(install_refusal(c.identifier, c.word), c.want) << c.word;
    EXPECT_EQ(install(env("x.testnet"), "UPDATE").error(), "updateOffTestnet");
    // Both refusals come before the feed is asked.
    EXPECT_EQ(updater->checks, 0);
}

TEST_F(Install, InstallsWithProgressAndKeepsTheHoldUntilTheRestart) {
    for (bool chunked : {false, true}) {
        serve_package(bytes, chunked);
        // Put back for the second pass, because the first install removed it with the rest of the
        // old folder.
        write(root / "old.txt", "old version");
        // Events pile up over both passes, so this pass's progress starts at this index.
        const size_t seen = events.events().size();
        auto st = install(env(), " UPDATE ");
        ASSERT_TRUE(st) << st.error();
        auto p = progress(seen);
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p.back().downloaded, bytes.size());
        for (const auto& e : p)
            EXPECT_EQ(e.total, chunked ? std::nullopt : std::optional(bytes.size()));
        EXPECT_EQ(read(root / "share/readme.txt"), "new version");
        EXPECT_FALSE(fs::exists(root / "old.txt"));
        // The hold has to last after a successful install, so that no new entry starts while the
        // program is being replaced.
        EXPECT_TRUE(journal.closing());  // until the process ends
        // No process ends in this test, so it drops the hold itself before the next pass.
        journal.clear_closing();
    }
    EXPECT_EQ(backups, (std::vector<std::string>{"1.0.0->9.9.9", "1.0.0->9.9.9"}));
    EXPECT_EQ(updater->restarts, 2);
    // Nothing of the download is left behind.
    expect_no_download_folder();
}

TEST_F(Install, StopsBeforeTheDownloadWithoutAReleaseOrABackup) {
    // An offer of the running version ends the install before a backup is made.
    serve_feed("1.0.0", "x");
    EXPECT_EQ(install(env(), "UPDATE").error(), "updateNone");
    EXPECT_TRUE(backups.empty());

    serve_feed("9.9.9", crypto::base64_encode(signer.sign_release(package, "9.9.9")));
    // The backup comes before the download, so its failure leaves no request for the package, no
    // progress and no hold. Its own code follows the bar.
    backup_error = "backupExists";
    EXPECT_EQ(install(env(), "UPDATE").error(), "updateBackupFailed|backupExists");
    EXPECT_EQ(updater->downloads, 0);
    EXPECT_TRUE(events.events().empty());
    EXPECT_FALSE(journal.closing());
    EXPECT_EQ(server.count("GET", "/pkg"), 0u);
}

TEST_F(Install, ATamperedPackageIsRefusedBeforeAnythingIsUnpacked) {
    auto bad = bytes;
    // XOR with a value other than zero is sure to change the byte. The length stays the same, so
    // it is the signature check that has to notice.
    bad[bad.size() / 2] ^= 0x55;
    serve_package(bad, false);
    auto st = install(env(), "UPDATE");
    EXPECT_EQ(st.error(), "updateInstallFailed|signature verification failed");
    // The old file is still there, so the installed folder was not replaced.
    EXPECT_EQ(read(root / "old.txt"), "old version");
    EXPECT_FALSE(journal.closing());
    EXPECT_EQ(updater->restarts, 0);
}

// Whoever controls the feed may offer an older signed package under a
// higher version: the signature's trusted comment names the release it was
// made for.
TEST_F(Install, APackageSignedForAnotherVersionIsRefused) {
    struct Case {
        const char* what;
        std::string signature;
    } cases[] = {
        {"an older release", signer.sign_release(package, "1.0.1")},
        {"a newer one", signer.sign_release(package, "9.9.10")},
        {"no version named", signer.sign(package)},
        {"two versions named", signer.sign(package, false, "version:9.9.9 version:1.0.1")},
    };
    for (const auto& c : cases) {
        serve_feed("9.9.9", crypto::base64_encode(c.signature));
        EXPECT_EQ(install(env(), "UPDATE").error(),
                  "updateInstallFailed|the package is signed for another version")
            << c.what;
        EXPECT_EQ(read(root / "old.txt"), "old version") << c.what;
        EXPECT_FALSE(journal.closing());
    }
    EXPECT_EQ(updater->restarts, 0);
    expect_no_download_folder();

    // The same bytes install once the comment names 9.9.9, which shows that the refusals came from
    // the comment.
    serve_feed("9.9.9", crypto::base64_encode(signer.sign_release(package, "9.9.9")));
    ASSERT_TRUE(install(env(), "UPDATE"));
    EXPECT_EQ(read(root / "share/readme.txt"), "new version");
}

// A release document is small: a feed past the cap is no release document,
// whether its length is announced or not, and never reaches the page.
TEST_F(Install, AFeedPastItsCapIsRefused) {
    Json feed = {{"version", "9.9.9"},
                 {"notes", std::string(kMaxFeedBytes, 'n')},
                 {"platforms",
                  {{std::string(platform_target()),
                    {{"url", server.base_url() + "/pkg"}, {"signature", "x"}}}}}};
    const std::string text = feed.dump();
    fakes::ScriptedResponse whole{.body = text};
    fakes::ScriptedResponse streamed;
    for (size_t i = 0; i < text.size(); i += 64 * 1024)
        streamed.chunks.push_back(text.substr(i, 64 * 1024));
    for (const auto& r : {whole, streamed}) {
        server.reply("GET", "/feed.json", r);
        EXPECT_EQ(check(env()).error(), "updateCheckFailed|" + std::string(kNoReleaseJson));
        // install() asks the feed itself and reports the same code as a check, before it makes a
        // backup.
        EXPECT_EQ(install(env(), "UPDATE").error(),
                  "updateCheckFailed|" + std::string(kNoReleaseJson));
    }
    EXPECT_TRUE(backups.empty());
}

TEST_F(Install, AnAnnouncedPackagePastTheCapIsRefusedBeforeAnythingIsWritten) {
    max_package_bytes = 64 * 1024;
    // Needed for the new cap to count, since the first updater was built with the default one.
    make_updater();
    std::string big(256 * 1024, '\0');
    // Four times the cap. The bytes do not fit the feed's signature either, so the error shows
    // that the size is judged before the signature.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
    serve_package(big, false);
    EXPECT_EQ(install(env(), "UPDATE").error(), "updateInstallFailed|the package is too large");
    // No progress was reported, so the announced length was refused before the count began. The
    // chunked case below makes no such claim, as bytes have to arrive there before the count can
    // pass the cap.
    EXPECT_TRUE(progress().empty());
    expect_no_download_folder();
    EXPECT_EQ(read(root / "old.txt"), "old version");
    EXPECT_FALSE(journal.closing());
    // Without an announced length the running count stops it all the same.
    serve_package(big, true);
    EXPECT_EQ(install(env(), "UPDATE").error(), "updateInstallFailed|the package is too large");
    expect_no_download_folder();
}

// A length past the cap is refused on the headers alone: a service that
// announces it and then sends nothing is not waited for.
TEST_F(Install, AnAnnouncedLengthPastTheCapIsRefusedBeforeItsBodyComes) {
    max_package_bytes = 64 * 1024;
    make_updater();
    // Read by the server's stream while install() blocks this thread, then set from here, so it
    // has to be atomic.
    std::atomic<bool> answered{false};
    fakes::ScriptedResponse r;
    r.content_type = "application/gzip";
    // One byte past the cap: 65,537 against 65,536.
    r.length = max_package_bytes + 1;
    // An empty string means that nothing has come yet and the body goes on; nullopt ends it. The
    // short sleep keeps the server from spinning.
    r.stream = [&answered]() -> std::optional<std::string> {
        if (answered) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::string();
    };
    server.reply("GET", "/pkg", r);
    auto result = install(env(), "UPDATE");
    // Lets the stream end. It must come after install(), or the body would finish early and the
    // test would not show that nobody waits for it.
    answered = true;
    EXPECT_EQ(result.error(), "updateInstallFailed|the package is too large");
    EXPECT_TRUE(progress().empty());
    expect_no_download_folder();
    EXPECT_EQ(read(root / "old.txt"), "old version");
}

TEST_F(Install, FailuresAfterTheHoldClearItAndLiveEntriesGoOn) {
    // An entry still being sent after 10 s.
    {
        // The guard is held over the whole install, so the journal does not become idle and the
        // wait runs to its limit.
        auto g = live_entry("oe1");
        ASSERT_TRUE(g) << g.error();
        auto before = clock.mono_ms();
        EXPECT_EQ(install(env(), "UPDATE").error(), "updateEntryInFlight");
        // The limit is measured on the fake clock, which the wait itself moves forward.
        EXPECT_GE(clock.mono_ms() - before, kHoldLimitMs);
        EXPECT_FALSE(journal.closing());
        // Ends the entry, so the installs below do not have to wait for it.
        std::move(*g).finish([](auto, auto, auto) {});
    }
    // A new entry is accepted again after the failed install. Its guard is a temporary and is gone
    // when the statement ends.
    EXPECT_TRUE(live_entry("oe2"));

    updater->fail_install = true;
    EXPECT_EQ(install(env(), "UPDATE").error(), "updateInstallFailed|disk full");
    EXPECT_FALSE(journal.closing());

    // The real install step has to succeed now, so that the run gets as far as the failing
    // restart, which is named in the error.
    updater->fail_install = false;
    updater->fail_restart = true;
    EXPECT_EQ(install(env(), "UPDATE").error(),
              "updateInstallFailed|restart: No such file or directory");
    EXPECT_FALSE(journal.closing());
    // All three installs made their backup, the one stopped by the entry included, so the backup
    // comes before the wait.
    EXPECT_EQ(backups.size(), 3u);  // each left in place
}

TEST_F(Release, TheAppInstallsAndStartsAgainFromTheNewFolder) {
    auto marker = t / "marker.txt";
    // The child's temporary root, where the download folder is made.
    const auto tmp = t / "tmp";
    fs::create_directories(tmp);
    // The parent goes on serving the feed and the package while the child installs.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        std::string feed_url = server.base_url() + "/feed.json", key = signer.public_key_b64();
        // The first name is the file to run, the second its argv[0]. Five arguments follow, so the
        // child counts six, with the feed URL as the first and the marker as the fifth.
        execl(VORLO_UPDATE_CHILD, VORLO_UPDATE_CHILD, feed_url.c_str(), key.c_str(), root.c_str(),
              "vorlo-bot", marker.c_str(), nullptr);
        // Reached only if the program could not be started. _exit leaves without running the test
        // program's own exit handlers in the forked copy.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The child's own code returns 2, 3 or 4, so 0 has to come from the script that replaced it.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The script got the feed URL as its first argument, so the restart passed the arguments on.
    // The newline comes from echo.
    EXPECT_EQ(read(marker), "restarted " + server.base_url() + "/feed.json\n");
    EXPECT_EQ(read(root / "share/readme.txt"), "new version");
    EXPECT_FALSE(fs::exists(root / "old.txt"));
    // The installed folder is named app, and these are the names beside it for the old and the new
    // copy. Neither may remain once the new program runs.
    EXPECT_FALSE(fs::exists(root.parent_path() / ".app.update-old"));
    EXPECT_FALSE(fs::exists(root.parent_path() / ".app.update-new"));
    // The download folder went before the new program started.
    EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace
}  // namespace vorlo::app::update
