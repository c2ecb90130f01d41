#pragma once
// Turning a camera frame into one cleaned mask per marker color, and a mask into a position.
// Pure image work: no window, camera or file is touched.

#include <vector>

#include <opencv2/core.hpp>

#include "base/marker_colors.h"

// Image pixels, origin top-left, x to the right, y downward. (0, 0) until first found.
struct MarkerPosition {
    int x = 0;
    int y = 0;
};

// 0 until any marker has been located in any frame, then 1 for the rest of the run.
extern int markerEverFound;

// Converts an 8-bit BGR frame to 8-bit HSV (hue 0-179), once per frame before any drawing.
void convertToHsv(const cv::Mat& cameraFeed, cv::Mat& hsvFrame);

// Overwrites `mask` with 255 where every channel of hsvFrame lies inside `range` (both ends
// included) and 0 elsewhere. A hue range with hMin above hMax wraps: the mask is then the union
// of the tests for hMin-179 and for 0-hMax, each with the same saturation and value.
void testRange(const cv::Mat& hsvFrame, const HsvRange& range, cv::Mat& mask);

// The color's mask: testRange, then one erosion with a 3x3 and one dilation with an 8x8
// rectangle, default anchors and border.
void extractMask(const cv::Mat& hsvFrame, const HsvRange& range, cv::Mat& mask);

// One outer blob of a color's mask, as the localization outlines it.
struct Blob {
    cv::Point2d centroid;  // the center of its outline
    cv::Point center;      // the same, truncated toward zero, as a position is
    double size = 0;       // the area inside its outline, in pixels
    cv::Rect box;          // its outline's bounding box
    cv::Point onOutline;   // a pixel of the blob, on its outline
};

// What locateMarker saw in one mask.
struct MarkerFind {
    bool found = false;  // some blob had an area, so the position is this frame's
    int blobs = 0;       // outer outlines in the mask: more than 1 means the find is ambiguous
    long long area = 0;  // the mask pixels of the blob the position comes from; 0 when not found
    std::vector<Blob> outlines;  // every outer blob with an area, in the order walked
};

// The mask pixels of `blob` (eight-connected, as it is outlined) in `mask`, which is left as it
// is.
long long blobPixels(const cv::Mat& mask, const Blob& blob);

// Outlines the blobs of a copy of `mask` and walks the outer outlines from the first along
// their next-sibling links; each one with a nonzero area overwrites `position` with its center,
// truncated toward zero, so the last one reached wins. On a find, raises markerEverFound. Holes
// are never visited; with nothing found nothing changes. Returns whether it found the marker,
// how many outer outlines it walked, the pixels of the blob whose center the position is, and
// every blob with an area.
MarkerFind findMarker(MarkerPosition& position, cv::Mat mask);

// What a find draws onto cameraFeed: the "Tracking Object" label and a circle at `position`.
void drawFind(cv::Mat& cameraFeed, const MarkerPosition& position);

// The parts of an image of `size` that drawFind at `position` may change.
std::vector<cv::Rect> findDrawingAreas(cv::Size size, const MarkerPosition& position);

// Areas of an image, each with the pixels that lay there before the image was drawn on.
using DrawnOver = std::vector<std::pair<cv::Rect, cv::Mat>>;

// `drawn` as it was before it was drawn on: copied into `into`, with the pixels `under` kept put
// back in their areas.
void undoDrawing(const cv::Mat& drawn, const DrawnOver& under, cv::Mat& into);

// findMarker, then, on a find, drawFind onto cameraFeed.
MarkerFind locateMarker(MarkerPosition& position, cv::Mat mask, cv::Mat& cameraFeed);
