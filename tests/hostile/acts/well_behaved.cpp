// No bad act at all: the base alone, which must run clean.
#include "../hostile.h"
