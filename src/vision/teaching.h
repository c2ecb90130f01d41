#pragma once
// Teaching a color range from the markers on the frame, by three gestures: teach a range from
// one point on a marker, add the marker as it looks elsewhere (another light, its shaded side),
// remove something the range takes in (a look-alike, a patch of sky). Each keeps out what the
// rest of the frame shows wherever it can, and says truly whether the color's mask then holds
// the marker alone. Pure image work: no window, camera or file is touched.
//
// A teach is a short sequence of steps, each a function of its own:
// 1. the marker's own color around the point (sampleMarkerColor, marker_region.h);
// 2. the frame with its hue turned around that color (centreOnHue, hue_frame.h);
// 3. the marker's region, stopped at its outline (findMarkerRegion, marker_region.h);
// 4. the values of its core (readCore, range_bounds.h);
// 5. what the range must keep out, and what it cannot (findWhatToKeepOut, range_bounds.h);
// 6. the bounds between the two (placeBounds, range_bounds.h);
// 7. the verdict: what the color's mask then holds (judgeRange, range_verdict.h).

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"
#include "vision/gesture_color.h"
#include "vision/range_verdict.h"

// What a gesture found and chose.
struct TaughtRange {
    bool found = false;   // the point lay in the image; nothing else is set otherwise
    bool taught = false;  // a range was made; otherwise `why` says why not, and nothing changes
    std::string why;
    int hue = 0;       // the marker's own hue at the point, 0-179
    HsvRange range{};  // the range made
    // The box of the values of the marker's core as this teach or add saw it, kept as a sample
    // of the marker's colors for later adds and removes; a remove leaves it as it is.
    std::optional<HsvRange> sample;
    // A remove found that the place clicked shares H, S and V with what must stay in, the
    // samples or (where there are none) the marker: no range keeps one and leaves out the other.
    // `why` says so; the gesture's telling names the color.
    enum class SharedWith { Nothing, Samples, Marker };
    SharedWith shared = SharedWith::Nothing;
    int markerPixels = 0;  // the pixels of the marker's region around the point
    // That region, 255 on it, the frame's size; for a remove, the marker's where it was found.
    cv::Mat markerRegion;
    RangeVerdict verdict;  // what the color's mask holds with `range`
};

// Shift+click: a range from the 8-bit HSV frame `hsvFrame` at `point`, taught from nothing:
// the range that holds the marker's core and keeps every other pixel of the frame out, each
// bound halfway to the nearest thing it keeps out, the hue range wrapping past 179 where the
// marker's hue does. A point with too little color to carry a hue, or whose region is no
// marker's, teaches nothing.
TaughtRange teachRange(const cv::Mat& hsvFrame, cv::Point point);

// A frame a marker was taught or added from, and the marker's region there (`markerRegion` of
// that gesture).
struct MarkerView {
    cv::Mat hsvFrame;
    cv::Mat region;
};

// Ctrl+Shift+click: the range that takes in the marker region at `point` as well as every one of
// `samples` (the marker as taught and added before, perhaps in other lights), its bounds placed
// as a teach places them, so what the frame shows elsewhere stays out where it can: as it shows
// now, and as it would show in the light of each sample. Without samples (a range set by hand or
// kept from an older file), `current` widened just enough, on the faces the marker's values
// cross, stands in. `seenIn` holds the frames of the samples, where at hand: what they show is
// kept out as well, as they show it.
TaughtRange addToRange(const cv::Mat& hsvFrame, cv::Point point, const HsvRange& current,
                       const std::vector<HsvRange>& samples,
                       const std::vector<MarkerView>& seenIn = {});

// Ctrl+click: `current` narrowed on the one face that keeps the place at `point` out (the pixels
// the range takes in around it) with the most room, keeping in every one of `samples`; without
// any, keeping in what else the mask holds. The verdict is against the marker at `markerPoint`,
// where one is known, or else the largest blob left.
TaughtRange removeFromRange(const cv::Mat& hsvFrame, cv::Point point, const HsvRange& current,
                            const std::vector<HsvRange>& samples,
                            std::optional<cv::Point> markerPoint);
