#pragma once
// The three slider panels that tune the live color table.

#include <string>

#include "base/marker_colors.h"

// "trackbars green" and so on: the window holding that color's six sliders.
std::string thresholdPanelName(MarkerColor color);

// Opens the three panels, Green, Red, Blue, each with six sliders "H_MIN" .. "V_MAX" bound to
// thresholdTable, placed in a column at the left of the layout screen (window_layout.h). Each
// slider's track is trackEnd's, whatever the table holds. Needs a display.
void createThresholdPanels();

// Makes again any panel the operator has closed, with the same tracks, its sliders where the
// table stands, and where it stood when closed as far as that is known; the table does not
// change. Does nothing before createThresholdPanels.
void restoreClosedPanels();

// Slider change callback: stores the new position in the table entry passed as userData.
void onThresholdTrackbar(int position, void* userData);

// Sets `color`'s range in the table and, once the panels are made, moves its sliders to it.
void setThresholds(MarkerColor color, const HsvRange& range);
