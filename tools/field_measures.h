#pragma once
// Measures of teaching on field scenes (field_scene.h), shared by its tests and its measuring
// tool: whether a range isolates a marker, whether any box of values could, where an operator
// would click on gray or on what else a mask holds, and the removes such clicks make.

#include <vector>

#include <opencv2/core.hpp>

#include "field_scene.h"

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
