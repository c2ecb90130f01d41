#include "teaching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "detection.h"

namespace {

constexpr int hueTurn = hueTop + 1;  // 180: hues go around

// Hue differences are taken around the marker's hue, which is moved to the middle of the
// scale: 90 is the marker's own hue, 60 is 30 hues below it, and no range taught reaches the
// far side where the scale would wrap.
constexpr int ownHue = 90;

// How far around the point the marker's own color is looked for.
constexpr int seedReach = 7;

// The marker's region: how far a pixel may lie from the point's own color, and how much it may
// differ from the neighbor it is reached through.
constexpr int regionHueReach = 12;
constexpr double regionSaturationShare = 0.7;  // of the point's saturation, at least
constexpr double regionValueShare = 0.5;       // of the point's value, at least (shade)
const cv::Scalar neighborStep(8, 24, 24);      // hue, saturation, value

// The marker's values are read off its core, trimmed at either end by this share.
constexpr int minCorePixels = 20;
constexpr double coreTrim = 0.02;

// Where nothing in the frame is in the way, a hue bound keeps to within this of the marker's.
constexpr int hueReach = 30;

// How far beyond the region a pixel must lie on a bound for that bound to stay clear of it when
// the light changes: hue hardly moves, saturation a little, value with the light itself.
constexpr double hueRoom = 6;
constexpr double saturationRoom = 30;
constexpr double valueRoomShare = 0.3;  // of the region's lowest value

int hueDistance(int a, int b) {
    const int d = std::abs(a - b) % hueTurn;
    return std::min(d, hueTurn - d);
}

// The median of a small sample.
int median(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The value at `share` of the way up a 256-bin histogram of `total` samples.
int percentile(const std::array<int, 256>& histogram, int total, double share) {
    const double wanted = share * total;
    double seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[v];
        if (seen > wanted) {
            return v;
        }
    }
    return 255;
}

// The faces of the range being taught, in table order, on the hue-around-the-marker scale.
enum Face { HueMin, HueMax, SaturationMin, SaturationMax, ValueMin, ValueMax, faceCount };

}  // namespace

MarkerColor nearestMarkerColor(int hue) {
    const std::pair<MarkerColor, int> centres[] = {{Red, 0}, {Green, 60}, {Blue, 120}};
    const auto nearest = std::min_element(
        std::begin(centres), std::end(centres), [hue](const auto& a, const auto& b) {
            return hueDistance(hue, a.second) < hueDistance(hue, b.second);
        });
    return nearest->first;
}

