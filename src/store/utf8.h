#pragma once
// UTF-8 checks for paths that leave the store as text.
#include <string>
#include <string_view>

namespace vorlo::store::utf8 {

bool valid(std::string_view s);
// Every byte that is not part of a valid UTF-8 sequence becomes U+FFFD.
std::string lossy(std::string_view s);

}  // namespace vorlo::store::utf8
