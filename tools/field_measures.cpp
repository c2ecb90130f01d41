/*
 * Measures how well a color range isolates a field marker and plays out an operator's clicks on
 * it. aloneWith cuts a mask and judges it with holdsMarkerAlone. someBoxIsolates builds boxes from
 * the trimmed values of each marker's inside and tries each with aloneWith. colorlessPoint and
 * otherBlobPoint pick where a click lands; removeOthers and removeInAnotherFrame pass those points
 * to removeFromRange, and teachThenAdd runs teachRange and then addToRange over frames that wrap
 * past the last. Every gesture goes through timed, which raises an optional slowest time the
 * caller starts off.
 */
#include "field_measures.h"

#include <algorithm>
#include <array>
#include <chrono>

#include <opencv2/imgproc.hpp>

#include "vision/detection.h"
#include "vision/hue_frame.h"
#include "vision/range_bounds.h"
#include "vision/teaching.h"

bool aloneWith(const cv::Mat& hsvFrame, const HsvRange& range, const FieldMarker& marker) {
    cv::Mat mask;
    extractMask(hsvFrame, range, mask);
    return holdsMarkerAlone(mask, marker);
}

namespace {

// The values of the marker's inside (its blended edge left out) on the hue scale turned around
// `hue`, per channel, sorted.
std::array<std::vector<int>, 3> insideValues(const cv::Mat& hsvFrame, const FieldMarker& marker,
                                             int hue) {
    cv::Mat inside;
    // A 5x5 rectangle erodes two pixels off every side of what shows, so the blend with the
    // background does not widen the values.
    cv::erode(marker.visible, inside, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    // Values are read from the frame centreOnHue returns, not from hsvFrame itself, so every
    // channel is on the scale turned around `hue`.
    const cv::Mat centred = centreOnHue(hsvFrame, hue);
    std::array<std::vector<int>, 3> values;
    for (int y = 0; y < inside.rows; ++y) {
        for (int x = 0; x < inside.cols; ++x) {
            if (inside.at<uchar>(y, x)) {
                for (int c = 0; c < 3; ++c) {
                    values[c].push_back(centred.at<cv::Vec3b>(y, x)[c]);
                }
            }
        }
    }
    for (std::vector<int>& channel : values) {
        std::sort(channel.begin(), channel.end());
    }
    return values;
}

// The box of `values`, trimmed by `trim` either way.
Box trimmedBox(const std::array<std::vector<int>, 3>& values, double trim) {
    Box box{};
    for (int c = 0; c < 3; ++c) {
        // `last` is the highest index. With 101 values and trim 0.05, the indices are 5 and 95:
        // the low face and the high face each skip the five most extreme values.
        const size_t last = values[c].size() - 1;
        box.face[2 * c] = values[c][static_cast<size_t>(trim * last)];
        box.face[2 * c + 1] = values[c][static_cast<size_t>((1 - trim) * last)];
    }
    return box;
}

}  // namespace

bool someBoxIsolates(const std::vector<cv::Mat>& hsvFrames, const std::vector<FieldMarker>& markers,
                     const std::vector<HsvRange>& kept) {
    // The first marker's hue turns the values of every frame, so all boxes share one scale.
    // hsvFrames and markers pair by index, and markers must not be empty.
    const int hue = (markers.front().hue + 180) % 180;
    std::vector<std::array<std::vector<int>, 3>> values;
    for (size_t i = 0; i < hsvFrames.size(); ++i) {
        values.push_back(insideValues(hsvFrames[i], markers[i], hue));
    }
    // Shares run from the loosest to the tightest. The first box that isolates the marker in every
    // frame decides; if none of the six does, the answer is false.
    for (double trim : {0.02, 0.05, 0.1, 0.15, 0.2, 0.25}) {
        Box box = trimmedBox(values.front(), trim);
        for (const auto& frameValues : values) {
            box = unite(box, trimmedBox(frameValues, trim));
        }
        for (const HsvRange& keep : kept) {
            // Kept ranges are turned onto the same scale before they are joined, and plainRange
            // turns the box back into a range.
            box = unite(box, turnedRange(keep, hue));
        }
        const HsvRange range = plainRange(box, hue);
        bool everywhere = true;
        // The loop stops at the first frame where the marker is not alone.
        for (size_t i = 0; i < hsvFrames.size() && everywhere; ++i) {
            everywhere = aloneWith(hsvFrames[i], range, markers[i]);
        }
        if (everywhere) {
            return true;
        }
    }
    return false;
}

cv::Point colorlessPoint(const cv::Mat& hsvFrame, int seed) {
    // The same seed always gives the same stream, and so the same point.
    cv::RNG rng(static_cast<uint64>(seed) * 31 + 7);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        // The 8-pixel margin keeps the 5x5 window below inside the frame.
        const cv::Point at(rng.uniform(8, hsvFrame.cols - 8), rng.uniform(8, hsvFrame.rows - 8));
        // Gray around the point, as an area an operator clicks on, not one pixel of the blend
        // between two colors.
        std::vector<int> saturations, values;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const cv::Vec3b pixel = hsvFrame.at<cv::Vec3b>(at + cv::Point(dx, dy));
                saturations.push_back(pixel[1]);
                values.push_back(pixel[2]);
            }
        }
        // Of the 25 pixels, index 12 after nth_element is the median. So one stray pixel cannot
        // make a colored spot count as gray, nor a gray one as colored.
        std::nth_element(saturations.begin(), saturations.begin() + 12, saturations.end());
        std::nth_element(values.begin(), values.begin() + 12, values.end());
        if (saturations[12] < 35 || values[12] < 35) {
            return at;
        }
    }
    // After 100000 draws without a gray spot, there is taken to be none.
    return {-1, -1};
}

