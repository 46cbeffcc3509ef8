#pragma once
#include "telegram/manager.h"
