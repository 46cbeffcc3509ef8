#pragma once
// The store's key-value meta table as the vault uses it: the idle setting,
// the activity log and the live-reset time. The shell binds it to the
// StoreManager and the data directory; without a data directory every call
// fails, which the callers treat as the store being unavailable.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace vorlo::vault {

class MetaStore {
  public:
    virtual ~MetaStore() = default;
    // The stored text, none when the key is absent, or a store error code.
    virtual Result<std::optional<std::string>> get_meta(std::string_view key) = 0;
    virtual Status set_meta(std::string_view key, std::string_view value) = 0;
};

// In memory, for tests and for a run without a database.
class MemoryMetaStore final : public MetaStore {
  public:
    Result<std::optional<std::string>> get_meta(std::string_view key) override {
        std::lock_guard g(mu_);
        if (fail_reads_) return Err{"storeQueryFailed"};
        auto it = items_.find(std::string(key));
        if (it == items_.end()) return std::optional<std::string>{};
        return std::optional<std::string>(it->second);
    }
    Status set_meta(std::string_view key, std::string_view value) override {
        std::lock_guard g(mu_);
        if (fail_writes_) return Err{"storeWriteFailed"};
        items_[std::string(key)] = std::string(value);
        return {};
    }
    void fail_reads(bool on) {
        std::lock_guard g(mu_);
        fail_reads_ = on;
    }
    void fail_writes(bool on) {
        std::lock_guard g(mu_);
        fail_writes_ = on;
    }

  private:
    std::mutex mu_;
    std::map<std::string, std::string> items_;
    bool fail_reads_ = false;
    bool fail_writes_ = false;
};

}  // namespace vorlo::vault
