#include "vision/range_narrowing.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "vision/detection.h"

namespace {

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
    return cv::countNonZero(mask & place(around)) == 0;
}

// `current` with the faces of `moved` set to `bounds`.
Box withFaces(const Box& current, const std::vector<int>& moved, const std::vector<int>& bounds) {
    Box box = current;
    for (size_t i = 0; i < moved.size(); ++i) {
        box.face[moved[i]] = bounds[i];
    }
    return box;
}

// What a narrowing must do: keep the place out of the color's mask, and the marker, as it shows
// now, in.
struct Narrowing {
    const cv::Mat& hsvFrame;
    const cv::Mat& place;
    int centre;
    std::vector<cv::Vec3b> placePixels, markerPixels;

    bool keepsOut(const Box& box) const {
        return shareInside(placePixels, box) <= 0.9 &&
               fallsOut(hsvFrame, plainRange(box, centre), place);
    }
    bool keepsMarker(const Box& box) const {
        return markerPixels.empty() || shareInside(markerPixels, box) >= 0.9;
    }
};

// The bound of face `f` farthest from `kept` (toward `loosest`) for which `holds` holds with
// the other faces of `box` as they are; `holds` holds at `kept`'s own.
template <typename Holds>
int loosestBound(Box box, int f, int kept, int loosest, Holds holds) {
    // Inclusive bounds: kept's own value keeps it in; each step out is one value more.
    int tight = kept, loose = loosest;
    while (tight != loose) {
        const int middle = tight + (loose - tight + (loose > tight ? 1 : -1)) / 2;
        box.face[f] = middle;
        if (holds(box)) {
            tight = middle;
        } else {
            loose = middle + (loose > tight ? -1 : 1);
        }
    }
    return tight;
}

// The narrowing of `current` on the faces of `moved` alone that keeps the place out while `kept`
// stays in: each face first as close to `kept` as it may go, then let out as far as it may while
// the place still falls out (`exact`: of the mask; otherwise, much faster, as far as its values
// show, for ranking the ways), then set halfway between the two, for room on both sides; its
// room (each face's gap, as the light moves that channel) in `room`. Nothing where those faces
// cannot keep the place out.
std::optional<Box> narrowOn(const Narrowing& narrowing, const Box& current, const Box& kept,
                            const std::vector<int>& moved, bool exact, double& room) {
    std::vector<int> tightest;
    for (int f : moved) {
        tightest.push_back(kept.face[f]);
    }
    Box box = withFaces(current, moved, tightest);
    if (!narrowing.keepsOut(box)) {
        return std::nullopt;
    }
    const double share = shareInside(narrowing.placePixels, box);
    const auto holds = [&](const Box& b) {
        return exact ? narrowing.keepsOut(b)
                     : shareInside(narrowing.placePixels, b) <= std::max(0.1, share);
    };
    room = 0;
    for (int f : moved) {
        const int loosest = loosestBound(box, f, kept.face[f], current.face[f], holds);
        box.face[f] = (loosest + kept.face[f]) / 2;
        room += std::abs(loosest - kept.face[f]) / removeRoom[f];
    }
    return box;
}

}  // namespace

cv::Mat blobAt(const cv::Mat& hsvFrame, const HsvRange& range, cv::Point point) {
    cv::Mat taken, mask;
    testRange(hsvFrame, range, taken);
    extractMask(hsvFrame, range, mask);
    cv::Mat labels;
    cv::connectedComponents(mask, labels, 8, CV_32S);
    int label = 0;
    for (int r = 0; r <= 3 && label == 0; ++r) {
        for (int dy = -r; dy <= r && label == 0; ++dy) {
            for (int dx = -r; dx <= r && label == 0; ++dx) {
                const cv::Point at = point + cv::Point(dx, dy);
                if (cv::Rect(0, 0, mask.cols, mask.rows).contains(at)) {
                    label = labels.at<int>(at);
                }
            }
        }
    }
    cv::Mat blob = cv::Mat::zeros(mask.size(), CV_8U);
    if (label > 0) {
        blob = (labels == label) & taken;
    }
    return blob;
}

Box boxOfValues(const cv::Mat& centred, const cv::Mat& mask) {
    return boxOf(valuesOf(centred, mask));
}

std::optional<HsvRange> narrowedAround(const cv::Mat& hsvFrame, const cv::Mat& centred,
                                       const HsvRange& current, int centre, const cv::Mat& place,
                                       const std::vector<Box>& taught,
                                       const cv::Mat& markerRegion) {
    const Narrowing narrowing{hsvFrame, place, centre, pixelsOf(centred, place),
                              pixelsOf(centred, markerRegion)};
    const Box now = turnedRange(current, centre);
    std::optional<Box> fallback;
    for (const double trim : removeCoreTrims) {
        Box kept = taught.empty() ? readCore(centred, markerRegion, trim) : taught.front();
        for (const Box& box : taught) {
            kept = unite(kept, box);
        }
        if (!markerRegion.empty()) {
            kept = unite(kept, readCore(centred, markerRegion, trim));
        }
        // The faces that may move: those where what stays in lies inside the range.
        std::vector<int> movable;
        for (int f = 0; f < faceCount; ++f) {
            if (f % 2 == 0 ? kept.face[f] > now.face[f] : kept.face[f] < now.face[f]) {
                movable.push_back(f);
            }
        }
        // Moving every face as far as it may is the tightest narrowing there is: where even that
        // lets the place in, no fewer faces keep it out.
        Box tightest = now;
        for (int f : movable) {
            tightest.face[f] = kept.face[f];
        }
        if (!narrowing.keepsOut(tightest)) {
            continue;
        }
        // The fewest faces that keep the place out, then the most room: a bound that gains
        // nothing is never moved. One that leaves out more of the marker as it shows now than
        // its edge is kept only where no other will do (its region may hold some of what it lies
        // on).
        for (size_t count = 1; count <= movable.size(); ++count) {
            std::optional<std::vector<int>> best;
            double bestRoom = -1;
            for (unsigned subset = 0; subset < (1u << movable.size()); ++subset) {
                if (static_cast<size_t>(__builtin_popcount(subset)) != count) {
                    continue;
                }
                std::vector<int> moved;
                for (size_t i = 0; i < movable.size(); ++i) {
                    if (subset & (1u << i)) {
                        moved.push_back(movable[i]);
                    }
                }
                double room = 0;
                const std::optional<Box> box = narrowOn(narrowing, now, kept, moved, false, room);
                if (box && !narrowing.keepsMarker(*box)) {
                    fallback = fallback ? fallback : box;
                } else if (box && room > bestRoom) {
                    best = moved;
                    bestRoom = room;
                }
            }
            double room = 0;
            const std::optional<Box> box =
                best ? narrowOn(narrowing, now, kept, *best, true, room) : std::nullopt;
            if (box) {
                return plainRange(*box, centre);
            }
        }
    }
    return fallback ? std::optional(plainRange(*fallback, centre)) : std::nullopt;
}
