#pragma once
// Measures of teaching on field scenes (field_scene.h), shared by its tests and its measuring
// tool: whether a range isolates a marker, whether any box of values could, where an operator
// would click on gray or on what else a mask holds, and the removes such clicks make.

#include <vector>

#include <opencv2/core.hpp>

#include "field_scene.h"
#include "vision/teaching.h"

// Whether the color's mask that `range` cuts from the HSV frame holds `marker` alone (see
// holdsMarkerAlone).
bool aloneWith(const cv::Mat& hsvFrame, const HsvRange& range, const FieldMarker& marker);

// Whether some box of hue, saturation and value isolates `marker` in each of `hsvFrames` (the
// marker's scene in one light or several, its own part in each as `markers` says): the
// smallest box holding the box of its values in each, its blended edge left out, trimmed either
// way by one of a few shares (its noise, its highlight), and holding the `kept` boxes too (what
// was taught and added, that a remove keeps in).
bool someBoxIsolates(const std::vector<cv::Mat>& hsvFrames, const std::vector<FieldMarker>& markers,
                     const std::vector<HsvRange>& kept = {});

// A point of the frame around which (the median of its 5x5 neighbourhood) saturation or value
// is too low to carry a hue (gray, white or black), picked at random by `seed`; (-1,-1) where
// there is none.
cv::Point colorlessPoint(const cv::Mat& hsvFrame, int seed);

// Where an operator would Ctrl+click on the biggest blob of the mask that is not `marker`: the
// pixel the range takes in nearest the blob's centre; (-1,-1) where the mask holds no such blob.
cv::Point otherBlobPoint(const cv::Mat& hsvFrame, const HsvRange& range, const FieldMarker& marker);

// `range` after up to `clicks` Ctrl+clicks on what else the mask holds (otherBlobPoint), each
// keeping `samples` in, the marker's point known as `markerPoint`; stops once the marker is
// alone. `slowestMs` (where given) is raised to the slowest remove's time.
HsvRange removeOthers(const cv::Mat& hsvFrame, HsvRange range, const std::vector<HsvRange>& samples,
                      cv::Point markerPoint, const FieldMarker& marker, int clicks,
                      double* slowestMs = nullptr);

// A range taught in one frame (`taughtHsv`, the marker there `taughtMarker`) that takes in
// something else in another (`hsv`, the marker there `marker`, clicked at `markerPoint`), and
// up to two Ctrl+clicks on what else the mask holds there.
struct RemoveOutcome {
    bool needed = false;       // the taught range does not isolate it there (false: nothing done)
    bool possible = false;     // some box holding the sample taught isolates it in both frames
    HsvRange range{};          // the range after the removes
    bool here = false;         // it holds the marker alone there
    bool taughtThere = false;  // and where it was taught
};
RemoveOutcome removeInAnotherFrame(const cv::Mat& taughtHsv, const FieldMarker& taughtMarker,
                                   const TaughtRange& taught, const cv::Mat& hsv,
                                   const FieldMarker& marker, cv::Point markerPoint,
                                   double* slowestMs = nullptr);

// A teach at `point` in `hsvFrames[first]`, then an add at the same point in each of the next
// `adds` frames (counting on past the last to the first), each with the samples and the frames
// before it, as the program keeps them: the teach and the range at last. `slowestMs` (where
// given) is raised to the slowest gesture's time.
struct TaughtAndAdded {
    TaughtRange taught;
    HsvRange range{};
};
TaughtAndAdded teachThenAdd(const std::vector<cv::Mat>& hsvFrames, int first, cv::Point point,
                            int adds, double* slowestMs = nullptr);

// How `range`, taught and added in as teachThenAdd does (in `hsvFrames[first]` and the `adds`
// frames after it), holds in those frames alone: how many they are, in how many it isolates
// the marker (`markers`, one per frame), and whether some box isolates it in all of them.
struct InFramesSeen {
    int frames = 0;
    int isolated = 0;
    bool possible = false;
};
InFramesSeen judgeInFramesSeen(const std::vector<cv::Mat>& hsvFrames,
                               const std::vector<FieldMarker>& markers, int first, int adds,
                               const HsvRange& range);
