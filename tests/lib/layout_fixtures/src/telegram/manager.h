#pragma once
// A circle inside a folder whose circles are left as they are.
#include "telegram/official.h"
