#pragma once
// The page's 173 commands: name, JSON argument keys in the order they are
// read, run mode, result form and implementing feature. Generated at build
// time from command_table.json and command_records.json, which the page's
// command wrappers and record types are generated from as well.
#include <string_view>

#include "platform/command/descriptor.h"

namespace vorlo {

const cmd::Table& command_table();

// The records description (command_records.json): the JSON form of every
// record and enumeration the table names, as text.
std::string_view command_records_text();

}  // namespace vorlo
