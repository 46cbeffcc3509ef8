#pragma once
// The assistant's page commands: status, key, model and prompt settings,
// clearing the conversation, sending a message and the model list.
#include <functional>
#include <memory>

#include "assistant/manager.h"
#include "assistant/tools.h"
#include "platform/clock.h"
#include "platform/command/registry.h"
#include "platform/data_dir.h"
#include "platform/keychain.h"
#include "platform/opener.h"
#include "store/store.h"

namespace vorlo::assistant {

struct CommandEnv {
    const DataDir& data_dir;
    store::StoreManager& store;
    SecretStore& secrets;
    Opener& opener;
    AssistantManager& manager;
    // The tool data of one turn, gathered before its first request.
    std::function<std::unique_ptr<tools::ToolData>()> gather;
    const Clock& clock = system_clock();
};

Json status(const CommandEnv& env);
Result<Json> send(const CommandEnv& env, const std::string& text);
Result<Json> models(const CommandEnv& env, bool refresh);

// Everything in `env` must outlive the registry.
void register_assistant_commands(cmd::Registry& registry, CommandEnv env);

}  // namespace vorlo::assistant
