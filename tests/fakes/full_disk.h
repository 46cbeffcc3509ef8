#pragma once
// A store that refuses every write while reads go on, as one on a full disk
// does: its own connection is switched to read-only, so the code under test
// runs its real writes and meets the store's real refusal.
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "store/store.h"

namespace vorlo::fakes {

class FullDisk {
  public:
    FullDisk(store::StoreManager& store, std::filesystem::path dir)
        : store_(store), dir_(std::move(dir)) {}

    void fill() { set("PRAGMA query_only = ON"); }
    void make_room() { set("PRAGMA query_only = OFF"); }

  private:
    void set(const char* sql) {
        auto st = store_.with_connection(dir_, [&](store::Db& db) { return db.exec(sql); });
        ASSERT_TRUE(st.ok()) << st.error();
    }

    store::StoreManager& store_;
    std::filesystem::path dir_;
};

}  // namespace vorlo::fakes
