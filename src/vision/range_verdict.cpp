/*
 * Cuts the color's mask with `range`, labels its blobs and judges whether it holds the marker
 * alone; describeVerdict turns that verdict into one line for the operator. judgeRange finds the
 * blob holding most of the marker's pixels, measures how much of it lies beyond the marker once
 * the marker is filled and grown as the mask grows, and finds the biggest other blob. Where the
 * marker is not alone, the `heart` range's mask tells whether something off the marker shares its
 * colors. All positions handed out are offsets from the marker's centroid, except clickAt, which
 * is a frame pixel.
 */
#include "vision/range_verdict.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "vision/detection.h"

namespace {

// The region with its holes (a highlight left out of it) filled.
cv::Mat filled(const cv::Mat& region) {
    std::vector<std::vector<cv::Point>> outlines;
    // Only outer outlines are taken, so drawing them filled closes every hole; the clone leaves
    // `region` untouched by findContours.
    cv::findContours(region.clone(), outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat whole = cv::Mat::zeros(region.size(), CV_8U);
    cv::drawContours(whole, outlines, -1, cv::Scalar(255), cv::FILLED);
    return whole;
}

// How far the mask may reach beyond the marker: its dilation, and a little for the blend of its
// edge with what lies beside it.
constexpr int grownSide = 11;

// The marker within `part` (of the frame), filled and grown as the mask grows a blob.
cv::Mat grownMarker(const cv::Mat& marker, const cv::Rect& part) {
    cv::Mat grown;
    // Filling comes first, so a highlight hole inside the marker is not counted as blob beyond it;
    // the 11x11 square reaches 5 px each way.
    cv::dilate(filled(marker(part)), grown,
               cv::getStructuringElement(cv::MORPH_RECT, cv::Size(grownSide, grownSide)));
    return grown;
}

cv::Rect boxOf(const cv::Mat& stats, int label) {
    return {stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
            stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT)};
}

// `box` grown by `by` each way, within `frame`.
cv::Rect widened(const cv::Rect& box, int by, const cv::Size& frame) {
    // The intersection clips to the frame: a box at (2,3) sized 10x10 grown by 11 gives (-9,-8)
    // sized 32x32, clipped to (0,0) sized 23x24.
    return cv::Rect(box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by) &
           cv::Rect(cv::Point(0, 0), frame);
}

cv::Point centreOf(const cv::Mat& mask) {
    const cv::Moments m = cv::moments(mask, true);
    // An empty mask has m00 of 0 and gives (0,0); coordinates are truncated, not rounded.
    return m.m00 > 0 ? cv::Point(static_cast<int>(m.m10 / m.m00), static_cast<int>(m.m01 / m.m00))
                     : cv::Point();
}

// "120 px left of and 40 px above the marker".
std::string whereFrom(cv::Point offset) {
    std::vector<std::string> parts;
    // Offsets under 3 px are not told, so (2,-1) reads "on the marker" and (-120,-40) reads "120
    // px left of and 40 px above the marker".
    if (std::abs(offset.x) >= 3) {
        parts.push_back(std::to_string(std::abs(offset.x)) + " px " +
                        (offset.x < 0 ? "left of" : "right of"));
    }
    if (std::abs(offset.y) >= 3) {
        parts.push_back(std::to_string(std::abs(offset.y)) + " px " +
                        (offset.y < 0 ? "above" : "below"));
    }
    if (parts.empty()) {
        return "on the marker";
    }
    return (parts.size() == 2 ? parts[0] + " and " + parts[1] : parts[0]) + " the marker";
}

// The blob of `labels` with most of the marker's pixels (0: none), looked for in `part`, where
// the marker lies.
int blobOnMarker(const cv::Mat& labels, const cv::Mat& marker, const cv::Rect& part, int count) {
    // Indexed by label; the background's entry stays 0, since only labels above 0 are counted. On
    // a tie, max_element returns the lowest label.
    std::vector<int> onMarker(count, 0);
    for (int y = part.y; y < part.br().y; ++y) {
        const int* label = labels.ptr<int>(y);
        const uchar* in = marker.ptr<uchar>(y);
        for (int x = part.x; x < part.br().x; ++x) {
            if (in[x] && label[x] > 0) {
                ++onMarker[label[x]];
            }
        }
    }
    const auto most = std::max_element(onMarker.begin(), onMarker.end());
    return *most > 0 ? static_cast<int>(most - onMarker.begin()) : 0;
}

// A pixel of blob `label`: the first of its top row.
cv::Point pixelOf(const cv::Mat& labels, const cv::Mat& stats, int label) {
    const cv::Rect box = boxOf(stats, label);
    // The stats box is tight around the blob, so its top row holds at least one of its pixels.
    const int* row = labels.ptr<int>(box.y);
    for (int x = box.x; x < box.br().x; ++x) {
        if (row[x] == label) {
            return {x, box.y};
        }
    }
    return box.tl();
}

// What else the mask holds: the biggest blob that is not the marker's.
void findBiggestOther(RangeVerdict& verdict, const cv::Mat& labels, const cv::Mat& stats,
                      const cv::Mat& centroids, int count, int markerLabel, cv::Point centre) {
    // Label 0 is the background. A strict comparison keeps the first of blobs of equal area; each
    // new biggest overwrites clickAt, so an other blob wins over a pixel beyond the marker.
    for (int label = 1; label < count; ++label) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        if (label != markerLabel && area > verdict.biggestOther) {
            verdict.biggestOther = area;
            verdict.otherAt = cv::Point(static_cast<int>(centroids.at<double>(label, 0)),
                                        static_cast<int>(centroids.at<double>(label, 1))) -
                              centre;
            verdict.clickAt = pixelOf(labels, stats, label);
        }
    }
}

}  // namespace

