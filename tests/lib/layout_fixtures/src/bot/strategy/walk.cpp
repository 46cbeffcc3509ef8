// The other room.
#include "bot/engine/book.h"
