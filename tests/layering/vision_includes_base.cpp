// Built only by the layering test, as a file of vision: the control beside the forbidden
// include, which compiles because vision may use base.
#include "base/marker_colors.h"
#include "vision/detection.h"
