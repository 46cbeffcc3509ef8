#pragma once
// A refused entry: a lower-camel-case code and, for some codes, one detail.
#include <optional>
#include <string>

namespace vorlo::bot::engine {

struct EntryRefusal {
    std::string code;
    std::optional<std::string> detail;

    bool operator==(const EntryRefusal&) const = default;

    // "code" or "code|detail".
    std::string text() const { return detail ? code + "|" + *detail : code; }
};

inline EntryRefusal refuse(std::string code, std::optional<std::string> detail = std::nullopt) {
    return EntryRefusal{std::move(code), std::move(detail)};
}

}  // namespace vorlo::bot::engine