RangeVerdict judgeRange(const cv::Mat& hsvFrame, const HsvRange& range, const cv::Mat& marker,
                        const HsvRange& heart) {
    RangeVerdict verdict;
    cv::Mat mask, labels, stats, centroids;
    extractMask(hsvFrame, range, mask);
    // The count includes the background, hence one less.
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    verdict.blobs = count - 1;
    // The work is done around the marker, and its blob where that reaches farther.
    const cv::Rect markerBox = widened(cv::boundingRect(marker), grownSide, mask.size());
    const cv::Point centre = centreOf(marker);
    const int markerLabel = blobOnMarker(labels, marker, markerBox, count);
    verdict.markerHeld = markerLabel > 0;
    // Joining the marker blob's box makes `grown` and `beyond` cover all of that blob, even where
    // it runs far from the marker.
    const cv::Rect part = verdict.markerHeld ? markerBox | boxOf(stats, markerLabel) : markerBox;
    const cv::Mat grown = grownMarker(marker, part);
    if (verdict.markerHeld) {
        verdict.markerBlobPixels = stats.at<int>(markerLabel, cv::CC_STAT_AREA);
        const cv::Mat beyond = (labels(part) == markerLabel) & ~grown;
        verdict.beyondMarker = cv::countNonZero(beyond);
        // centreOf works in `part`'s coordinates, so part.tl() brings it back to the frame before
        // it is made relative to the marker.
        verdict.beyondAt = centreOf(beyond) + part.tl() - centre;
        std::vector<cv::Point> beyondPixels;
        cv::findNonZero(beyond, beyondPixels);
        // findNonZero lists pixels row by row, so this is the topmost, leftmost pixel beyond the
        // marker.
        verdict.clickAt = beyondPixels.empty() ? cv::Point() : beyondPixels.front() + part.tl();
    }
    findBiggestOther(verdict, labels, stats, centroids, count, markerLabel, centre);
    // The allowance is a fiftieth of the blob, at least 20: 3000 px allows 60, while 500 px allows
    // 20.
    const bool tight = verdict.beyondMarker <= std::max(20, verdict.markerBlobPixels / 50);
    verdict.isolated = verdict.markerHeld && verdict.blobs == 1 && tight;
    if (!verdict.isolated) {
        cv::Mat heartMask;
        extractMask(hsvFrame, heart, heartMask);
        // Heart pixels outside `part` never count toward onGrown, so any heart pixel away from the
        // grown marker makes the verdict unavoidable.
        const int onGrown = cv::countNonZero(heartMask(part) & grown);
        verdict.unavoidable = cv::countNonZero(heartMask) > onGrown;
    }
    return verdict;
}

std::string describeVerdict(const RangeVerdict& verdict) {
    if (verdict.isolated) {
        return "isolated: its mask holds the marker alone";
    }
    if (!verdict.markerHeld) {
        return "not isolated: its mask does not hold the marker (it is too small or too thin to "
               "survive the mask's erosion)";
    }
    std::string line = "not isolated: ";
    std::vector<std::string> parts;
    // The same allowance as in judgeRange, so this part appears exactly when that blob was not
    // tight.
    if (verdict.beyondMarker > std::max(20, verdict.markerBlobPixels / 50)) {
        parts.push_back("the marker's blob runs on " + std::to_string(verdict.beyondMarker) +
                        " px beyond it, " + whereFrom(verdict.beyondAt));
    }
    if (verdict.biggestOther > 0) {
        // biggestOther above 0 means at least one other blob, so `others` is at least 1.
        const int others = verdict.blobs - 1;
        parts.push_back("its mask holds " + std::to_string(verdict.blobs) + " blobs; the " +
                        (others > 1 ? "biggest other one, " : "other one, ") +
                        std::to_string(verdict.biggestOther) + " px, lies " +
                        whereFrom(verdict.otherAt));
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        line += (i ? "; " : "") + parts[i];
    }
    if (verdict.unavoidable) {
        return line +
               "; no range keeps that out and the marker in: it has the marker's own colors; "
               "move it away or cover it";
    }
    // "it" names the other blob where there is one; otherwise only the run-on can be meant.
    const std::string what = verdict.biggestOther > 0 ? "it" : "what runs on";
    if (verdict.clickKeepsOut) {
        return line + "; a Ctrl+click on " + what + " keeps it out";
    }
    return line + "; no range keeps " + what +
           " out and the marker's colors as taught and added in: they share H, S and V; move it "
           "away or cover it";
}