cv::Point otherBlobPoint(const cv::Mat& hsvFrame, const HsvRange& range,
                         const FieldMarker& marker) {
    cv::Mat mask, labels, stats, centroids;
    extractMask(hsvFrame, range, mask);
    // Label 0 is the background, so the search starts at 1.
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    int biggest = 0;
    for (int label = 1; label < count; ++label) {
        // A blob that touches any visible pixel of the marker counts as the marker, however far it
        // reaches beyond it.
        const bool onMarker = cv::countNonZero((labels == label) & marker.visible) > 0;
        // A tie keeps the lower label, because the comparison is strict.
        if (!onMarker && (biggest == 0 || stats.at<int>(label, cv::CC_STAT_AREA) >
                                              stats.at<int>(biggest, cv::CC_STAT_AREA))) {
            biggest = label;
        }
    }
    if (biggest == 0) {
        return {-1, -1};
    }
    cv::Mat taken;
    // The blob's centroid may lie off the blob (a ring, say), so the point is the blob pixel
    // nearest the centroid that the range itself takes in. If no pixel of the blob is taken, the
    // result stays (-1,-1).
    testRange(hsvFrame, range, taken);
    const cv::Point2d centre(centroids.at<double>(biggest, 0), centroids.at<double>(biggest, 1));
    cv::Point nearest(-1, -1);
    for (int y = 0; y < labels.rows; ++y) {
        for (int x = 0; x < labels.cols; ++x) {
            if (labels.at<int>(y, x) == biggest && taken.at<uchar>(y, x) &&
                (nearest.x < 0 ||
                 cv::norm(cv::Point2d(x, y) - centre) < cv::norm(cv::Point2d(nearest) - centre))) {
                nearest = {x, y};
            }
        }
    }
    return nearest;
}

namespace {

// Runs `gesture`, raising `slowestMs` (where given) to its time.
template <typename Gesture>
TaughtRange timed(double* slowestMs, Gesture gesture) {
    const auto start = std::chrono::steady_clock::now();
    TaughtRange result = gesture();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Only a larger time is written back, so the caller must start `*slowestMs` at zero or lower.
    if (slowestMs) {
        *slowestMs = std::max(*slowestMs, ms);
    }
    return result;
}

}  // namespace

