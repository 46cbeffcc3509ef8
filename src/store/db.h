#pragma once
// A thin, strict layer over one SQLite connection. SQLite converts column
// values between types on request; these readers refuse instead, so a row
// holding the wrong type is reported rather than read as a zero or a number
// parsed out of text. Errors carry SQLite's own message text; the store's
// operations turn them into their codes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorlo::store {

class Db;

namespace detail {
// A statement the connection keeps for its SQL text, and whether a Stmt has
// it out now.
struct KeptStmt {
    sqlite3_stmt* st = nullptr;
    bool out = false;
};
}  // namespace detail

// One prepared statement. Parameters are bound by position (1-based), columns
// read by index (0-based). A bind failure is kept and reported by step().
// A statement the connection keeps goes back to it, reset and with its
// bindings cleared, when the Stmt ends; it must end before its connection.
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
    Stmt(Db* db, sqlite3_stmt* st, detail::KeptStmt* kept = nullptr)
        : db_(db), st_(st), kept_(kept) {}
    Err type_error(int col, std::string_view want) const;
    void release();

    Db* db_ = nullptr;
    sqlite3_stmt* st_ = nullptr;
    detail::KeptStmt* kept_ = nullptr;
    std::string bind_error_;
};

// An open connection; closed on destruction. It keeps the statements it
// prepared, one per SQL text, so a statement run again is not compiled
// again: up to `kept_statements` texts, the rest prepared on each use.
class Db {
  public:
    static constexpr size_t kKeptStatements = 256;

    explicit Db(sqlite3* handle, size_t kept_statements = kKeptStatements)
        : h_(handle), capacity_(kept_statements) {}
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    ~Db();

    // The kept statement of this SQL text when there is one and no Stmt has
    // it out (a statement still stepping is never handed out twice), else a
    // new one.
    Result<Stmt> prepare(std::string_view sql);
    // How many SQL texts have a kept statement.
    size_t kept_count() const { return kept_.size(); }
    // Runs a batch of statements without parameters (schema, transactions).
    Status exec(const char* sql);
    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    int64_t changes() const;
    std::string errmsg() const;
    sqlite3* handle() const { return h_; }

  private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    sqlite3* h_ = nullptr;
    size_t capacity_ = 0;
    std::unordered_map<std::string, detail::KeptStmt, TextHash, std::equal_to<>> kept_;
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
