#pragma once
// MetaStore over the store's meta table in the application data directory.
// Header-only so that only the start-up code that wires it needs the store
// library.
#include <filesystem>
#include <string>
#include <utility>

#include "platform/data_dir.h"
#include "store/store.h"
#include "vault/meta_store.h"

namespace vorlo::vault {

class StoreMetaStore final : public MetaStore {
  public:
    StoreMetaStore(store::StoreManager& store, const DataDir& data_dir)
        : store_(store), data_dir_(data_dir) {}

    Result<std::optional<std::string>> get_meta(std::string_view key) override {
        const auto& dir = data_dir_.path();
        if (!dir) return Err{"storeDirFailed"};
        return store_.get_meta(*dir, std::string(key));
    }
    Status set_meta(std::string_view key, std::string_view value) override {
        const auto& dir = data_dir_.path();
        if (!dir) return Err{"storeDirFailed"};
        return store_.set_meta(*dir, std::string(key), std::string(value));
    }

  private:
    store::StoreManager& store_;
    const DataDir& data_dir_;
};

}  // namespace vorlo::vault
