#pragma once
// How a remove narrows a range: the place the click falls on, and the range narrowed so that
// place falls out of the mask while what must stay in stays in. Pure image work on a frame
// whose hue is turned around the range's middle (centreOnHue, hue_frame.h).

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"
#include "vision/range_bounds.h"

// The place a remove keeps out: the pixels `taken` (the range's own test) holds connected to
// the one nearest `point`, through gradual steps of `centred`'s values as a region grows; empty
// where `taken` holds nothing within 3 px of the point.
cv::Mat placeAt(const cv::Mat& centred, const cv::Mat& taken, cv::Point point);

// The box of the values of `mask`'s pixels in `centred`, their extremes trimmed by 1 % either
// way.
Box boxOfValues(const cv::Mat& centred, const cv::Mat& mask);

// `current` (turned around `centre`) narrowed so that `place` falls out of the color's mask of
// `hsvFrame` (all but a tenth of it, left to the mask's erosion or to another click), while the
// `taught` boxes (what was taught and added) stay in, and the marker at `markerRegion` (where
// not empty; nearly all of it) too. The marker's core is read with the least trim that lets the
// place fall out, since on a large area of its own color only the marker's outmost values may
// reach the place's. Tried first: the one face that keeps out most of the place with the most
// room; then each face as close to what stays in as it may go; then all of them. None where
// nothing keeps the place out.
std::optional<HsvRange> narrowedAround(const cv::Mat& hsvFrame, const cv::Mat& centred,
                                       const HsvRange& current, int centre, const cv::Mat& place,
                                       const std::vector<Box>& taught, const cv::Mat& markerRegion);
