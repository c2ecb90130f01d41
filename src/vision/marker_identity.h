#pragma once
// Which blob of a color's mask is the marker: a track per marker, carried from frame to frame,
// that a blob continues only when it is near the marker's last place, of the marker's size and
// no look-alike's continuation, and only when no other blob could be it as well. The rule is
// never a wrong identification: when in doubt, none. Pure work on blob lists: no image, window
// or file is touched.
//
// One frame's identification is a short sequence of steps:
// 1. a teach click on the marker (a pin) starts its track at the blob clicked;
// 2. a knock of the camera that moved the whole picture is looked for: one shift that puts two
//    or more followed markers on blobs of their size, more than stay where they were; each is
//    then looked for where the shift put it;
// 3. a marker followed is continued by the one blob that fits its track (continueTrack): near its
//    last place, within a reach that grows with the time since it was identified (more slowly
//    once it went unseen), of its size;
// 4. a marker not followed (at the start, or lost for longer than lostAfterMs) is taken up when
//    its mask holds one blob alone, of a marker's size: at once at the start, and after a loss
//    where it lies off the marker's last place only once it stayed there two frames in a row;
// 5. the blobs that are not the marker are followed as look-alikes, so that one is never taken
//    for the marker while the marker is hidden.

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"
#include "vision/detection.h"

// Something of a color followed from frame to frame: the marker, or a look-alike.
struct FollowedBlob {
    cv::Point2d place;
    double size = 0;
    double seenMs = 0;  // the capture time of the frame it was last identified in
};

// What identification keeps of one color from one frame to the next.
struct MarkerTrack {
    std::optional<FollowedBlob> marker;  // the marker, once taken up, until lost
    bool identifiedLastFrame = false;    // in the frame before this one
    std::vector<FollowedBlob> lookAlikes;
    // A lone blob that may start the track: where and how large, and in how many frames in a
    // row it has been the mask's only blob.
    std::optional<FollowedBlob> lone;
    int loneFrames = 0;
    std::optional<FollowedBlob> lost;  // where the marker was last, once lost
};

// The tracks of all the markers, indexed by MarkerColor.
struct MarkerTracks {
    MarkerTrack colors[markerColorCount];
};

// A marker followed but not identified for this long is lost: it is taken up again only as a
// lone blob. Long enough for a spoon at the mouth.
constexpr double lostAfterMs = 5000;

// One frame's blobs and what else identification needs of it.
struct IdentificationInput {
    const std::vector<Blob>* blobs[markerColorCount] = {};  // each color's blobs
    double nowMs = 0;                                       // the frame's capture time
    cv::Size frame;
    // A teach click on a marker since the frame before: the point clicked, per color.
    std::optional<cv::Point> pins[markerColorCount];
};

// What identification made of one frame: the tracks to carry to the next, and per color the
// index of the blob identified as the marker, or -1.
struct Identification {
    MarkerTracks tracks;
    int chosen[markerColorCount] = {-1, -1, -1};
};

// Identifies each marker among its color's blobs in one frame (see the steps above).
Identification identifyMarkers(const MarkerTracks& tracks, const IdentificationInput& input);
