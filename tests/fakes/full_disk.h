#pragma once
// A store on a full disk: every insert, update and delete in its tables is
// refused the way SQLite refuses one when the disk is full, while reads go
// on. Made of triggers in the store's own file, so the code under test runs
// its real writes and meets the real refusal.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/store.h"

namespace vorlo::fakes {

class FullDisk {
  public:
    FullDisk(store::StoreManager& store, std::filesystem::path dir)
        : store_(store), dir_(std::move(dir)) {}

    void fill() {
        run([](store::Db& db, const std::string& table) -> Status {
            for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
                const std::string sql = "CREATE TRIGGER IF NOT EXISTS \"full_disk_" + table + "_" +
                                        op + "\" BEFORE " + op + " ON \"" + table +
                                        "\" BEGIN SELECT RAISE(ABORT, "
                                        "'database or disk is full'); END";
                VORLO_TRY(db.exec(sql.c_str()));
            }
            return {};
        });
    }

    void make_room() {
        run([](store::Db& db, const std::string& table) -> Status {
            for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
                const std::string sql =
                    "DROP TRIGGER IF EXISTS \"full_disk_" + table + "_" + op + "\"";
                VORLO_TRY(db.exec(sql.c_str()));
            }
            return {};
        });
    }

  private:
    template <class F>
    void run(F&& each) {
        auto st = store_.with_connection(dir_, [&](store::Db& db) -> Status {
            std::vector<std::string> tables;
            {
                auto q = db.prepare(
                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'sqlite_%'");
                if (!q) return Err{q.error()};
                while (true) {
                    auto row = q->step();
                    if (!row) return Err{row.error()};
                    if (!*row) break;
                    std::string name;
                    VORLO_TRY(q->read(0, name));
                    tables.push_back(std::move(name));
                }
            }
            for (const auto& t : tables) VORLO_TRY(each(db, t));
            return {};
        });
        ASSERT_TRUE(st.ok()) << st.error();
    }

    store::StoreManager& store_;
    std::filesystem::path dir_;
};

}  // namespace vorlo::fakes
