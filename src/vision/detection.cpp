#include "vision/detection.h"

#include <vector>

#include <opencv2/imgproc.hpp>

int markerEverFound = 0;

namespace {

const char* const labelText = "Tracking Object";
const cv::Point labelOrigin(0, 50);
const cv::Scalar overlayColor(0, 255, 0);
constexpr int circleRadius = 10;
constexpr int circleThickness = 2;

// The label is the same text in the same place and color for every find, and rasterizing its
// thick Hershey strokes costs more than all the rest of the overlay. So it is rasterized once
// into a stencil anchored at the image origin, and each find sets the stencil's pixels: the very
// pixels putText would set, clipped the same way to the image.
const cv::Mat& labelStencil() {
    static const cv::Mat stencil = [] {
        int baseline = 0;
        const cv::Size text =
            cv::getTextSize(labelText, cv::FONT_HERSHEY_DUPLEX, 1.0, 2, &baseline);
        const int margin = 8;  // room for the stroke thickness beyond the nominal box
        cv::Mat canvas =
            cv::Mat::zeros(labelOrigin.y + baseline + margin, text.width + margin, CV_8UC1);
        cv::putText(canvas, labelText, labelOrigin, cv::FONT_HERSHEY_DUPLEX, 1.0, cv::Scalar(255),
                    2, cv::LINE_8);
        return canvas;
    }();
    return stencil;
}

void drawLabel(cv::Mat& cameraFeed) {
    const cv::Mat& stencil = labelStencil();
    const cv::Rect area = cv::Rect(0, 0, stencil.cols, stencil.rows) &
                          cv::Rect(0, 0, cameraFeed.cols, cameraFeed.rows);
    cameraFeed(area).setTo(overlayColor, stencil(area));
}

// The pixels of the blob of `mask` that `onBlob` lies on, counted as the outlines are traced:
// eight-connected. Marks them in `mask`.
long long fillBlob(cv::Mat& mask, cv::Point onBlob) {
    return cv::floodFill(mask, onBlob, cv::Scalar(128), nullptr, cv::Scalar(), cv::Scalar(), 8);
}

}  // namespace

long long blobPixels(const cv::Mat& mask, const Blob& blob) {
    // Within its box grown by one pixel, so the fill stops at the box's edge as at the blob's.
    const cv::Rect around =
        (blob.box + cv::Size(2, 2) - cv::Point(1, 1)) & cv::Rect(0, 0, mask.cols, mask.rows);
    cv::Mat copy = mask(around).clone();
    return fillBlob(copy, blob.onOutline - around.tl());
}

void convertToHsv(const cv::Mat& cameraFeed, cv::Mat& hsvFrame) {
    cv::cvtColor(cameraFeed, hsvFrame, cv::COLOR_BGR2HSV);
}

void testRange(const cv::Mat& hsvFrame, const HsvRange& range, cv::Mat& mask) {
    if (range.hMin <= range.hMax) {
        const cv::Scalar lower(range.hMin, range.sMin, range.vMin, 0);
        const cv::Scalar upper(range.hMax, range.sMax, range.vMax, 0);
        cv::inRange(hsvFrame, lower, upper, mask);
    } else {
        // A hue range that wraps: from hMin to the top of the scale, and from 0 to hMax.
        cv::Mat belowZero;
        cv::inRange(hsvFrame, cv::Scalar(range.hMin, range.sMin, range.vMin, 0),
                    cv::Scalar(hueTop, range.sMax, range.vMax, 0), belowZero);
        cv::inRange(hsvFrame, cv::Scalar(0, range.sMin, range.vMin, 0),
                    cv::Scalar(range.hMax, range.sMax, range.vMax, 0), mask);
        mask |= belowZero;
    }
}

void extractMask(const cv::Mat& hsvFrame, const HsvRange& range, cv::Mat& mask) {
    testRange(hsvFrame, range, mask);
    const cv::Mat erodeElement = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    const cv::Mat dilateElement = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(8, 8));
    // The default border value counts as "inside" for erosion, so blobs touching the edge survive.
    cv::erode(mask, mask, erodeElement);
    cv::dilate(mask, mask, dilateElement);
}

MarkerFind findMarker(MarkerPosition& position, cv::Mat mask) {
    // The search scribbles on its input; the caller's mask is still to be shown.
    cv::Mat searched = mask.clone();
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(searched, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);

    MarkerFind find;
    int chosen = -1;
    // Only the top level is walked: outer outlines. Holes hang one level below and are skipped.
    for (int index = hierarchy.empty() ? -1 : 0; index >= 0; index = hierarchy[index][0]) {
        ++find.blobs;
        const cv::Moments moments = cv::moments(contours[index]);
        // A line or a lone point outlines no area and has no center.
        if (moments.m00 == 0) {
            continue;
        }
        position.x = static_cast<int>(moments.m10 / moments.m00);
        position.y = static_cast<int>(moments.m01 / moments.m00);
        find.found = true;
        chosen = index;
        const std::vector<cv::Point>& outline = contours[index];
        find.outlines.push_back({{moments.m10 / moments.m00, moments.m01 / moments.m00},
                                 {position.x, position.y},
                                 std::abs(moments.m00),
                                 cv::boundingRect(outline),
                                 outline.front()});
    }
    if (!find.found) {
        return find;
    }
    find.area = fillBlob(searched, contours[chosen].front());
    markerEverFound = 1;
    return find;
}

void drawFind(cv::Mat& cameraFeed, const MarkerPosition& position) {
    drawLabel(cameraFeed);
    cv::circle(cameraFeed, cv::Point(position.x, position.y), circleRadius, overlayColor,
               circleThickness, cv::LINE_8, 0);
}

std::vector<cv::Rect> findDrawingAreas(cv::Size size, const MarkerPosition& position) {
    const cv::Rect image(cv::Point(0, 0), size);
    const cv::Mat& stencil = labelStencil();
    // The circle's stroke reaches its radius and half its thickness beyond, and a pixel more.
    const int reach = circleRadius + circleThickness;
    return {cv::Rect(0, 0, stencil.cols, stencil.rows) & image,
            cv::Rect(position.x - reach, position.y - reach, 2 * reach + 1, 2 * reach + 1) & image};
}

MarkerFind locateMarker(MarkerPosition& position, cv::Mat mask, cv::Mat& cameraFeed) {
    const MarkerFind find = findMarker(position, mask);
    if (find.found) {
        drawFind(cameraFeed, position);
    }
    return find;
}

void undoDrawing(const cv::Mat& drawn, const DrawnOver& under, cv::Mat& into) {
    drawn.copyTo(into);
    for (const auto& [area, pixels] : under) {
        pixels.copyTo(into(area));
    }
}
