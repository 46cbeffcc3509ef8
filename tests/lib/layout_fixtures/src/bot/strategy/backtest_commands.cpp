// The same header from a file the crossing does not name.
#include "bot/strategy/backtest_commands.h"

#include "bot/engine/service.h"
