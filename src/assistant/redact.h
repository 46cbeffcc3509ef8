#pragma once
// Hides what looks like a secret in a text before it reaches the model
// gateway or the stored conversation: private-key blocks, secret-shaped
// tokens and values named by a password or key word (English and Turkish).
#include <optional>
#include <string>
#include <string_view>

namespace vorlo::assistant::redact {

inline constexpr std::string_view kMarker = "[hidden key]";

std::string mask_secrets(std::string_view text);

// The word names a secret that follows it.
bool trigger(std::string_view word, std::optional<std::string_view> previous);

}  // namespace vorlo::assistant::redact
