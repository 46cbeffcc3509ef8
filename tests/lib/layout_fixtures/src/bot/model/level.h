#pragma once
// The ground reaching into a room.
#include "bot/engine/book.h"
