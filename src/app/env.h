#pragma once
// Reading the process environment through a replaceable lookup, so settings
// can be tested without touching the real environment.
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vorlo::app {

// The value of a variable, or nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The real process environment.
EnvLookup process_env();

// A fixed set of variables (tests).
EnvLookup fixed_env(std::map<std::string, std::string, std::less<>> vars);

// The value, or nullopt when unset or not valid UTF-8 (counts as unset).
// An empty lookup reads the process environment.
std::optional<std::string> env_text(const EnvLookup& env, std::string_view name);

}  // namespace vorlo::app
