#pragma once
// What a click on the windows tells the operator about one pixel. Pure image work.

#include <string>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// What a click at `point` on the windows tells the operator, one line without its line end:
// the pixel's hue, saturation and value in hsvFrame and, for each color, "inside" its range in
// `table` or every bound that keeps it out, in slider order, e.g. "pixel (250,200): H 55 S 115
// V 115 | green: inside | red: H 55 below H_MIN 174, S 115 below S_MIN 172, V 115 below V_MIN
// 186 | ...". A wrapped hue range is told as its two spans: "H 60 outside 170-179 and 0-8".
// Says so plainly when hsvFrame is empty (no frame yet) or the point lies outside it.
std::string describePixel(const cv::Mat& hsvFrame, cv::Point point,
                          const HsvRange (&table)[markerColorCount]);
