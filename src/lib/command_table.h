#pragma once
// The page's 173 commands: name, JSON argument keys in the order they are
// read, run mode, result form and implementing feature. Generated at build
// time from command_table.json, which the page's command wrappers are
// generated from as well.
#include "platform/command/descriptor.h"

namespace vorlo {

const cmd::Table& command_table();

}  // namespace vorlo
