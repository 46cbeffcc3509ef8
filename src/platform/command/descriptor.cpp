#include "platform/command/descriptor.h"

#include <algorithm>
#include <utility>

namespace vorlo::cmd {

CommandSpec CommandSpec::row(std::string_view name, Mode mode, std::vector<ArgSpec> args,
                             std::string_view result, int by) {
    CommandSpec s{name, mode, {}, std::move(args), result, by};
    for (const auto& a : s.args) s.keys.push_back(a.key);
    return s;
}

Table::Table(std::vector<CommandSpec> rows) : rows_(std::move(rows)) {
    if (rows_.empty()) return;
    shortest_ = longest_ = rows_.front().name.size();
    for (const auto& r : rows_) {
        shortest_ = std::min(shortest_, r.name.size());
        longest_ = std::max(longest_, r.name.size());
    }
}

const CommandSpec* Table::find(std::string_view name) const {
    if (rows_.empty() || name.size() < shortest_ || name.size() > longest_) return nullptr;
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&](const CommandSpec& s) { return s.name == name; });
    return it == rows_.end() ? nullptr : &*it;
}

}  // namespace vorlo::cmd
