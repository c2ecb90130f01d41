#pragma once
// What the program tunes while it runs: the color table the frame step cuts its masks with, and
// the lock the camera's colors are held by.

#include <optional>
#include <string>

#include "base/color_lock.h"
#include "base/marker_colors.h"

// The live table, Green, Red, Blue; starts as defaultThresholds in every run. Sliders write into
// these entries through their callbacks, so the entries never move.
extern HsvRange thresholdTable[markerColorCount];

// The camera's color lock as the operator set it (Ctrl+L) or the ranges file keeps it; none
// leaves the camera's controls as they are.
extern std::optional<ColorLock> colorLock;

// The live table as formatThresholdTable writes a table.
std::string formatThresholdTable();
