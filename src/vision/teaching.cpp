#include "vision/teaching.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "vision/detection.h"

namespace {

constexpr int hueTurn = hueTop + 1;  // 180: hues go around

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

// The pixel of `sample`'s seeds that lies in `near` nearest to `point`, or (-1, -1).
cv::Point nearestSeed(const MarkerSample& sample, const cv::Mat& near, cv::Point point) {
    cv::Point start(-1, -1);
    for (const cv::Point& seed : sample.seeds) {
        if (near.at<uchar>(seed) &&
            (start.x < 0 || cv::norm(seed - point) < cv::norm(start - point))) {
            start = seed;
        }
    }
    return start;
}

// How far beyond the core a pixel must lie on each face to stay clear of it.
std::array<double, faceCount> roomPerFace(const CoreValues& core) {
    const double valueRoom = std::max(1.0, valueRoomShare * core.inner[ValueMin]);
    return {hueRoom, hueRoom, saturationRoom, saturationRoom, valueRoom, valueRoom};
}

}  // namespace

MarkerColor nearestMarkerColor(int hue) {
    const std::pair<MarkerColor, int> centres[] = {{Red, 0}, {Green, 60}, {Blue, 120}};
    const auto nearest = std::min_element(
        std::begin(centres), std::end(centres), [hue](const auto& a, const auto& b) {
            return hueDistance(hue, a.second) < hueDistance(hue, b.second);
        });
    return nearest->first;
}

MarkerSample sampleMarkerColor(const cv::Mat& hsvFrame, cv::Point point) {
    const cv::Rect around =
        cv::Rect(point.x - seedReach, point.y - seedReach, 2 * seedReach + 1, 2 * seedReach + 1) &
        cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows);
    const int centreHue = hsvFrame.at<cv::Vec3b>(point)[0];
    const auto hueOffset = [centreHue](int h) {
        return (h - centreHue + hueTurn + hueTurn / 2) % hueTurn - hueTurn / 2;
    };
    // The saturation that three quarters of the point's hue lie below.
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
    MarkerSample sample;
    std::vector<int> hueOffsets, chosen, values;
    for (int y = around.y; y < around.br().y; ++y) {
        for (int x = around.x; x < around.br().x; ++x) {
            const cv::Vec3b p = hsvFrame.at<cv::Vec3b>(y, x);
            if (std::abs(hueOffset(p[0])) <= regionHueReach && p[1] >= saturated) {
                hueOffsets.push_back(hueOffset(p[0]));
                chosen.push_back(p[1]);
                values.push_back(p[2]);
                sample.seeds.push_back({x, y});
            }
        }
    }
    sample.hue = (centreHue + median(hueOffsets) + hueTurn) % hueTurn;
    sample.saturation = median(chosen);
    sample.value = median(values);
    return sample;
}

cv::Mat centreOnHue(const cv::Mat& hsvFrame, int hue) {
    cv::Mat lookUp(1, 256, CV_8U);
    for (int h = 0; h < 256; ++h) {
        lookUp.at<uchar>(h) = static_cast<uchar>((h - hue + ownHue + 2 * hueTurn) % hueTurn);
    }
    std::vector<cv::Mat> channels;
    cv::split(hsvFrame, channels);
    cv::LUT(channels[0], lookUp, channels[0]);
    cv::Mat centred;
    cv::merge(channels, centred);
    return centred;
}

