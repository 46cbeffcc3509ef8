#pragma once
// A floor above in its own room.
#include "bot/pinebot/act.h"
