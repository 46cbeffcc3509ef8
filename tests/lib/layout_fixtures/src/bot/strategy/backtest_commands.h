#pragma once
// A named crossing between the rooms.
#include "bot/engine/service.h"