cv::Mat findMarkerRegion(const cv::Mat& centred, const MarkerSample& sample, cv::Point point) {
    cv::Mat near;
    cv::inRange(
        centred,
        cv::Scalar(ownHue - regionHueReach, std::ceil(regionSaturationShare * sample.saturation),
                   std::ceil(regionValueShare * sample.value)),
        cv::Scalar(ownHue + regionHueReach, 255, 255), near);
    const cv::Rect frame(0, 0, centred.cols, centred.rows);
    cv::Mat region;
    const cv::Point start = nearestSeed(sample, near, point);
    if (start.x < 0) {
        region = cv::Mat::zeros(centred.size(), CV_8U);
        region(cv::Rect(point.x - 2, point.y - 2, 5, 5) & frame).setTo(255);
        return region;
    }
    // Flooded in small steps, through the pixels near the sample's color only.
    cv::Mat fill(centred.rows + 2, centred.cols + 2, CV_8U, cv::Scalar(1));
    fill(frame + cv::Point(1, 1)).setTo(0, near);
    cv::floodFill(centred, fill, start, cv::Scalar(), nullptr, neighborStep, neighborStep,
                  8 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    cv::compare(fill(frame + cv::Point(1, 1)), 255, region, cv::CMP_EQ);
    return region;
}

CoreValues readCore(const cv::Mat& centred, const cv::Mat& region) {
    // The mask's erosion takes the edge anyway. The extreme 2 % may leave a hole, which keeps
    // the blob whole.
    cv::Mat core;
    cv::erode(region, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    if (cv::countNonZero(core) < minCorePixels) {
        core = region;
    }
    std::array<std::array<int, 256>, 3> histograms{};
    int total = 0;
    for (int y = 0; y < core.rows; ++y) {
        const uchar* inCore = core.ptr<uchar>(y);
        const cv::Vec3b* pixel = centred.ptr<cv::Vec3b>(y);
        for (int x = 0; x < core.cols; ++x) {
            if (inCore[x]) {
                ++total;
                for (int c = 0; c < 3; ++c) {
                    ++histograms[c][pixel[x][c]];
                }
            }
        }
    }
    CoreValues values{};
    for (int c = 0; c < 3; ++c) {
        values.inner[2 * c] = percentile(histograms[c], total, coreTrim);
        values.inner[2 * c + 1] = percentile(histograms[c], total, 1 - coreTrim);
    }
    return values;
}

KeptOut findWhatToKeepOut(const cv::Mat& centred, const cv::Mat& region, const CoreValues& core) {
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

    const std::array<double, faceCount> room = roomPerFace(core);
    const int* inner = core.inner;
    KeptOut keptOut{{inner[HueMin] - (ownHue - hueReach), (ownHue + hueReach) - inner[HueMax],
                     inner[SaturationMin], -1, inner[ValueMin], -1}};
    for (int y = 0; y < centred.rows; ++y) {
        const uchar* beside = besideMarker.ptr<uchar>(y);
        const cv::Vec3b* low = lows.ptr<cv::Vec3b>(y);
        const cv::Vec3b* high = highs.ptr<cv::Vec3b>(y);
        for (int x = 0; x < centred.cols; ++x) {
            if (beside[x]) {
                continue;
            }
            int beyond[faceCount];
            for (int c = 0; c < 3; ++c) {
                beyond[2 * c] = inner[2 * c] - low[x][c];
                beyond[2 * c + 1] = high[x][c] - inner[2 * c + 1];
            }
            int best = -1;
            double bestScore = 0;
            for (int f = 0; f < faceCount; ++f) {
                if (beyond[f] > 0 && beyond[f] / room[f] > bestScore) {
                    bestScore = beyond[f] / room[f];
                    best = f;
                }
            }
            if (best < 0) {
                ++keptOut.unavoidable;  // its whole neighborhood lies within the core's values
            } else if (keptOut.nearest[best] < 0 || beyond[best] < keptOut.nearest[best]) {
                keptOut.nearest[best] = beyond[best];
            }
        }
    }
    return keptOut;
}

HsvRange placeBounds(const CoreValues& core, const KeptOut& keptOut, int hue) {
    int bounds[faceCount];
    for (int f = 0; f < faceCount; ++f) {
        const int half = keptOut.nearest[f] < 0 ? 255 : keptOut.nearest[f] / 2;
        bounds[f] = f % 2 == 0 ? core.inner[f] - half : core.inner[f] + half;
    }
    bounds[SaturationMin] = std::max(bounds[SaturationMin], 0);
    bounds[ValueMin] = std::max(bounds[ValueMin], 0);
    bounds[SaturationMax] = std::min(bounds[SaturationMax], saturationTop);
    bounds[ValueMax] = std::min(bounds[ValueMax], valueTop);
    bounds[HueMin] = std::max(bounds[HueMin], ownHue - hueReach);
    bounds[HueMax] = std::min(bounds[HueMax], ownHue + hueReach);
    const auto backToScale = [hue](int h) { return (h - ownHue + hue + hueTurn) % hueTurn; };
    return {backToScale(bounds[HueMin]),
            backToScale(bounds[HueMax]),
            bounds[SaturationMin],
            bounds[SaturationMax],
            bounds[ValueMin],
            bounds[ValueMax]};
}

int countMaskBlobs(const cv::Mat& hsvFrame, const HsvRange& range) {
    cv::Mat mask;
    extractMask(hsvFrame, range, mask);
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    return static_cast<int>(outlines.size());
}

TaughtRange teachRange(const cv::Mat& hsvFrame, cv::Point point) {
    TaughtRange taught;
    if (hsvFrame.empty() || !cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows).contains(point)) {
        return taught;
    }
    taught.found = true;
    const MarkerSample sample = sampleMarkerColor(hsvFrame, point);
    taught.hue = sample.hue;
    const cv::Mat centred = centreOnHue(hsvFrame, sample.hue);
    const cv::Mat region = findMarkerRegion(centred, sample, point);
    taught.markerPixels = cv::countNonZero(region);
    const CoreValues core = readCore(centred, region);
    const KeptOut keptOut = findWhatToKeepOut(centred, region, core);
    taught.unavoidable = keptOut.unavoidable;
    taught.range = placeBounds(core, keptOut, sample.hue);
    taught.blobs = countMaskBlobs(hsvFrame, taught.range);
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
