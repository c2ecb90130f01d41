/*
 * Picks the color a click acts on from the HSV frame. An add takes the color whose centre hue lies
 * nearest the marker color sampled at the point. A remove ranks each color by whether its cleaned
 * mask or its raw range covers the point, and breaks ties by hue.
 */
#include "vision/gesture_color.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "vision/detection.h"
#include "vision/hue_frame.h"
#include "vision/marker_region.h"

MarkerColor colorToAddTo(const cv::Mat& hsvFrame, cv::Point point) {
    if (hsvFrame.empty() || !cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows).contains(point)) {
        return Red;
    }
    return nearestMarkerColor(sampleMarkerColor(hsvFrame, point).hue);
}

std::optional<MarkerColor> colorToRemoveFrom(const cv::Mat& hsvFrame, cv::Point point,
                                             const HsvRange (&table)[markerColorCount]) {
    const cv::Rect frame(0, 0, hsvFrame.cols, hsvFrame.rows);
    if (hsvFrame.empty() || !frame.contains(point)) {
        return std::nullopt;
    }
    // The mask at the point depends on the pixels within a few of it only.
    const cv::Rect around = cv::Rect(point.x - 16, point.y - 16, 33, 33) & frame;
    const cv::Point at = point - around.tl();
    const int hue = hsvFrame.at<cv::Vec3b>(point)[0];
    std::optional<MarkerColor> chosen;
    int chosenRank = 0;
    for (MarkerColor color : {Green, Red, Blue}) {
        cv::Mat mask, taken;
        extractMask(hsvFrame(around), table[color], mask);
        testRange(hsvFrame(around), table[color], taken);
        const cv::Rect near =
            cv::Rect(at.x - 3, at.y - 3, 7, 7) & cv::Rect(0, 0, taken.cols, taken.rows);
        // Held by the mask counts before taken in nearby; then the nearer hue.
        const int rank = mask.at<uchar>(at) ? 2 : cv::countNonZero(taken(near)) > 0 ? 1 : 0;
        // Ties go to the nearer range middle: with a point hue of 5, a range 170-10 (middle 0,
        // distance 5) beats a range whose middle is 20 (distance 15); equal distances keep the
        // earlier color.
        const bool nearer =
            chosen && rank == chosenRank &&
            hueDistance(hue, middleHue(table[color])) < hueDistance(hue, middleHue(table[*chosen]));
        // A rank of 0 never wins, since chosen starts empty with chosenRank 0, so a point no color
        // covers or nears yields nullopt.
        if (rank > chosenRank || nearer) {
            chosen = color;
            chosenRank = rank;
        }
    }
    return chosen;
}

MarkerColor nearestMarkerColor(int hue) {
    // min_element keeps the first of equal distances, so hue 30 gives Red over Green and hue 150
    // gives Red over Blue.
    const std::pair<MarkerColor, int> centres[] = {{Red, 0}, {Green, 60}, {Blue, 120}};
    const auto nearest = std::min_element(
        std::begin(centres), std::end(centres), [hue](const auto& a, const auto& b) {
            return hueDistance(hue, a.second) < hueDistance(hue, b.second);
        });
    return nearest->first;
}
