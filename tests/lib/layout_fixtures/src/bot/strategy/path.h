#pragma once
#include "bot/strategy/cycle.h"
