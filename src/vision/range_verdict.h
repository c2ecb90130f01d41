#pragma once
// Whether a range isolates a marker: what the color's mask then holds, against the marker it is
// meant for. Pure image work.

#include <string>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

struct RangeVerdict {
    bool isolated = false;    // the mask holds the marker alone, no bigger than it and the dilation
    bool markerHeld = false;  // some blob lies on the marker
    int blobs = 0;            // separate blobs in the mask
    int markerBlobPixels = 0;  // of the blob on the marker
    int beyondMarker = 0;      // of its pixels beyond the marker grown by the mask's dilation
    cv::Point beyondAt;        // where those lie, from the marker's centre
    int biggestOther = 0;      // pixels of the biggest other blob (0: none)
    cv::Point otherAt;         // its centre, from the marker's centre
    // Where a Ctrl+click would land to keep the rest out, in the frame: a pixel of the biggest
    // other blob, or else of what the marker's blob runs on into.
    cv::Point clickAt;
    // Whether that Ctrl+click would keep it out, as the gesture that judged found by trying it;
    // the advice to make one is given only then.
    bool clickKeepsOut = false;
    // Even a range that holds no more than the middle half of each of the marker's channels
    // takes in something besides the marker: no range keeps that out and the marker in.
    bool unavoidable = false;
};

// What `range` makes of the color's mask in `hsvFrame` (as the frame step cuts it), against
// `marker` (255 on the marker's region): blobs are eight-connected. `heart` is the box of the
// middle half of each of the marker's channels, for telling what no range could keep out.
RangeVerdict judgeRange(const cv::Mat& hsvFrame, const HsvRange& range, const cv::Mat& marker,
                        const HsvRange& heart);

// "isolated: its mask holds the marker alone", or "not isolated: ..." with what else the mask
// holds and where, and the gesture that helps: a Ctrl+click at `clickAt` where one would keep it
// out (clickKeepsOut), otherwise what to do instead.
std::string describeVerdict(const RangeVerdict& verdict);
