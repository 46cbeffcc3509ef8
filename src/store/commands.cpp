#include "store/commands.h"

#include "platform/files.h"
#include "platform/text.h"

namespace vorlo::store::commands {

namespace {

template <class T>
Result<Json> to_json_result(Result<T> r) {
    if (!r) return Err{r.error()};
    return Json(*r);
}

// The file lands in the private data directory through the atomic private
// write, so a failed export never leaves a half-written file behind.
Result<Json> write_export(const std::filesystem::path& dir, const char* name,
                          Result<std::string> text) {
    if (!text) return Err{text.error()};
    std::filesystem::path path = dir / name;
    if (!files::write_private_atomic(path, *text)) return Err{"csvWriteFailed"};
    return Json(utf8_lossy(path.native()));
}

}  // namespace

Result<Json> trades_list(const DataDir& data_dir, StoreManager& store,
                         std::optional<uint32_t> limit) {
    const auto& dir = data_dir.path();
    if (!dir) return Err{dir.error()};
    return to_json_result(store.list_trades(*dir, limit.value_or(kDefaultListLimit)));
}

Result<Json> trades_stats(const DataDir& data_dir, StoreManager& store, std::optional<bool> live) {
    const auto& dir = data_dir.path();
    if (!dir) return Err{dir.error()};
    return to_json_result(store.stats_shown(*dir, live));
}

Result<Json> trades_stats_by_bot(const DataDir& data_dir, StoreManager& store,
                                 std::optional<bool> live) {
    const auto& dir = data_dir.path();
    if (!dir) return Err{dir.error()};
    VORLO_ASSIGN_OR_RETURN(auto r, store.stats_by_bot(*dir, live));
    Json out = Json::array();
    for (const auto& s : r) out.push_back(s);
    return out;
}

Result<Json> trades_export_csv(const DataDir& data_dir, StoreManager& store) {
    const auto& dir = data_dir.path();
    if (!dir) return Err{dir.error()};
    return write_export(*dir, kTradesCsvName, store.export_csv(*dir));
}

Result<Json> skips_export_csv(const DataDir& data_dir, StoreManager& store) {
    const auto& dir = data_dir.path();
    if (!dir) return Err{dir.error()};
    return write_export(*dir, kSkipsCsvName, store.export_skips_csv(*dir));
}

void register_store_commands(cmd::Registry& registry, StoreManager& store,
                             const DataDir& data_dir) {
    registry.add("trades_list", [&store, &data_dir](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto limit, args.opt<uint32_t>("limit"));
        return trades_list(data_dir, store, limit);
    });
    registry.add("trades_stats", [&store, &data_dir](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto live, args.opt<bool>("live"));
        return trades_stats(data_dir, store, live);
    });
    registry.add("trades_stats_by_bot", [&store, &data_dir](const cmd::Args& args) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto live, args.opt<bool>("live"));
        return trades_stats_by_bot(data_dir, store, live);
    });
    registry.add("trades_export_csv", [&store, &data_dir](const cmd::Args&) -> Result<Json> {
        return trades_export_csv(data_dir, store);
    });
    registry.add("skips_export_csv", [&store, &data_dir](const cmd::Args&) -> Result<Json> {
        return skips_export_csv(data_dir, store);
    });
}

}  // namespace vorlo::store::commands
