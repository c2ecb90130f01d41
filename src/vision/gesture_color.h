#pragma once
// Which marker color a gesture on the camera image acts on: the color of the marker's hue for a
// teach and an add, the color whose mask holds the place for a remove. Pure image work.

#include <optional>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// The marker color whose hue (red 0, green 60, blue 120 on the 0-179 scale) lies nearest to
// `hue`, around the circle.
MarkerColor nearestMarkerColor(int hue);

// The marker color an add at `point` of the camera image goes to: the one nearest the hue of the
// marker's own color there (see sampleMarkerColor).
MarkerColor colorToAddTo(const cv::Mat& hsvFrame, cv::Point point);

// The marker color a remove at `point` of the camera image takes from: the one whose mask, as
// the frame step cuts it with `table`, holds the point, or else whose range takes in a pixel
// within 3 px of it; of several, the one whose hue range's middle lies nearest the point's hue.
// None where no color's does.
std::optional<MarkerColor> colorToRemoveFrom(const cv::Mat& hsvFrame, cv::Point point,
                                             const HsvRange (&table)[markerColorCount]);
