#pragma once
// A thin, strict layer over one SQLite connection. SQLite converts column
// values between types on request; these readers refuse instead, so a row
// holding the wrong type is reported rather than read as a zero or a number
// parsed out of text. Errors carry SQLite's own message text; the store's
// operations turn them into their codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorlo::store {

class Db;

// One prepared statement. Parameters are bound by position (1-based), columns
// read by index (0-based). A bind failure is kept and reported by step().
class Stmt {
  public:
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    Stmt& bind(int idx, int64_t v);
    Stmt& bind(int idx, double v);
    Stmt& bind(int idx, bool v) { return bind(idx, int64_t{v ? 1 : 0}); }
    Stmt& bind(int idx, std::string_view v);
    Stmt& bind(int idx, const char* v) { return bind(idx, std::string_view(v)); }
    Stmt& bind(int idx, const std::string& v) { return bind(idx, std::string_view(v)); }
    Stmt& bind_null(int idx);
    template <class T>
    Stmt& bind(int idx, const std::optional<T>& v) {
        return v ? bind(idx, *v) : bind_null(idx);
    }

    // True with a row to read, false when done.
    Result<bool> step();
    // Steps to the end, for statements that return no rows.
    Status run();
    void reset();

    int param_count() const;
    int column_count() const;
    bool is_null(int col) const;

    // Strict readers: the stored type must be the asked one (a REAL read also
    // takes an INTEGER, widened); NULL only for optional targets.
    Status read(int col, int64_t& out) const;
    Status read(int col, uint64_t& out) const;  // not negative
    Status read(int col, uint32_t& out) const;  // fits 32 bits
    Status read(int col, uint8_t& out) const;   // 0..255
    Status read(int col, bool& out) const;      // INTEGER, non-zero is true
    Status read(int col, double& out) const;
    Status read(int col, std::string& out) const;  // TEXT only
    template <class T>
    Status read(int col, std::optional<T>& out) const {
        if (is_null(col)) {
            out.reset();
            return {};
        }
        T v{};
        VORLO_TRY(read(col, v));
        out = std::move(v);
        return {};
    }

    sqlite3_stmt* handle() const { return st_; }

  private:
    friend class Db;
    Stmt(Db* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    Err type_error(int col, std::string_view want) const;

    Db* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    std::string bind_error_;
};

// An open connection; closed on destruction.
class Db {
  public:
    explicit Db(sqlite3* handle) : h_(handle) {}
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    Result<Stmt> prepare(std::string_view sql);
    // Runs a batch of statements without parameters (schema, transactions).
    Status exec(const char* sql);
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    int64_t changes() const;
    std::string errmsg() const;
    sqlite3* handle() const { return h_; }

  private:
    sqlite3* h_ = nullptr;
};

// "BEGIN DEFERRED" now, "ROLLBACK" on destruction unless committed.
class Transaction {
  public:
    static Result<Transaction> begin(Db& db);
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();
    Status commit();

  private:
    explicit Transaction(Db* db) : db_(db) {}
    Db* db_ = nullptr;
};

}  // namespace vorlo::store
