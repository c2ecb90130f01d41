#pragma once
// The live color table the frame step cuts its masks with.

#include <string>

#include "base/marker_colors.h"

// The live table, Green, Red, Blue; starts as defaultThresholds in every run. Sliders write into
// these entries through their callbacks, so the entries never move.
extern HsvRange thresholdTable[markerColorCount];

// The live table as formatThresholdTable writes a table.
std::string formatThresholdTable();
