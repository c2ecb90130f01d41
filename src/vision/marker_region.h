#pragma once
// Finding the marker a point lies on: its own color around the point, and its region, stopped
// at the marker's outline also where it lies on or against a large area of its own hue. Pure
// image work.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The marker's own color near `point` (which lies in the frame): the median of the most
// saturated quarter of the pixels within 7 px that share the point's hue, so a click on a
// highlight, washed toward white, or on a noisy pixel still finds the marker's color beside it.
// `seeds` are those pixels, where the region may start. `pointSaturation` and `pointValue` are
// the medians of the 5x5 pixels around the point itself.
struct MarkerSample {
    int hue = 0;
    int saturation = 0;
    int value = 0;
    std::vector<cv::Point> seeds;
    int pointSaturation = 0;
    int pointValue = 0;
};
MarkerSample sampleMarkerColor(const cv::Mat& hsvFrame, cv::Point point);

// Why a sample carries no hue to teach from, in words ("gray, too little color to carry a hue
// (saturation 12)"); empty when it does. Gray, white and black carry none: their hue is noise.
// The point itself must carry one, not only the pixels beside it: a click on a gray wall beside
// a red shirt teaches nothing.
std::string whyNoColor(const MarkerSample& sample);

// The marker's region in `centred`, the frame with its hue turned around `centre` (see
// hue_frame.h; the sample's hue lies within 30 of it): 255 in `mask` (the frame's size) on the
// pixels connected to the seed nearest `point` whose hue, saturation and value stay close to the
// sample's and change only gradually from neighbor to neighbor, so shading and highlights of the
// marker's color are in it and the things beside it are not, and without the threads a region
// seeps along through noise. A marker is a compact blob: where the region so found runs on into
// a large area, out to the frame's edge, into a shape no marker has, or frays into what lies
// around it, the closeness asked of hue, saturation and value and the gradualness asked between
// neighbors are tightened, one step at a time, toward whatever separates the marker from its
// surroundings, until the region is a marker's. Where it never is, `why` says what the loosest
// region ran into and `mask` is empty. Large frames are searched every few pixels each way.
struct MarkerRegion {
    cv::Mat mask;
    int area = 0;
    std::string why;  // empty when a marker's region was found
};
MarkerRegion findMarkerRegion(const cv::Mat& centred, int centre, const MarkerSample& sample,
                              cv::Point point);
