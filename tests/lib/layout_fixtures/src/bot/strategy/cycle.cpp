// Two units that include each other.
#include "bot/strategy/cycle.h"

#include "bot/strategy/path.h"
