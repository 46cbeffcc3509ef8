#pragma once
// A header named through a macro: which one it is shows nowhere.
#define VIA_MACRO "tvlink/state.h"
#include VIA_MACRO
