#pragma once
// A lower floor, and no circle anywhere in the tree.
#include "platform/clock.h"
