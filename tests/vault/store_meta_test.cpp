#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "vault/activity.h"
#include "vault/store_meta.h"

namespace vorlo::vault {
namespace {

TEST(VaultStoreMeta, ActivityAndSettingsLiveInTheStoreMetaTable) {
    fakes::TempDir dir;
    store::StoreManager store;
    const DataDir data_dir(dir.path());
    StoreMetaStore meta(store, data_dir);
    EXPECT_FALSE(meta.get_meta("vault_idle_minutes")->has_value());
    ASSERT_TRUE(meta.set_meta("vault_idle_minutes", "15").ok());
    EXPECT_EQ(**meta.get_meta("vault_idle_minutes"), "15");

    ActivityLog log(meta);
    log.record(VaultAction::Rename, "binance", "new", "old");
    ASSERT_EQ(log.read().size(), 1u);
    EXPECT_EQ(**store.get_meta(dir.path(), "vault_activity_log"), Json(log.read()).dump());

    const DataDir no_dir(Err{"appDataDirUnavailable"});
    StoreMetaStore homeless(store, no_dir);
    EXPECT_EQ(homeless.set_meta("k", "v").error(), "storeDirFailed");
    ActivityLog nowhere(homeless);
    nowhere.record(VaultAction::Reset);  // dropped without a word
    EXPECT_TRUE(nowhere.read().empty());
}

}  // namespace
}  // namespace vorlo::vault
