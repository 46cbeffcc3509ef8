#pragma once
// A header of this folder by its bare name.
#include "orders.h"
