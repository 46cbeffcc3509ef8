// Up a floor, in a file of another ending.
#include "tvlink/state.h"
