#pragma once
// Teaching a color range from one point on a marker: the range that takes the marker in and
// keeps the rest of the frame out, with the most room on every side. Pure image work: no
// window, camera or file is touched.
//
// A teach is a short sequence of steps, each a function of its own below:
// 1. the marker's own color around the point (sampleMarkerColor);
// 2. the frame with its hue moved around that color (centreOnHue);
// 3. the marker's region, reached from the point (findMarkerRegion);
// 4. the values of its core (readCore);
// 5. what the range must keep out, and what it cannot (findWhatToKeepOut);
// 6. the bounds between the two (placeBounds);
// 7. what the color's mask then holds (countMaskBlobs).

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// The marker color whose hue (red 0, green 60, blue 120 on the 0-179 scale) lies nearest to
// `hue`, around the circle.
MarkerColor nearestMarkerColor(int hue);

// Hue differences are taken around the marker's hue, which is moved to the middle of the scale:
// 90 is the marker's own hue, 60 is 30 hues below it, and no range taught reaches the far side
// where the scale would wrap.
constexpr int ownHue = 90;

// The faces of a range in table order: hue, saturation and value, each minimum then maximum.
enum Face { HueMin, HueMax, SaturationMin, SaturationMax, ValueMin, ValueMax, faceCount };

// Step 1. The marker's own color near `point` (which lies in the frame): the median of the most
// saturated quarter of the pixels within 7 px that share the point's hue, so a click on a
// highlight, washed toward white, or on a noisy pixel still finds the marker's color beside it.
// `seeds` are those pixels, where the region may start.
struct MarkerSample {
    int hue = 0;
    int saturation = 0;
    int value = 0;
    std::vector<cv::Point> seeds;
};
MarkerSample sampleMarkerColor(const cv::Mat& hsvFrame, cv::Point point);

// Step 2. `hsvFrame` with every hue moved so that `hue` lies at ownHue.
cv::Mat centreOnHue(const cv::Mat& hsvFrame, int hue);

// Step 3. The marker's region in the hue-centred frame `centred` (255 inside): the pixels
// connected to the seed nearest `point` whose hue, saturation and value stay close to the
// sample's and change only gradually from neighbor to neighbor, so shading and highlights of the
// marker's color are in it and the things beside it are not. Where no seed is near the sample's
// color (a gray or noisy spot), the 5x5 square around the point stands for it.
cv::Mat findMarkerRegion(const cv::Mat& centred, const MarkerSample& sample, cv::Point point);

// Step 4. The values of the region's core in `centred`, on the hue-around-the-marker scale: its
// edge, which blends with what lies beside it, left out, and its extreme 2 % either way trimmed
// as noise and the edge of a highlight. Indexed by Face.
struct CoreValues {
    int inner[faceCount];
};
CoreValues readCore(const cv::Mat& centred, const cv::Mat& region);

// Step 5. For each face, how far beyond the core the nearest pixel lies that the face has to keep
// out (-1 where nothing is in the way above), counting only pixels that would survive the mask's
// erosion and lie away from the region. A pixel that several faces could keep out is left to
// the one where it lies farthest beyond the core, weighted by how much each channel moves when
// the light changes (value most, hue least). Where nothing is in the way, 30 hues and the bottom
// of the saturation and value scales stand in. `unavoidable` counts the pixels no face can keep
// out.
struct KeptOut {
    int nearest[faceCount];
    int unavoidable = 0;
};
KeptOut findWhatToKeepOut(const cv::Mat& centred, const cv::Mat& region, const CoreValues& core);

// Step 6. Each bound halfway between the core's extreme and the nearest pixel its face keeps
// out, rounded toward the core, within 30 hues of the marker's and the scales; saturation and
// value stay open above. Back on the 0-179 scale around `hue`: the hue range wraps past 179
// where the marker's hue does.
HsvRange placeBounds(const CoreValues& core, const KeptOut& keptOut, int hue);

// Step 7. The blobs the color's mask holds with `range` in this frame, counted as the frame
// step cuts the mask (see extractMask).
int countMaskBlobs(const cv::Mat& hsvFrame, const HsvRange& range);

// What a teach found and chose.
struct TaughtRange {
    bool found = false;    // the point lay in the image; nothing else is set otherwise
    int hue = 0;           // the marker's own hue at the point, 0-179
    HsvRange range{};      // the range taught
    int markerPixels = 0;  // the pixels of the marker's region around the point
    int blobs = 0;         // the blobs the color's mask holds in this frame with `range`
    int unavoidable = 0;   // pixels no range taking the marker in can keep out (after erosion)
};

// Teaches a range from the 8-bit HSV frame `hsvFrame` at `point`, as the frame step's masks
// would use it, through the steps above. `blobs` tells whether that isolated the marker (1) or
// what else the mask still holds.
TaughtRange teachRange(const cv::Mat& hsvFrame, cv::Point point);

// The line that tells a teach, without its line end, e.g. "taught red from (288,213): H_MIN 176
// H_MAX 3 S_MIN 190 S_MAX 255 V_MIN 170 V_MAX 255 (its mask holds 1 blob)"; where the mask holds
// more, it says how many more the range could not keep out.
std::string describeTeaching(MarkerColor color, cv::Point point, const TaughtRange& taught);
