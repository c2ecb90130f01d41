#pragma once
// Teaching a color range from one point on a marker: the range that takes the marker in and
// keeps the rest of the frame out, with the most room on every side. Pure image work: no
// window, camera or file is touched.

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "thresholds.h"

// The marker color whose hue (red 0, green 60, blue 120 on the 0-179 scale) lies nearest to
// `hue`, around the circle.
MarkerColor nearestMarkerColor(int hue);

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
// would use it (see extractMask):
// - the marker's own color: that of the most saturated of the pixels of the point's hue around
//   it, so a click on a highlight or a noisy pixel still finds it;
// - the marker's region: the pixels connected to the point whose hue, saturation and value
//   stay close to that color and change only gradually from neighbor to neighbor, so shading
//   and highlights of the marker's color are in it and the things beside it are not;
// - then the range that holds the values of the region's core (its edge, which blends with what
//   lies beside it, left out, and its extreme 2 % trimmed as noise) and excludes every other
//   pixel that would survive the erosion, each bound set halfway between the core's extreme and
//   the nearest such pixel it has to keep out (or the end of the scale below, or 30 hues away
//   from the marker's, where nothing is in the way; above, saturation and value stay open). A
//   pixel that can be kept out by several bounds is left to the one where it lies farthest
//   beyond the core, weighted by how much each channel moves when the light changes (value
//   most, hue least). The hue range wraps past 179 where the marker's hue does.
// `blobs` tells whether that isolated the marker (1) or what else the mask still holds.
TaughtRange teachRange(const cv::Mat& hsvFrame, cv::Point point);

// The line that tells a teach, without its line end, e.g. "taught red from (288,213): H_MIN 176
// H_MAX 3 S_MIN 190 S_MAX 255 V_MIN 170 V_MAX 255 (its mask holds 1 blob)"; where the mask holds
// more, it says how many more the range could not keep out.
std::string describeTeaching(MarkerColor color, cv::Point point, const TaughtRange& taught);

// The teaches of a run, for undoing them one by one, newest first.
class TeachHistory {
public:
    struct Teach {
        MarkerColor color;
        cv::Point point;
        HsvRange before;  // the color's range as it stood before the teach
    };
    void record(const Teach& teach) { teaches_.push_back(teach); }
    // The newest teach not yet undone, now taken off the history; nothing when none is left.
    std::optional<Teach> undo();

private:
    std::vector<Teach> teaches_;
};

// The line that tells an undone teach, e.g. "undid the teach of red from (288,213): red is back
// to H_MIN 174 H_MAX 186 S_MIN 172 S_MAX 234 V_MIN 186 V_MAX 256".
std::string describeUndo(const TeachHistory::Teach& teach);
