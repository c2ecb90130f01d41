#pragma once
// What the program tunes while it runs: the color table the frame step cuts its masks with, the
// samples the teaches took, and the lock the camera's colors are held by.

#include <optional>
#include <string>
#include <vector>

#include "base/color_lock.h"
#include "base/marker_colors.h"

// The live table, Green, Red, Blue; starts as defaultThresholds in every run. Sliders write into
// these entries through their callbacks, so the entries never move.
extern HsvRange thresholdTable[markerColorCount];

// The camera's color lock as the operator set it (Ctrl+L) or the ranges file keeps it; none
// leaves the camera's controls as they are.
extern std::optional<ColorLock> colorLock;

// Per color, the samples of the marker's colors its teaches and adds took (see
// vision/teaching.h), oldest first, at most mostSamples (ranges_content.h): a teach starts them
// anew, an add adds one, a remove and the sliders leave them. The ranges file keeps them.
extern std::vector<HsvRange> markerSamples[markerColorCount];

// Adds `sample` to `color`'s samples; where they are full, the oldest but the first (the teach's)
// makes room.
void addSample(MarkerColor color, const HsvRange& sample);

// The live table as formatThresholdTable writes a table.
std::string formatThresholdTable();
