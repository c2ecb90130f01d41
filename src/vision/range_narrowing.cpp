#include "vision/range_narrowing.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "vision/detection.h"

namespace {

// The shares of the clicked place a remove tries to keep out, the most first: the rest, if any,
// is left to the mask's erosion, or to another click.
constexpr double placeShares[] = {0.995, 0.98, 0.95, 0.9, 0.8, 0.6, 0.4, 0.25};

// The trims a remove reads the marker's core with, the least first (see narrowedAround).
constexpr double removeCoreTrims[] = {coreTrim, 0.05, 0.1, 0.2, 0.3};

// How far beyond what is kept in a remove's bound must move to be worth the room it takes:
// hue hardly moves with the light, saturation a little, value with the light itself.
constexpr double removeRoom[faceCount] = {6, 6, 30, 30, 40, 40};

// The values of the pixels of `mask` in `centred`, per channel, sorted.
std::array<std::vector<int>, 3> valuesOf(const cv::Mat& centred, const cv::Mat& mask) {
    std::array<std::vector<int>, 3> values;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* in = mask.ptr<uchar>(y);
        const cv::Vec3b* pixel = centred.ptr<cv::Vec3b>(y);
        for (int x = 0; x < mask.cols; ++x) {
            if (in[x]) {
                for (int c = 0; c < 3; ++c) {
                    values[c].push_back(pixel[x][c]);
                }
            }
        }
    }
    for (std::vector<int>& channel : values) {
        std::sort(channel.begin(), channel.end());
    }
    return values;
}

int quantile(const std::vector<int>& sorted, double share) {
    const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(share * sorted.size()));
    return sorted[at];
}

// The box of a sample of values: their extremes trimmed by 1 % either way.
Box boxOf(const std::array<std::vector<int>, 3>& values) {
    Box box{};
    for (int c = 0; c < 3; ++c) {
        box.face[2 * c] = quantile(values[c], 0.01);
        box.face[2 * c + 1] = quantile(values[c], 0.99);
    }
    return box;
}

// The face, and its new bound, that keeps out the most of `place` (its values) while `keep`
// stays in, with the most room; the face is -1 where none can.
std::pair<int, int> faceToKeepOut(const std::array<std::vector<int>, 3>& place, const Box& keep) {
    for (double share : placeShares) {
        int bestFace = -1, bestBound = 0;
        double bestRoom = 0;
        for (int f = 0; f < faceCount; ++f) {
            const std::vector<int>& values = place[f / 2];
            const bool minimum = f % 2 == 0;
            // The value beyond which `share` of the place lies, and the gap to what stays in.
            const int edge = quantile(values, minimum ? share : 1 - share);
            const int gap = minimum ? keep.face[f] - edge : edge - keep.face[f];
            if (gap < 2) {
                continue;
            }
            const double room = gap / removeRoom[f];
            if (room > bestRoom) {
                bestRoom = room;
                bestFace = f;
                bestBound = minimum ? edge + 1 + (gap - 1) / 2 : keep.face[f] + (gap - 1) / 2;
            }
        }
        if (bestFace >= 0) {
            return {bestFace, bestBound};
        }
    }
    return {-1, 0};
}

// Up to `most` pixels of `region` in `centred`, evenly spread over it.
std::vector<cv::Vec3b> pixelsOf(const cv::Mat& centred, const cv::Mat& region, int most = 20000) {
    const int count = cv::countNonZero(region);
    const int stride = std::max(1, count / most);
    std::vector<cv::Vec3b> pixels;
    int seen = 0;
    for (int y = 0; y < region.rows; ++y) {
        const uchar* in = region.ptr<uchar>(y);
        const cv::Vec3b* pixel = centred.ptr<cv::Vec3b>(y);
        for (int x = 0; x < region.cols; ++x) {
            if (in[x] && seen++ % stride == 0) {
                pixels.push_back(pixel[x]);
            }
        }
    }
    return pixels;
}

// The share of `pixels` inside `box`.
double shareInside(const std::vector<cv::Vec3b>& pixels, const Box& box) {
    if (pixels.empty()) {
        return 0;
    }
    const auto inside = [&](const cv::Vec3b& pixel) {
        for (int c = 0; c < 3; ++c) {
            if (pixel[c] < box.face[2 * c] || pixel[c] > box.face[2 * c + 1]) {
                return false;
            }
        }
        return true;
    };
    return static_cast<double>(std::count_if(pixels.begin(), pixels.end(), inside)) /
           static_cast<double>(pixels.size());
}

