#pragma once
// The ground and a lower floor of its own room.
#include "bot/manager/links.h"
#include "bot/model/enums.h"
