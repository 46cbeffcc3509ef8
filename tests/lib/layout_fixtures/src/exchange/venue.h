#pragma once
// An include up a floor: the layout check must refuse it.
#include "tvlink/state.h"