// Whether the color's mask that `range` cuts holds at most a tenth of `place`: the mask is cut
// around the place alone, grown by the reach of its erosion and dilation.
bool fallsOut(const cv::Mat& hsvFrame, const HsvRange& range, const cv::Mat& place) {
    const cv::Rect around = (cv::boundingRect(place) + cv::Size(24, 24) - cv::Point(12, 12)) &
                            cv::Rect(0, 0, place.cols, place.rows);
    cv::Mat mask;
    extractMask(hsvFrame(around), range, mask);
    return cv::countNonZero(mask & place(around)) <= cv::countNonZero(place) / 10;
}

// The ways a remove may narrow `current` around `kept`, the one with the most room first: the
// face that keeps out the most of the place with the most room (faceToKeepOut), each face
// moved as close to `kept` as it may, then all of them at once.
std::vector<Box> narrowings(const Box& current, const Box& kept,
                            const std::array<std::vector<int>, 3>& placeValues) {
    std::vector<Box> ways;
    if (const auto [face, bound] = faceToKeepOut(placeValues, kept); face >= 0) {
        ways.push_back(current);
        ways.back().face[face] = bound;
    }
    Box all = current;
    for (int f = 0; f < faceCount; ++f) {
        const bool minimum = f % 2 == 0;
        if (minimum ? kept.face[f] > current.face[f] : kept.face[f] < current.face[f]) {
            ways.push_back(current);
            ways.back().face[f] = all.face[f] = kept.face[f];
        }
    }
    ways.push_back(all);
    return ways;
}

}  // namespace

cv::Mat placeAt(const cv::Mat& centred, const cv::Mat& taken, cv::Point point) {
    cv::Point start(-1, -1);
    for (int r = 0; r <= 3 && start.x < 0; ++r) {
        for (int dy = -r; dy <= r && start.x < 0; ++dy) {
            for (int dx = -r; dx <= r && start.x < 0; ++dx) {
                const cv::Point at = point + cv::Point(dx, dy);
                if (cv::Rect(0, 0, taken.cols, taken.rows).contains(at) && taken.at<uchar>(at)) {
                    start = at;
                }
            }
        }
    }
    cv::Mat place = cv::Mat::zeros(taken.size(), CV_8U);
    if (start.x < 0) {
        return place;
    }
    cv::Mat fill(taken.rows + 2, taken.cols + 2, CV_8U, cv::Scalar(1));
    const cv::Rect inner(1, 1, taken.cols, taken.rows);
    fill(inner).setTo(0, taken);
    const cv::Scalar step(8, 24, 24);
    cv::floodFill(centred, fill, start, cv::Scalar(), nullptr, step, step,
                  8 | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    cv::compare(fill(inner), 255, place, cv::CMP_EQ);
    return place;
}

Box boxOfValues(const cv::Mat& centred, const cv::Mat& mask) {
    return boxOf(valuesOf(centred, mask));
}

std::optional<HsvRange> narrowedAround(const cv::Mat& hsvFrame, const cv::Mat& centred,
                                       const HsvRange& current, int centre, const cv::Mat& place,
                                       const std::vector<Box>& taught,
                                       const cv::Mat& markerRegion) {
    const std::array<std::vector<int>, 3> placeValues = valuesOf(centred, place);
    const std::vector<cv::Vec3b> placePixels = pixelsOf(centred, place);
    const bool marker = !markerRegion.empty();
    const std::vector<cv::Vec3b> markerPixels = pixelsOf(centred, markerRegion);
    const Box now = turnedRange(current, centre);
    std::optional<HsvRange> first;
    for (const double trim : removeCoreTrims) {
        Box kept = taught.empty() ? readCore(centred, markerRegion, trim) : taught.front();
        for (const Box& box : taught) {
            kept = unite(kept, box);
        }
        if (marker) {
            kept = unite(kept, readCore(centred, markerRegion, trim));
        }
        for (const Box& way : narrowings(now, kept, placeValues)) {
            const HsvRange range = plainRange(way, centre);
            if (!marker) {
                return range;  // nothing to check against: the most room
            }
            // Most of the place out by its values, and the rest gone in the mask's erosion.
            if (shareInside(placePixels, way) > 0.5 || !fallsOut(hsvFrame, range, place)) {
                continue;
            }
            if (shareInside(markerPixels, way) >= 0.9) {
                return range;
            }
            first = first.value_or(range);
        }
    }
    return first;
}