TaughtRange teachRange(const cv::Mat& hsvFrame, cv::Point point) {
    TaughtRange taught;
    if (hsvFrame.empty() || !cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows).contains(point)) {
        return taught;
    }
    taught.found = true;

    // The marker's own color: the median of the most saturated quarter of the pixels around the
    // point that share its hue. A click on a highlight, whose color is washed toward white, or on
    // a noisy pixel still finds the marker's color beside it.
    const cv::Rect around =
        cv::Rect(point.x - seedReach, point.y - seedReach, 2 * seedReach + 1, 2 * seedReach + 1) &
        cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows);
    const int centreHue = hsvFrame.at<cv::Vec3b>(point)[0];
    const auto hueOffset = [centreHue](int h) {
        return (h - centreHue + hueTurn + hueTurn / 2) % hueTurn - hueTurn / 2;
    };
    std::vector<int> saturations;
    for (int y = around.y; y < around.br().y; ++y) {
        for (int x = around.x; x < around.br().x; ++x) {
            const cv::Vec3b p = hsvFrame.at<cv::Vec3b>(y, x);
            if (std::abs(hueOffset(p[0])) <= regionHueReach) {
                saturations.push_back(p[1]);
            }
        }
    }
    std::nth_element(saturations.begin(), saturations.begin() + saturations.size() * 3 / 4,
                     saturations.end());
    const int saturated = saturations[saturations.size() * 3 / 4];
    std::vector<int> hueOffsets, values, chosen;
    std::vector<cv::Point> seeds;
    for (int y = around.y; y < around.br().y; ++y) {
        for (int x = around.x; x < around.br().x; ++x) {
            const cv::Vec3b p = hsvFrame.at<cv::Vec3b>(y, x);
            if (std::abs(hueOffset(p[0])) <= regionHueReach && p[1] >= saturated) {
                hueOffsets.push_back(hueOffset(p[0]));
                chosen.push_back(p[1]);
                values.push_back(p[2]);
                seeds.push_back({x, y});
            }
        }
    }
    const int hue = (centreHue + median(hueOffsets) + hueTurn) % hueTurn;
    const int saturation = median(chosen);
    const int value = median(values);
    taught.hue = hue;

    // The frame with its hue moved so that the marker's lies at ownHue.
    cv::Mat lookUp(1, 256, CV_8U);
    for (int h = 0; h < 256; ++h) {
        lookUp.at<uchar>(h) = static_cast<uchar>((h - hue + ownHue + 2 * hueTurn) % hueTurn);
    }
    std::vector<cv::Mat> channels;
    cv::split(hsvFrame, channels);
    cv::LUT(channels[0], lookUp, channels[0]);
    cv::Mat centred;
    cv::merge(channels, centred);

    // The region: pixels near the point's color, reached from the point in small steps.
    cv::Mat near;
    cv::inRange(centred,
                cv::Scalar(ownHue - regionHueReach, std::ceil(regionSaturationShare * saturation),
                           std::ceil(regionValueShare * value)),
                cv::Scalar(ownHue + regionHueReach, 255, 255), near);
    cv::Mat fill(hsvFrame.rows + 2, hsvFrame.cols + 2, CV_8U, cv::Scalar(1));
    fill(cv::Rect(1, 1, hsvFrame.cols, hsvFrame.rows)).setTo(0, near);
    // The flood starts from the pixel of the marker's color nearest to the point.
    cv::Point start(-1, -1);
    for (const cv::Point& seed : seeds) {
        if (near.at<uchar>(seed) &&
            (start.x < 0 || cv::norm(seed - point) < cv::norm(start - point))) {
            start = seed;
        }
    }
    cv::Mat region;
    if (start.x >= 0) {
        cv::floodFill(centred, fill, start, cv::Scalar(), nullptr, neighborStep, neighborStep,
                      8 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
        cv::compare(fill(cv::Rect(1, 1, hsvFrame.cols, hsvFrame.rows)), 255, region, cv::CMP_EQ);
    } else {
        // Nothing near the point's own color (a gray or noisy spot): its 5x5 stands for it.
        region = cv::Mat::zeros(hsvFrame.size(), CV_8U);
        region(cv::Rect(point.x - 2, point.y - 2, 5, 5) &
               cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows))
            .setTo(255);
    }

    // The marker's own values are read off its core: its edge blends with what lies beside it
    // (and the mask's erosion takes the edge anyway). Its extreme 2 % on either side are taken
    // as noise and the edge of a highlight: they may leave a hole, which keeps the blob whole.
    cv::Mat core;
    cv::erode(region, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    if (cv::countNonZero(core) < minCorePixels) {
        core = region;
    }
    std::array<std::array<int, 256>, 3> histograms{};
    int total = 0;
    for (int y = 0; y < core.rows; ++y) {
        const uchar* inRegion = core.ptr<uchar>(y);
        const cv::Vec3b* pixel = centred.ptr<cv::Vec3b>(y);
        for (int x = 0; x < region.cols; ++x) {
            if (inRegion[x]) {
                ++total;
                for (int c = 0; c < 3; ++c) {
                    ++histograms[c][pixel[x][c]];
                }
            }
        }
    }
    taught.markerPixels = cv::countNonZero(region);
    int inner[faceCount];
    for (int c = 0; c < 3; ++c) {
        inner[2 * c] = percentile(histograms[c], total, coreTrim);
        inner[2 * c + 1] = percentile(histograms[c], total, 1 - coreTrim);
    }

    // What would survive the mask's erosion is a pixel whose whole 3x3 neighborhood lies in the
    // range: the neighborhood's least and greatest value in each channel must.
    cv::Mat lows, highs;
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::erode(centred, lows, square);
    cv::dilate(centred, highs, square);
    // The region itself and the blend of its edge with what lies beside it are not to be kept
    // out: pixels there join the marker's own blob.
    cv::Mat besideMarker;
    cv::dilate(region, besideMarker, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));

    // How far beyond the region a pixel must lie on each face to stay clear of it.
    const double room[faceCount] = {hueRoom,
                                    hueRoom,
                                    saturationRoom,
                                    saturationRoom,
                                    std::max(1.0, valueRoomShare * inner[ValueMin]),
                                    std::max(1.0, valueRoomShare * inner[ValueMin])};
    // The nearest pixel each face keeps out, as its distance beyond the region. Where nothing is
    // in the way: 30 hues, and the bottom of the saturation and value scales (grays and shadows
    // are everywhere); above, saturation and value are left open to the top of their scales.
    int nearest[faceCount] = {inner[HueMin] - (ownHue - hueReach),
                              (ownHue + hueReach) - inner[HueMax],
                              inner[SaturationMin],
                              -1,
                              inner[ValueMin],
                              -1};
    int unavoidable = 0;
    for (int y = 0; y < centred.rows; ++y) {
        const uchar* beside = besideMarker.ptr<uchar>(y);
        const cv::Vec3b* low = lows.ptr<cv::Vec3b>(y);
        const cv::Vec3b* high = highs.ptr<cv::Vec3b>(y);
        for (int x = 0; x < centred.cols; ++x) {
            if (beside[x]) {
                continue;
            }
            int best = -1;
            double bestScore = 0;
            int beyond[faceCount];
            for (int c = 0; c < 3; ++c) {
                beyond[2 * c] = inner[2 * c] - low[x][c];
                beyond[2 * c + 1] = high[x][c] - inner[2 * c + 1];
            }
            for (int f = 0; f < faceCount; ++f) {
                if (beyond[f] > 0 && beyond[f] / room[f] > bestScore) {
                    bestScore = beyond[f] / room[f];
                    best = f;
                }
            }
            if (best < 0) {
                ++unavoidable;  // its whole neighborhood lies within the marker's own values
            } else if (nearest[best] < 0 || beyond[best] < nearest[best]) {
                nearest[best] = beyond[best];
            }
        }
    }
    taught.unavoidable = unavoidable;

    // Each bound halfway between the region's extreme and the nearest pixel it keeps out,
    // rounded toward the region, so that pixel stays out.
    int bounds[faceCount];
    for (int f = 0; f < faceCount; ++f) {
        const int half = nearest[f] < 0 ? 255 : nearest[f] / 2;
        bounds[f] = f % 2 == 0 ? inner[f] - half : inner[f] + half;
    }
    bounds[SaturationMin] = std::max(bounds[SaturationMin], 0);
    bounds[ValueMin] = std::max(bounds[ValueMin], 0);
    bounds[SaturationMax] = std::min(bounds[SaturationMax], saturationTop);
    bounds[ValueMax] = std::min(bounds[ValueMax], valueTop);
    bounds[HueMin] = std::max(bounds[HueMin], ownHue - hueReach);
    bounds[HueMax] = std::min(bounds[HueMax], ownHue + hueReach);
    const auto backToScale = [hue](int h) { return (h - ownHue + hue + hueTurn) % hueTurn; };
    taught.range = {backToScale(bounds[HueMin]),
                    backToScale(bounds[HueMax]),
                    bounds[SaturationMin],
                    bounds[SaturationMax],
                    bounds[ValueMin],
                    bounds[ValueMax]};

    // What the color's mask holds with it, counted as the frame step counts.
    cv::Mat mask;
    extractMask(hsvFrame, taught.range, mask);
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    taught.blobs = static_cast<int>(outlines.size());
    return taught;
}

