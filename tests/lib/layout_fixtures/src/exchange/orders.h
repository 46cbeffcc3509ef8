#pragma once
// The bot model reached from below it, in angle brackets and by a path from
// this folder: both compile with src/ on the include path.
#include <bot/model/bot_config.h>
#include <string>

#include "../bot/model/enums.h"
