#include "app/env.h"

#include <cstdlib>

#include "platform/text.h"

namespace vorlo::app {

EnvLookup process_env() {
    return [](std::string_view name) -> std::optional<std::string> {
        const char* v = std::getenv(std::string(name).c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

EnvLookup fixed_env(std::map<std::string, std::string, std::less<>> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

std::optional<std::string> env_text(const EnvLookup& env, std::string_view name) {
    auto v = env ? env(name) : process_env()(name);
    if (!v || !utf8_valid(*v)) return std::nullopt;
    return v;
}

}  // namespace vorlo::app
