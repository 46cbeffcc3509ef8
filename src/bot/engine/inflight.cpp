#include "bot/engine/inflight.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"
#include "platform/json_value.h"

namespace vorlo::bot::engine {

namespace fs = std::filesystem;

InflightEntry InflightEntry::make(const model::OpenPosition& planned, std::string client_id,
                                  std::optional<LevelPair> levels, uint64_t at_ms) {
    InflightEntry e;
    e.venue = planned.exchange_id;
    e.symbol = planned.symbol;
    e.is_long = planned.direction == signal::Direction::Long;
    e.client_id = std::move(client_id);
    e.sl = planned.sl;
    e.tp = planned.tp;
    e.planned = planned;
    e.levels = std::move(levels);
    e.at_ms = at_ms;
    return e;
}

void to_json(Json& j, const InflightEntry& e) {
    j = Json::object();
    j["venue"] = e.venue;
    j["symbol"] = e.symbol;
    j["long"] = e.is_long;
    j["clientId"] = e.client_id;
    j["sl"] = e.sl;
    j["tp"] = e.tp;
    j["planned"] = Json(e.planned);
    j["levels"] = levels_to_json(e.levels);
    j["atMs"] = e.at_ms;
}

Status read_json(const json::Ctx& c, const json::Value& v, InflightEntry& out) {
    InflightEntry e;
    json::ObjectReader rd(c, v, "InflightEntry");
    rd.req("venue", e.venue)
        .req("symbol", e.symbol)
        .req("long", e.is_long)
        .req("clientId", e.client_id)
        .req("sl", e.sl)
        .req("tp", e.tp)
        .req("planned", e.planned)
        .custom("levels", false,
                [&e](const json::Ctx& cx, const json::Value& x) {
                    return read_levels(cx, x, e.levels);
                })
        .req("atMs", e.at_ms);
    VORLO_TRY(rd.finish());
    out = std::move(e);
    return {};
}

namespace inflight_file {

Result<std::vector<InflightEntry>> load(const fs::path& dir) {
    auto text = files::read_file(dir / kInflightFile);
    if (!text) {
        if (text.error() == "notFound") return std::vector<InflightEntry>{};
        return Err{text.error()};
    }
    return json::read_text<std::vector<InflightEntry>>(*text);
}

Status store(const fs::path& dir, const std::vector<InflightEntry>& list) {
    const fs::path path = dir / kInflightFile;
    if (list.empty()) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Err{std::strerror(errno)};
        return {};
    }
    Json a = Json::array();
    for (const auto& e : list) a.push_back(Json(e));
    std::string text;
    try {
        text = a.dump(2);
    } catch (const std::exception& ex) {
        return Err{ex.what()};
    }
    // The rename is followed by a sync of the folder: the record exists so
    // that a crash cannot lose the entry, so a crash right after the write
    // must not lose the record.
    return files::write_private_atomic(path, text);
}

bool exists(const fs::path& dir) {
    struct stat st {};
    return ::stat((dir / kInflightFile).c_str(), &st) == 0;
}

}  // namespace inflight_file

// ---- guard -----------------------------------------------------------------

InflightGuard::InflightGuard(InflightGuard&& o) noexcept
    : journal_(o.journal_), client_id_(std::move(o.client_id_)) {
    o.journal_ = nullptr;
}

InflightGuard& InflightGuard::operator=(InflightGuard&& o) noexcept {
    if (this != &o) {
        release();
        journal_ = o.journal_;
        client_id_ = std::move(o.client_id_);
        o.journal_ = nullptr;
    }
    return *this;
}

InflightGuard::~InflightGuard() {
    release();
}

void InflightGuard::release() {
    if (journal_) journal_->drop_active(client_id_);
    journal_ = nullptr;
}

void InflightGuard::finish(const NoteFn& note) && {
    if (journal_) {
        if (auto st = journal_->remove(client_id_); !st && note)
            note("—", "storeWriteFailed", st.error());
    }
    release();
}

