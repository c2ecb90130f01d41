#include "vision/marker_region.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "vision/hue_frame.h"

namespace {

// How far around the point the marker's own color is looked for.
constexpr int seedReach = 7;

// Too little color to carry a hue: below this saturation or value a pixel's hue is noise.
constexpr int leastSaturation = 60;
constexpr int leastValue = 50;

// What a marker's region is not: smaller than this many pixels, larger than this share of the
// frame, or of a shape whose area fills less than this share of its convex hull.
constexpr int leastMarkerArea = 12;
constexpr double largestMarkerShare = 0.10;
constexpr double leastSolidity = 0.6;
// A region whose threads and specks (see smoothed) make more than this share of it has seeped
// into what lies beside the marker.
constexpr double mostFrayed = 0.15;
// The most floods one search tries: every region found on the field scenes takes fewer than 40,
// and a flood takes about 1 ms, so a gesture stays within its time wherever no marker is found.
constexpr int mostFloods = 40;

// How close to the sample a pixel of the region must be, and how gradually it may differ from
// the neighbor it is reached through. The first is the loosest, which most markers need: their
// shading and highlights.
struct Closeness {
    int hueReach = 12;
    double saturationShare = 0.7;  // of the sample's saturation, at least
    double valueShare = 0.5;       // of the sample's value, at least (shade)
    int saturationAbove = 255;     // over the sample's saturation, at most
    int valueAbove = 255;          // over the sample's value, at most
    int step = 0;                  // into neighborSteps
};
const cv::Scalar neighborSteps[] = {{8, 24, 24}, {6, 18, 18}, {4, 12, 12}, {3, 8, 8}};

bool stepDown(int& value, std::initializer_list<int> steps) {
    for (int candidate : steps) {
        if (candidate < value) {
            value = candidate;
            return true;
        }
    }
    return false;
}

bool stepUp(double& value, std::initializer_list<double> steps) {
    for (double candidate : steps) {
        if (candidate > value) {
            value = candidate;
            return true;
        }
    }
    return false;
}

// Each way of asking a step closer, in turn; false where that way is already at its closest.
bool tighten(Closeness& closeness, int way) {
    switch (way) {
        case 0:
            return stepDown(closeness.hueReach, {9, 6, 4, 3});
        case 1:
            return stepUp(closeness.saturationShare, {0.8, 0.87, 0.93});
        case 2:
            return stepUp(closeness.valueShare, {0.65, 0.78, 0.88});
        case 3:
            return stepDown(closeness.saturationAbove, {25, 12});
        case 4:
            return stepDown(closeness.valueAbove, {40, 20});
        default:
            return closeness.step < 3 ? (++closeness.step, true) : false;
    }
}
constexpr int tighteningWays = 6;

// The median of a small sample.
int median(std::vector<int> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// What a flood reached, and whether it is a marker's.
struct Flooded {
    cv::Mat mask;     // in the search area's part
    int area = 0;     // in the frame's pixels
    std::string why;  // empty: a marker's
};

// Where the region is looked for: a window around the point, a quarter of the frame's larger
// side each way, so the work stays small on large frames; a marker never reaches its border.
// Where the window is large it is searched shrunk, every `scale`-th pixel (no blend of colors
// that the frame does not hold), so a teach costs about the same at every frame size.
struct SearchArea {
    cv::Size frame;
    int hue = ownHue;              // the sample's hue on the turned scale
    cv::Rect window;               // in the frame
    int scale = 1;                 // frame pixels per pixel of `part`, each way
    cv::Mat part;                  // the window, shrunk
    cv::Point point;               // in `part`
    std::vector<cv::Point> seeds;  // in `part`
};
constexpr int largestSearchSide = 360;

SearchArea searchAreaAround(const cv::Mat& centred, int centre, const MarkerSample& sample,
                            cv::Point point) {
    SearchArea area;
    area.frame = centred.size();
    area.hue = turnedHue(sample.hue, centre);
    const int reach = std::max(area.frame.width, area.frame.height) / 4 + 8;
    area.window = cv::Rect(point.x - reach, point.y - reach, 2 * reach + 1, 2 * reach + 1) &
                  cv::Rect(cv::Point(0, 0), area.frame);
    area.scale = (std::max(area.window.width, area.window.height) + largestSearchSide - 1) /
                 largestSearchSide;
    const auto inPart = [&area](cv::Point p) { return (p - area.window.tl()) / area.scale; };
    if (area.scale == 1) {
        area.part = centred(area.window);
    } else {
        cv::resize(centred(area.window), area.part,
                   cv::Size(area.window.width / area.scale, area.window.height / area.scale), 0, 0,
                   cv::INTER_NEAREST);
    }
    area.point = inPart(point);
    for (const cv::Point& seed : sample.seeds) {
        const cv::Point at = inPart(seed);
        if (cv::Rect(0, 0, area.part.cols, area.part.rows).contains(at)) {
            area.seeds.push_back(at);
        }
    }
    return area;
}

// Whether `region` (in the search area's part, `area` pixels of it) is a marker's; why not
// otherwise.
std::string whyNotAMarker(const cv::Mat& region, int area, const SearchArea& search) {
    if (area < leastMarkerArea) {
        return "too small to be a marker (" + std::to_string(area) + " px)";
    }
    const double share = double(area) * search.scale * search.scale / search.frame.area();
    const cv::Rect box = cv::boundingRect(region);
    const cv::Rect& window = search.window;
    const bool atLeft = box.x == 0, atTop = box.y == 0;
    const bool atRight = box.br().x == region.cols, atBottom = box.br().y == region.rows;
    const bool atFrameEdge = (atLeft && window.x == 0) || (atTop && window.y == 0) ||
                             (atRight && window.br().x == search.frame.width) ||
                             (atBottom && window.br().y == search.frame.height);
    if (atFrameEdge) {
        return "runs out to the frame's edge";
    }
    if (atLeft || atTop || atRight || atBottom || share > largestMarkerShare) {
        return "runs on into a large area of that color (" +
               std::to_string(std::max(1L, std::lround(share * 100))) + " % of the frame or more)";
    }
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(region.clone(), outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    const auto largest = std::max_element(outlines.begin(), outlines.end(), [](auto& a, auto& b) {
        return cv::contourArea(a) < cv::contourArea(b);
    });
    std::vector<cv::Point> hull;
    cv::convexHull(*largest, hull);
    const double hullArea = cv::contourArea(hull);
    if (hullArea > 0 && cv::contourArea(*largest) / hullArea < leastSolidity) {
        return "is of a shape no marker has";
    }
    return "";
}

// The region without the threads and specks a flood leaves where it seeps through noise into
// what lies beside the marker: opened with a small disc, then the part around `start` (or its
// largest, where the opening took `start` away).
cv::Mat smoothed(const cv::Mat& region, cv::Point start) {
    const int side = cv::countNonZero(region) < 200 ? 3 : 5;
    cv::Mat opened, labels, stats, centroids;
    cv::morphologyEx(region, opened, cv::MORPH_OPEN,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(side, side)));
    const int count = cv::connectedComponentsWithStats(opened, labels, stats, centroids, 8);
    int kept = labels.at<int>(start);
    for (int label = 1; labels.at<int>(start) == 0 && label < count; ++label) {
        if (kept == 0 ||
            stats.at<int>(label, cv::CC_STAT_AREA) > stats.at<int>(kept, cv::CC_STAT_AREA)) {
            kept = label;
        }
    }
    return kept == 0 ? opened : cv::Mat(labels == kept);
}

// The pixel of the marker's color nearest to the point, where the flood starts; (-1,-1) where
// none is `near`.
cv::Point floodStart(const SearchArea& search, const cv::Mat& near) {
    cv::Point start(-1, -1);
    for (const cv::Point& seed : search.seeds) {
        if (near.at<uchar>(seed) &&
            (start.x < 0 || cv::norm(seed - search.point) < cv::norm(start - search.point))) {
            start = seed;
        }
    }
    return start;
}

// The region in the search area under `closeness`.
Flooded flood(const SearchArea& search, const MarkerSample& sample, const Closeness& closeness) {
    cv::Mat near;
    cv::inRange(search.part,
                cv::Scalar(search.hue - closeness.hueReach,
                           std::ceil(closeness.saturationShare * sample.saturation),
                           std::ceil(closeness.valueShare * sample.value)),
                cv::Scalar(search.hue + closeness.hueReach,
                           std::min(255, sample.saturation + closeness.saturationAbove),
                           std::min(255, sample.value + closeness.valueAbove)),
                near);
    Flooded flooded;
    const cv::Point start = floodStart(search, near);
    if (start.x < 0) {
        flooded.why = "has no pixel of the sampled color";
        return flooded;
    }
    cv::Mat fill(near.rows + 2, near.cols + 2, CV_8U, cv::Scalar(1));
    const cv::Rect inner(1, 1, near.cols, near.rows);
    fill(inner).setTo(0, near);
    const cv::Scalar step = neighborSteps[closeness.step];
    cv::Rect reach;
    cv::floodFill(search.part, fill, start, cv::Scalar(), &reach, step, step,
                  8 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    // Only where the flood reached, and a little around it for the opening, is worked on.
    const cv::Rect around = cv::Rect(reach.x - 3, reach.y - 3, reach.width + 6, reach.height + 6) &
                            cv::Rect(0, 0, near.cols, near.rows);
    flooded.mask = cv::Mat::zeros(near.size(), CV_8U);
    cv::Mat reached;
    cv::compare(fill(around + cv::Point(1, 1)), 255, reached, cv::CMP_EQ);
    const int reachedPixels = cv::countNonZero(reached);
    const double largest = largestMarkerShare * search.frame.area() / (search.scale * search.scale);
    if (reachedPixels > largest / (1 - mostFrayed)) {
        // Too large to be a marker's, or else frayed, whatever smoothing would take off.
        reached.copyTo(flooded.mask(around));
        flooded.area = reachedPixels * search.scale * search.scale;
        flooded.why = whyNotAMarker(flooded.mask, reachedPixels, search);
        return flooded;
    }
    smoothed(reached, start - around.tl()).copyTo(flooded.mask(around));
    const int kept = cv::countNonZero(flooded.mask(around));
    flooded.area = kept * search.scale * search.scale;
    flooded.why = whyNotAMarker(flooded.mask, kept, search);
    if (flooded.why.empty() && kept < (1 - mostFrayed) * reachedPixels) {
        flooded.why = "frays into what lies around it";
    }
    return flooded;
}

// Whether flood `a` is a better step than `b`: a marker's region with more of the marker, or,
// while neither is a marker's, the one that cut the region down more (without losing it).
bool betterStep(const Flooded& a, const Flooded& b) {
    if (a.why.empty() != b.why.empty()) {
        return a.why.empty();
    }
    if (a.why.empty()) {
        return a.area > b.area;
    }
    const bool aKept = a.area >= leastMarkerArea, bKept = b.area >= leastMarkerArea;
    if (aKept != bKept) {
        return aKept;
    }
    return a.area < b.area;
}

// One step closer, the best way (see betterStep), then on that way for as long as it keeps
// cutting the region down; false where no way is left. Each flood tried counts against
// `floods`.
bool tightenOnce(const SearchArea& search, const MarkerSample& sample, Closeness& closeness,
                 Flooded& flooded, int& floods) {
    int bestWay = -1;
    Closeness best = closeness;
    Flooded bestFlood;
    for (int way = 0; way < tighteningWays; ++way) {
        Closeness candidate = closeness;
        if (!tighten(candidate, way)) {
            continue;
        }
        Flooded tried = flood(search, sample, candidate);
        ++floods;
        if (bestWay < 0 || betterStep(tried, bestFlood)) {
            bestWay = way;
            best = candidate;
            bestFlood = std::move(tried);
        }
    }
    if (bestWay < 0) {
        return false;
    }
    for (Closeness candidate = best; !bestFlood.why.empty() && tighten(candidate, bestWay);) {
        Flooded tried = flood(search, sample, candidate);
        ++floods;
        if (!betterStep(tried, bestFlood)) {
            break;
        }
        best = candidate;
        bestFlood = std::move(tried);
    }
    closeness = best;
    flooded = std::move(bestFlood);
    return true;
}

}  // namespace

MarkerSample sampleMarkerColor(const cv::Mat& hsvFrame, cv::Point point) {
    const cv::Rect around =
        cv::Rect(point.x - seedReach, point.y - seedReach, 2 * seedReach + 1, 2 * seedReach + 1) &
        cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows);
    const int centreHue = hsvFrame.at<cv::Vec3b>(point)[0];
    const auto hueOffset = [centreHue](int h) {
        return (h - centreHue + hueTurn + hueTurn / 2) % hueTurn - hueTurn / 2;
    };
    constexpr int sampleHueReach = 12;
    // The saturation that three quarters of the point's hue lie below.
    std::vector<int> saturations;
    for (int y = around.y; y < around.br().y; ++y) {
        for (int x = around.x; x < around.br().x; ++x) {
            const cv::Vec3b p = hsvFrame.at<cv::Vec3b>(y, x);
            if (std::abs(hueOffset(p[0])) <= sampleHueReach) {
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
            if (std::abs(hueOffset(p[0])) <= sampleHueReach && p[1] >= saturated) {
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
    std::vector<int> pointSaturations, pointValues;
    const cv::Rect point5 = cv::Rect(point.x - 2, point.y - 2, 5, 5) & around;
    for (int y = point5.y; y < point5.br().y; ++y) {
        for (int x = point5.x; x < point5.br().x; ++x) {
            pointSaturations.push_back(hsvFrame.at<cv::Vec3b>(y, x)[1]);
            pointValues.push_back(hsvFrame.at<cv::Vec3b>(y, x)[2]);
        }
    }
    sample.pointSaturation = median(pointSaturations);
    sample.pointValue = median(pointValues);
    return sample;
}

std::string whyNoColor(const MarkerSample& sample) {
    const int value = std::min(sample.pointValue, sample.value);
    const int saturation = std::min(sample.pointSaturation, sample.saturation);
    if (value < leastValue) {
        return "black, too dark to carry a hue (value " + std::to_string(value) + ")";
    }
    if (saturation < leastSaturation) {
        return std::string(sample.pointValue > 200 ? "white" : "gray") +
               ", too little color to carry a hue (saturation " + std::to_string(saturation) + ")";
    }
    return "";
}

MarkerRegion findMarkerRegion(const cv::Mat& centred, int centre, const MarkerSample& sample,
                              cv::Point point) {
    const SearchArea search = searchAreaAround(centred, centre, sample, point);
    Closeness closeness;
    Flooded flooded = flood(search, sample, closeness);
    // What the loosest region ran into tells the operator most where none is a marker's.
    const std::string firstWhy = flooded.why;
    // Tightened until the region is a marker's, for as long as any way can be within the floods
    // a gesture may take.
    int floods = 1;
    while (!flooded.why.empty() && floods < mostFloods &&
           tightenOnce(search, sample, closeness, flooded, floods)) {
    }
    MarkerRegion region;
    if (!flooded.why.empty()) {
        region.why = firstWhy;
        return region;
    }
    region.mask = cv::Mat::zeros(centred.size(), CV_8U);
    cv::Mat inWindow = region.mask(search.window);
    if (search.scale == 1) {
        flooded.mask.copyTo(inWindow);
    } else {
        cv::Mat grown;
        cv::resize(flooded.mask, grown,
                   cv::Size(flooded.mask.cols * search.scale, flooded.mask.rows * search.scale), 0,
                   0, cv::INTER_NEAREST);
        grown.copyTo(inWindow(cv::Rect(0, 0, grown.cols, grown.rows)));
    }
    region.area = cv::countNonZero(region.mask);
    return region;
}
