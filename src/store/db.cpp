#include "store/db.h"

#include <sqlite3.h>

#include <limits>

namespace vorlo::store {

namespace {

const char* type_name(int t) {
    switch (t) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

}  // namespace

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_),
      st_(other.st_),
      kept_(other.kept_),
      bind_error_(std::move(other.bind_error_)) {
    other.st_ = nullptr;
    other.kept_ = nullptr;
}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    if (this != &other) {
        release();
        db_ = other.db_;
        st_ = other.st_;
        kept_ = other.kept_;
        bind_error_ = std::move(other.bind_error_);
        other.st_ = nullptr;
        other.kept_ = nullptr;
    }
    return *this;
}

Stmt::~Stmt() {
    release();
}

// A kept statement goes back to its connection as a fresh one would come:
// reset (so it holds no read lock and no half-run write) and unbound.
void Stmt::release() {
    if (!st_) return;
    if (kept_) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        kept_->out = false;
        kept_ = nullptr;
    } else {
        sqlite3_finalize(st_);
    }
    st_ = nullptr;
}

namespace {
template <class F>
void keep_bind_error(std::string& err, Db* db, F&& f) {
    int rc = f();
    if (rc != SQLITE_OK && err.empty()) {
        err = db ? db->errmsg() : sqlite3_errstr(rc);
        if (err.empty() || err == "not an error") err = sqlite3_errstr(rc);
    }
}
}  // namespace

Stmt& Stmt::bind(int idx, int64_t v) {
    keep_bind_error(bind_error_, db_, [&] { return sqlite3_bind_int64(st_, idx, v); });
    return *this;
}

Stmt& Stmt::bind(int idx, double v) {
    keep_bind_error(bind_error_, db_, [&] { return sqlite3_bind_double(st_, idx, v); });
    return *this;
}

Stmt& Stmt::bind(int idx, std::string_view v) {
    keep_bind_error(bind_error_, db_, [&] {
        return sqlite3_bind_text64(st_, idx, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    });
    return *this;
}

Stmt& Stmt::bind_null(int idx) {
    keep_bind_error(bind_error_, db_, [&] { return sqlite3_bind_null(st_, idx); });
    return *this;
}

Result<bool> Stmt::step() {
    if (!bind_error_.empty()) return Err{bind_error_};
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return Err{db_->errmsg()};
}

Status Stmt::run() {
    for (;;) {
        VORLO_ASSIGN_OR_RETURN(auto r, step());
        if (!r) return {};
    }
}

void Stmt::reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
    bind_error_.clear();
}

int Stmt::param_count() const {
    return sqlite3_bind_parameter_count(st_);
}
int Stmt::column_count() const {
    return sqlite3_column_count(st_);
}
bool Stmt::is_null(int col) const {
    return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

Err Stmt::type_error(int col, std::string_view want) const {
    const char* name = sqlite3_column_name(st_, col);
    std::string msg = "Invalid column type ";
    msg += type_name(sqlite3_column_type(st_, col));
    msg += " at index: " + std::to_string(col) + ", name: " + (name ? name : "");
    msg += " (expected ";
    msg += want;
    msg += ")";
    return Err{msg};
}

Status Stmt::read(int col, int64_t& out) const {
    if (col < 0 || col >= column_count())
        return Err{"Invalid column index: " + std::to_string(col)};
    if (sqlite3_column_type(st_, col) != SQLITE_INTEGER) return type_error(col, "Integer");
    out = sqlite3_column_int64(st_, col);
    return {};
}

Status Stmt::read(int col, uint64_t& out) const {
    int64_t v = 0;
    VORLO_TRY(read(col, v));
    if (v < 0)
        return Err{"Integer " + std::to_string(v) + " out of range at index " +
                   std::to_string(col)};
    out = static_cast<uint64_t>(v);
    return {};
}

Status Stmt::read(int col, uint32_t& out) const {
    int64_t v = 0;
    VORLO_TRY(read(col, v));
    if (v < 0 || v > std::numeric_limits<uint32_t>::max())
        return Err{"Integer " + std::to_string(v) + " out of range at index " +
                   std::to_string(col)};
    out = static_cast<uint32_t>(v);
    return {};
}

Status Stmt::read(int col, uint8_t& out) const {
    int64_t v = 0;
    VORLO_TRY(read(col, v));
    if (v < 0 || v > 255)
        return Err{"Integer " + std::to_string(v) + " out of range at index " +
                   std::to_string(col)};
    out = static_cast<uint8_t>(v);
    return {};
}

Status Stmt::read(int col, bool& out) const {
    int64_t v = 0;
    VORLO_TRY(read(col, v));
    out = v != 0;
    return {};
}

Status Stmt::read(int col, double& out) const {
    if (col < 0 || col >= column_count())
        return Err{"Invalid column index: " + std::to_string(col)};
    int t = sqlite3_column_type(st_, col);
    if (t == SQLITE_FLOAT) {
        out = sqlite3_column_double(st_, col);
        return {};
    }
    if (t == SQLITE_INTEGER) {
        out = static_cast<double>(sqlite3_column_int64(st_, col));
        return {};
    }
    return type_error(col, "Real");
}

Status Stmt::read(int col, std::string& out) const {
    if (col < 0 || col >= column_count())
        return Err{"Invalid column index: " + std::to_string(col)};
    if (sqlite3_column_type(st_, col) != SQLITE_TEXT) return type_error(col, "Text");
    const unsigned char* p = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    out.assign(p ? reinterpret_cast<const char*>(p) : "", p ? static_cast<size_t>(n) : 0);
    return {};
}

Db::~Db() {
    for (auto& [sql, kept] : kept_)
        if (kept.st) sqlite3_finalize(kept.st);
    if (h_) sqlite3_close_v2(h_);
}

Result<Stmt> Db::prepare(std::string_view sql) {
    auto it = kept_.find(sql);
    if (it != kept_.end() && !it->second.out) {
        it->second.out = true;
        return Stmt(this, it->second.st, &it->second);
    }
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        if (st) sqlite3_finalize(st);
        return Err{errmsg()};
    }
    if (!st) return Err{"empty statement"};
    // One statement per prepare: trailing text would be silently ignored.
    if (tail) {
        std::string_view rest(tail, sql.size() - static_cast<size_t>(tail - sql.data()));
        if (rest.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
            sqlite3_finalize(st);
            return Err{"Multiple statements provided"};
        }
    }
    // The first of its text is kept; a second while the first is out, or
    // one past the limit, lives only as long as its Stmt.
    if (it == kept_.end() && kept_.size() < capacity_) {
        auto& kept = kept_.emplace(std::string(sql), detail::KeptStmt{st, true}).first->second;
        return Stmt(this, st, &kept);
    }
    return Stmt(this, st);
}

Status Db::exec(const char* sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(h_, sql, nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    return Err{text};
}

int64_t Db::changes() const {
    return sqlite3_changes64(h_);
}

std::string Db::errmsg() const {
    const char* m = sqlite3_errmsg(h_);
    return m ? m : "unknown error";
}

Result<Transaction> Transaction::begin(Db& db) {
    VORLO_TRY(db.exec("BEGIN DEFERRED"));
    return Transaction(&db);
}

Transaction::~Transaction() {
    if (db_) (void)db_->exec("ROLLBACK");
}

Status Transaction::commit() {
    if (!db_) return Err{"transaction already finished"};
    auto st = db_->exec("COMMIT");
    if (!st) return st;  // the destructor rolls back
    db_ = nullptr;
    return {};
}

}  // namespace vorlo::store
