#pragma once
// MetaStore over the store's meta table in the application data directory.
// Header-only so that only the start-up code that wires it needs the store
// library.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "store/store.h"
#include "vault/meta_store.h"

namespace vorlo::vault {

class StoreMetaStore final : public MetaStore {
  public:
    using DataDirFn = std::function<Result<std::filesystem::path>()>;
    StoreMetaStore(store::StoreManager& store, DataDirFn data_dir)
        : store_(store), data_dir_(std::move(data_dir)) {}

    Result<std::optional<std::string>> get_meta(std::string_view key) override {
        auto dir = data_dir_();
        if (!dir) return Err{"storeDirFailed"};
        return store_.get_meta(*dir, std::string(key));
    }
    Status set_meta(std::string_view key, std::string_view value) override {
        auto dir = data_dir_();
        if (!dir) return Err{"storeDirFailed"};
        return store_.set_meta(*dir, std::string(key), std::string(value));
    }

  private:
    store::StoreManager& store_;
    DataDirFn data_dir_;
};

}  // namespace vorlo::vault
