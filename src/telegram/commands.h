#pragma once
// The page's Telegram commands. Each answers the status view, or an error
// code; the names and the view's keys are what the settings page relies on.
#include <string>

#include "platform/command/registry.h"
#include "platform/json.h"
#include "platform/result.h"
#include "telegram/manager.h"

namespace vorlo::telegram::commands {

Json view(TelegramManager& m);
// In official mode, the official part of the view refreshed first.
Json telegram_status(TelegramManager& m);
Result<Json> telegram_set_mode(TelegramManager& m, Mode mode);
Result<Json> telegram_set_prefs(TelegramManager& m, const Prefs& prefs);
// `token` is wiped before this returns.
Result<Json> telegram_set_token(TelegramManager& m, std::string& token);
Result<Json> telegram_link_code(TelegramManager& m);
Result<Json> telegram_start_over(TelegramManager& m);
Result<Json> telegram_remove(TelegramManager& m);
Result<Json> telegram_test(TelegramManager& m);
Result<Json> telegram_official_link(TelegramManager& m);
Result<Json> telegram_official_open(TelegramManager& m);
Result<Json> telegram_official_unlink(TelegramManager& m);

// A code of 8 characters of the link alphabet, from `random`.
std::string new_link_code(Random& random);

void register_telegram_commands(cmd::Registry& registry, TelegramManager& m);

}  // namespace vorlo::telegram::commands