std::string describeTeaching(MarkerColor color, cv::Point point, const TaughtRange& taught) {
    std::string line = std::string("taught ") + markerColorName(color) + " from (" +
                       std::to_string(point.x) + "," + std::to_string(point.y) +
                       "): " + describeRange(taught.range) + " (its mask holds ";
    if (taught.blobs == 1) {
        return line + "1 blob)";
    }
    if (taught.blobs == 0) {
        return line +
               "no blob: the marker is too small or too thin to survive the mask's "
               "erosion)";
    }
    return line + std::to_string(taught.blobs) + " blobs: no range takes the marker in and keeps " +
           std::to_string(taught.blobs - 1) + " other" + (taught.blobs > 2 ? "s" : "") +
           " of its colors out)";
}

std::optional<TeachHistory::Teach> TeachHistory::undo() {
    if (teaches_.empty()) {
        return std::nullopt;
    }
    const Teach newest = teaches_.back();
    teaches_.pop_back();
    return newest;
}

std::string describeUndo(const TeachHistory::Teach& teach) {
    const std::string color = markerColorName(teach.color);
    return "undid the teach of " + color + " from (" + std::to_string(teach.point.x) + "," +
           std::to_string(teach.point.y) + "): " + color + " is back to " +
           describeRange(teach.before);
}