HsvRange removeOthers(const cv::Mat& hsvFrame, HsvRange range, const std::vector<HsvRange>& samples,
                      cv::Point markerPoint, const FieldMarker& marker, int clicks,
                      double* slowestMs) {
    // The check runs before each click, so a range that already isolates the marker costs no
    // click.
    for (int click = 0; click < clicks && !aloneWith(hsvFrame, range, marker); ++click) {
        const cv::Point other = otherBlobPoint(hsvFrame, range, marker);
        if (other.x < 0) {
            break;
        }
        const TaughtRange removed = timed(slowestMs, [&] {
            return removeFromRange(hsvFrame, other, range, samples, markerPoint);
        });
        // A remove that does not teach leaves the range as it was, yet it still uses up one click.
        if (removed.taught) {
            range = removed.range;
        }
    }
    return range;
}

TaughtAndAdded teachThenAdd(const std::vector<cv::Mat>& hsvFrames, int first, cv::Point point,
                            int adds, double* slowestMs) {
    TaughtAndAdded made;
    made.taught = timed(slowestMs, [&] { return teachRange(hsvFrames[first], point); });
    made.range = made.taught.range;
    std::vector<HsvRange> samples;
    std::vector<MarkerView> seenIn;
    // Without a sample, the teach adds nothing to the samples, but the adds still build on its
    // range.
    if (made.taught.sample) {
        samples.push_back(*made.taught.sample);
        seenIn.push_back({hsvFrames[first], made.taught.markerRegion});
    }
    const int count = static_cast<int>(hsvFrames.size());
    for (int k = 1; k <= adds; ++k) {
        // Frames wrap around: with 5 frames, first 3 and adds 3, the adds use frames 4, 0 and 1.
        const cv::Mat& hsv = hsvFrames[(first + k) % count];
        const TaughtRange added =
            timed(slowestMs, [&] { return addToRange(hsv, point, made.range, samples, seenIn); });
        if (added.taught) {
            made.range = added.range;
            // Each add that teaches appends its sample and frame, so every later add sees all
            // those before it.
            samples.push_back(*added.sample);
            seenIn.push_back({hsv, added.markerRegion});
        }
    }
    return made;
}

InFramesSeen judgeInFramesSeen(const std::vector<cv::Mat>& hsvFrames,
                               const std::vector<FieldMarker>& markers, int first, int adds,
                               const HsvRange& range) {
    std::vector<cv::Mat> seenHsvs;
    std::vector<FieldMarker> seenMarkers;
    const int count = static_cast<int>(hsvFrames.size());
    // These are the same frames teachThenAdd uses: `first` and the `adds` frames after it.
    for (int k = 0; k <= adds; ++k) {
        seenHsvs.push_back(hsvFrames[(first + k) % count]);
        seenMarkers.push_back(markers[(first + k) % count]);
    }
    InFramesSeen seen;
    seen.frames = adds + 1;
    // No kept boxes are given, so `possible` rests on the markers' values alone.
    seen.possible = someBoxIsolates(seenHsvs, seenMarkers);
    for (int k = 0; k <= adds; ++k) {
        seen.isolated += aloneWith(seenHsvs[k], range, seenMarkers[k]);
    }
    return seen;
}

RemoveOutcome removeInAnotherFrame(const cv::Mat& taughtHsv, const FieldMarker& taughtMarker,
                                   const TaughtRange& taught, const cv::Mat& hsv,
                                   const FieldMarker& marker, cv::Point markerPoint,
                                   double* slowestMs) {
    RemoveOutcome outcome;
    // The && stops early, so taught.range is read only when the teach succeeded. It also stops
    // when the marker is already alone or no other blob is left to click.
    outcome.needed = taught.taught && !aloneWith(hsv, taught.range, marker) &&
                     otherBlobPoint(hsv, taught.range, marker).x >= 0;
    if (!outcome.needed) {
        return outcome;
    }
    // The sample taught is kept in, so the box must also hold what the teach found.
    outcome.possible = someBoxIsolates({hsv, taughtHsv}, {marker, taughtMarker}, {*taught.sample});
    outcome.range =
        removeOthers(hsv, taught.range, {*taught.sample}, markerPoint, marker, 2, slowestMs);
    outcome.here = aloneWith(hsv, outcome.range, marker);
    // This checks that the removes made here did not break the frame where the range was taught.
    outcome.taughtThere = aloneWith(taughtHsv, outcome.range, taughtMarker);
    return outcome;
}
