#pragma once
// How a remove narrows a range: the place the click falls on, and the range narrowed so that
// place falls out of the mask while what must stay in stays in. Pure image work on a frame
// whose hue is turned around the range's middle (centreOnHue, hue_frame.h).

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"
#include "vision/range_bounds.h"

// The place a remove keeps out: the whole blob of the color's mask (as `range` cuts it from
// `hsvFrame`) at `point`, or within 3 px of it, its pixels the range's own test takes in; empty
// where the mask holds nothing there.
cv::Mat blobAt(const cv::Mat& hsvFrame, const HsvRange& range, cv::Point point);

// The box of the values of `mask`'s pixels in `centred`, their extremes trimmed by 1 % either
// way.
Box boxOfValues(const cv::Mat& centred, const cv::Mat& mask);

// `current` (turned around `centre`) narrowed so that `place` falls out of the color's mask of
// `hsvFrame` (all but a tenth of it, left to the mask's erosion), while the `taught` boxes (what
// was taught and added) stay in, and the marker at `markerRegion` (where not empty; nearly all
// of it) too. The marker's core is read with the least trim that lets the place fall out, since
// on a large area of its own color only the marker's outmost values may reach the place's. The
// fewest faces that do it are moved, and of those the ones with the most room; each set halfway
// between what stays in and what must go. None where no narrowing keeps the place out: not even
// the box of what stays in.
std::optional<HsvRange> narrowedAround(const cv::Mat& hsvFrame, const cv::Mat& centred,
                                       const HsvRange& current, int centre, const cv::Mat& place,
                                       const std::vector<Box>& taught, const cv::Mat& markerRegion);
