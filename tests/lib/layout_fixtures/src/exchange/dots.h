#pragma once
// The bot model reached from below it by paths with dot segments: in angle
// brackets (found from src/ on the include path) and in quotes (found from
// src/ where this folder has no such file).
#include <../src/bot/model/level.h>
#include <./bot/model/bot_config.h>
#include <bot/../bot/model/enums.h>

#include "./bot/pinebot/act.h"