// ---- journal ---------------------------------------------------------------

Result<InflightGuard> InflightJournal::begin(const InflightEntry& entry) {
    const auto& dir = data_dir_.path();
    if (!dir) return Err{"liveInflightWriteFailed"};
    if (closing_.load()) return Err{"liveAppClosing"};
    // A planned position that would not read back would make the whole
    // journal unreadable and refuse every later live entry.
    if (!entry.planned.check_finite() || !std::isfinite(entry.sl) || !std::isfinite(entry.tp))
        return Err{"liveInflightWriteFailed"};
    {
        std::lock_guard lk(active_mu_);
        active_.push_back(entry.client_id);
    }
    InflightGuard guard(this, entry.client_id);
    std::lock_guard file(file_mu_);
    auto list = inflight_file::load(*dir);
    if (!list) return Err{"liveInflightWriteFailed"};
    std::erase_if(*list, [&](const InflightEntry& e) { return e.client_id == entry.client_id; });
    list->push_back(entry);
    if (!inflight_file::store(*dir, *list)) return Err{"liveInflightWriteFailed"};
    return guard;
}

Result<std::vector<InflightEntry>> InflightJournal::load() const {
    const auto& dir = data_dir_.path();
    if (!dir) return Err{dir.error()};
    return inflight_file::load(*dir);
}

Status InflightJournal::remove(std::string_view client_id) {
    const auto& dir = data_dir_.path();
    if (!dir) return Err{dir.error()};
    std::lock_guard file(file_mu_);
    VORLO_ASSIGN_OR_RETURN(auto list, inflight_file::load(*dir));
    const size_t before = list.size();
    std::erase_if(list, [&](const InflightEntry& e) { return e.client_id == client_id; });
    if (list.size() == before) return {};
    return inflight_file::store(*dir, list);
}

bool InflightJournal::is_active(std::string_view client_id) const {
    std::lock_guard lk(active_mu_);
    return std::find(active_.begin(), active_.end(), client_id) != active_.end();
}

size_t InflightJournal::active_count() const {
    std::lock_guard lk(active_mu_);
    return active_.size();
}

void InflightJournal::drop_active(const std::string& client_id) {
    std::lock_guard lk(active_mu_);
    std::erase(active_, client_id);
}

std::unique_lock<std::mutex> InflightJournal::lock_symbol(std::string_view exchange_id,
                                                          std::string_view symbol) {
    std::string key(exchange_id);
    key += '\n';
    key += symbol;
    std::mutex* mu = nullptr;
    {
        std::lock_guard lk(symbols_mu_);
        auto& slot = symbol_mu_[key];
        if (!slot) slot = std::make_unique<std::mutex>();
        mu = slot.get();
    }
    return std::unique_lock(*mu);
}

bool InflightJournal::has_records() const {
    const auto& dir = data_dir_.path();
    return dir && inflight_file::exists(*dir);
}

std::vector<InflightEntry> InflightJournal::records_on(std::string_view venue) const {
    auto list = load();
    if (!list) return {};
    std::vector<InflightEntry> out;
    for (auto& e : *list)
        if (e.venue == venue) out.push_back(std::move(e));
    return out;
}

std::vector<std::string> InflightJournal::record_venues() const {
    auto list = load();
    if (!list) return {};
    std::vector<std::string> out;
    for (const auto& e : *list)
        if (std::find(out.begin(), out.end(), e.venue) == out.end()) out.push_back(e.venue);
    return out;
}

bool InflightJournal::wait_idle(int64_t limit_ms, const Clock& clock, Sleeper& sleeper) {
    set_closing();
    const int64_t start = clock.mono_ms();
    for (;;) {
        if (active_count() == 0) return true;
        if (clock.mono_ms() - start >= limit_ms) return false;
        sleeper.sleep_ms(100);
    }
}

}  // namespace vorlo::bot::engine
