/*
 * Prepares a configuration for saving when no engine is present, keeping the TradingView part only
 * for TradingView bots.
 */
#include "bot/manager/links.h"

namespace vorlo::bot {

Result<BotConfig> NoEngine::normalize_config(const std::optional<BotConfig>& saved,
                                             BotConfig config) {
    if (config.kind != BotKind::TradingView) {
        config.tv.reset();
        return config;
    }
    if (!config.tv) return Err{"tvSettingsMissing"};
    // Nothing here can hash a passphrase, and none is ever kept in clear.
    if (config.tv->passphrase) return Err{"tvPassphraseUnavailable"};
    const auto* prev = saved && saved->tv ? &*saved->tv : nullptr;
    // The hash fields come from the saved configuration alone: incoming values are overwritten,
    // and cleared when nothing was saved.
    config.tv->passphrase_hash = prev ? prev->passphrase_hash : std::nullopt;
    config.tv->passphrase_sha256 = prev ? prev->passphrase_sha256 : std::nullopt;
    config.tv->passphrase_salt = prev ? prev->passphrase_salt : std::nullopt;
    return config;
}

}  // namespace vorlo::bot
