#pragma once
// The rows of the page's command table: name, run mode, argument keys with
// their types in the order they are read, and the result's form. The table
// itself is handed in by the entry; features only register handlers on it.
#include <cstddef>
#include <string_view>
#include <vector>

namespace vorlo::cmd {

enum class Mode { Sync, Async };

// One JSON argument of a command.
struct ArgSpec {
    std::string_view key;
    std::string_view type;  // "string", "boolean", "u32", "u64", "number", or a record/enum name
    bool optional = false;
};

// One row of the command table.
struct CommandSpec {
    std::string_view name;
    Mode mode = Mode::Sync;
    std::vector<std::string_view> keys;  // JSON argument keys in declared order
    std::vector<ArgSpec> args;           // the same keys with their types
    std::string_view result;  // the result's JSON form ("null", "string", "array of X", ...)
    int by = 0;               // number of the implementing feature

    static CommandSpec row(std::string_view name, Mode mode, std::vector<ArgSpec> args,
                           std::string_view result, int by);
};

class Table {
  public:
    explicit Table(std::vector<CommandSpec> rows);

    const std::vector<CommandSpec>& rows() const { return rows_; }
    size_t size() const { return rows_.size(); }
    // Exact, byte-for-byte match; nullptr for any other name. Names outside
    // the table's length range are refused before any comparison.
    const CommandSpec* find(std::string_view name) const;
    size_t shortest_name() const { return shortest_; }
    size_t longest_name() const { return longest_; }

  private:
    std::vector<CommandSpec> rows_;
    size_t shortest_ = 0;
    size_t longest_ = 0;
};

}  // namespace vorlo::cmd
