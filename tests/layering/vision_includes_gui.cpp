// Built only by the layering test, as a file of vision: vision may not use the windows, so this
// include must fail to compile.
#include "gui/panels.h"
