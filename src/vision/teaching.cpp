#include "vision/teaching.h"

#include <algorithm>
#include <array>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "vision/detection.h"
#include "vision/gesture_words.h"
#include "vision/hue_frame.h"
#include "vision/marker_region.h"
#include "vision/range_bounds.h"
#include "vision/range_narrowing.h"

namespace {

// How far from a range's middle the hue of the marker it is for may lie.
constexpr int hueReachOfMarker = 20;

bool inFrame(const cv::Mat& hsvFrame, cv::Point point) {
    return !hsvFrame.empty() && cv::Rect(0, 0, hsvFrame.cols, hsvFrame.rows).contains(point);
}

TaughtRange nothing(const std::string& why) {
    TaughtRange result;
    result.found = true;
    result.why = why;
    return result;
}

// The marker at `point`, in the frame with its hue turned around `centre` (or around the
// marker's own hue, where `centre` is none): its sample, that frame and its region; `why` set
// where there is none. `centred` is that turned frame where the caller has it already.
struct FoundMarker {
    MarkerSample sample;
    int centre = 0;
    cv::Mat centred;
    MarkerRegion region;
    std::string why;
};
FoundMarker findMarker(const cv::Mat& hsvFrame, cv::Point point,
                       std::optional<int> centre = std::nullopt,
                       const cv::Mat& centred = cv::Mat()) {
    FoundMarker marker;
    marker.sample = sampleMarkerColor(hsvFrame, point);
    if (const std::string why = whyNoColor(marker.sample); !why.empty()) {
        marker.why = "the point is " + why;
        return marker;
    }
    marker.centre = centre.value_or(marker.sample.hue);
    marker.centred = centred.empty() ? centreOnHue(hsvFrame, marker.centre) : centred;
    marker.region = findMarkerRegion(marker.centred, marker.centre, marker.sample, point);
    if (!marker.region.why.empty()) {
        marker.why = "the region there " + marker.region.why + ", so it is no marker";
    }
    return marker;
}

cv::Mat grownBy(const cv::Mat& mask, int side) {
    cv::Mat grown;
    cv::dilate(mask, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(side, side)));
    return grown;
}

// The hue halfway between two, along the shorter way around.
int hueBetween(int a, int b) {
    const int toB = (b - a + hueTurn + hueTurn / 2) % hueTurn - hueTurn / 2;
    return (a + toB / 2 + hueTurn) % hueTurn;
}

// The marker at `markerPoint`, where one is given and found there, in `centred` (the frame
// turned around `centre`).
std::optional<FoundMarker> markerAt(const cv::Mat& hsvFrame, const cv::Mat& centred,
                                    std::optional<cv::Point> markerPoint, int centre) {
    if (!markerPoint || !inFrame(hsvFrame, *markerPoint)) {
        return std::nullopt;
    }
    FoundMarker marker = findMarker(hsvFrame, *markerPoint, centre, centred);
    if (!marker.why.empty() || hueDistance(marker.sample.hue, centre) > hueReachOfMarker) {
        return std::nullopt;  // no marker there now, or another thing: the marker has moved
    }
    return marker;
}

// The largest blob of the mask `range` makes, as the marker where none is known, in `centred`
// (the frame turned around `centre`).
FoundMarker largestBlob(const cv::Mat& hsvFrame, const cv::Mat& centred, const HsvRange& range,
                        int centre) {
    FoundMarker largest;
    largest.centre = centre;
    largest.centred = centred;
    cv::Mat mask, labels, stats, centroids;
    extractMask(hsvFrame, range, mask);
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    int biggest = 0;
    for (int label = 1; label < count; ++label) {
        if (biggest == 0 ||
            stats.at<int>(label, cv::CC_STAT_AREA) > stats.at<int>(biggest, cv::CC_STAT_AREA)) {
            biggest = label;
        }
    }
    largest.region.mask = (labels == biggest) & mask;
    largest.region.area = cv::countNonZero(largest.region.mask);
    return largest;
}

// What a teach or an add makes for the marker found, its range still to be placed.
TaughtRange madeFor(const FoundMarker& marker) {
    TaughtRange made;
    made.found = made.taught = true;
    made.hue = marker.sample.hue;
    made.markerPixels = marker.region.area;
    made.markerRegion = marker.region.mask;
    return made;
}

// The middle of a box's values.
double middleValue(const Box& box) {
    return (box.face[ValueMin] + box.face[ValueMax]) / 2.0;
}

// The lights the samples were seen in, as scales of the values the marker shows now: the
// brightest and the dimmest, where they differ from now by more than noise does.
std::vector<double> lightsOfSamples(const std::vector<Box>& samples, const Box& now) {
    std::vector<double> scales{1.0};
    double brightest = 1, dimmest = 1;
    for (const Box& sample : samples) {
        const double scale = middleValue(sample) / std::max(1.0, middleValue(now));
        brightest = std::max(brightest, scale);
        dimmest = std::min(dimmest, scale);
    }
    if (brightest > 1.05) {
        scales.push_back(brightest);
    }
    if (dimmest < 0.95) {
        scales.push_back(dimmest);
    }
    return scales;
}

// The smallest box holding all of `boxes` and `box`.
Box uniteAll(const std::vector<Box>& boxes, Box box) {
    for (const Box& other : boxes) {
        box = unite(box, other);
    }
    return box;
}

// The shares a core is trimmed by, either way, where the frame holds things within the usual
// core's values: a wall of the marker's own colors beside it.
constexpr double narrowerTrims[] = {0.05, 0.1, 0.15, 0.2, 0.25};

// The `boxes` (cores read with coreTrim) as read with `trim` instead, as far as their boxes tell:
// each face moved in by the share of the box's width the larger trim takes off either side.
std::vector<Box> shrunk(std::vector<Box> boxes, double trim) {
    const double share = (trim - coreTrim) / (1 - 2 * coreTrim);
    for (Box& box : boxes) {
        for (int c = 0; c < 3; ++c) {
            const int in = static_cast<int>(share * (box.face[2 * c + 1] - box.face[2 * c]));
            box.face[2 * c] += in;
            box.face[2 * c + 1] -= in;
        }
    }
    return boxes;
}

// What a teach or an add keeps in and what it keeps out: the marker's core as the frame shows it
// and the box it makes with `kept` (the samples taught and added before, or the range to widen),
// and what the frame shows beyond that box, now and in `lights`.
struct Placement {
    Box core;
    Box inner;
    KeptOut keptOut;
};

// What a range must keep out in the marker's frame and in the frames the marker was taught and
// added from before (where at hand), as read once for every box tried.
struct Surroundings {
    Neighborhoods here;
    std::vector<Neighborhoods> before;
};

// What `inner` must keep out around the marker, here in `lights` too, and before.
KeptOut keptOutOfAll(const Surroundings& around, const Box& inner,
                     const std::vector<double>& lights) {
    KeptOut all = findWhatToKeepOut(around.here, inner, lights);
    for (const Neighborhoods& there : around.before) {
        keepOutToo(all, findWhatToKeepOut(there, inner));
    }
    return all;
}

// The core read as a teach reads it; where the frames hold things no face can keep out of that
// box, read narrower, as little as keeps them all out, where any share does.
Placement placeAround(const FoundMarker& marker, const std::vector<Box>& kept,
                      const std::vector<double>& lights, std::vector<Neighborhoods> before = {}) {
    // The region itself and the blend of its edge with what lies beside it are not to be kept
    // out: pixels there join the marker's own blob.
    const Surroundings around{readNeighborhoods(marker.centred, grownBy(marker.region.mask, 5)),
                              std::move(before)};
    Placement placement;
    placement.core = readCore(marker.centred, marker.region.mask);
    placement.inner = uniteAll(kept, placement.core);
    placement.keptOut = keptOutOfAll(around, placement.inner, lights);
    for (double trim : narrowerTrims) {
        if (placement.keptOut.within.empty()) {
            break;
        }
        const Box core = readCore(marker.centred, marker.region.mask, trim);
        const Box inner = uniteAll(shrunk(kept, trim), core);
        if (countInside(placement.keptOut.within, inner) == 0) {
            placement = {core, inner, keptOutOfAll(around, inner, lights)};
        }
    }
    return placement;
}

// `current` widened on each face the marker's core crosses, to where a teach would place it.
Box widenedOnly(const Box& was, const Box& core, const Box& placed) {
    Box widened = was;
    for (int f = 0; f < faceCount; ++f) {
        const bool beyond = f % 2 == 0 ? core.face[f] < was.face[f] : core.face[f] > was.face[f];
        if (beyond) {
            widened.face[f] = placed.face[f];
        }
    }
    return widened;
}

// `placed`, but on each face where `was` already holds `inner`, the tighter of the two: that face
// of `was` keeps out what an earlier frame showed, and loosening it gains nothing.
Box keptWhereHolding(const Box& was, const Box& inner, const Box& placed) {
    Box kept = placed;
    for (int f = 0; f < faceCount; ++f) {
        const bool minimum = f % 2 == 0;
        const bool holds = minimum ? was.face[f] <= inner.face[f] : was.face[f] >= inner.face[f];
        if (holds) {
            kept.face[f] = minimum ? std::max(was.face[f], placed.face[f])
                                   : std::min(was.face[f], placed.face[f]);
        }
    }
    return kept;
}

// The verdict on `range` for the marker found, with the heart of its colors for telling what
// no range keeps out.
RangeVerdict judgeFor(const cv::Mat& hsvFrame, const HsvRange& range, const FoundMarker& marker) {
    const Box heart = readCore(marker.centred, marker.region.mask, heartTrim);
    return judgeRange(hsvFrame, range, marker.region.mask, plainRange(heart, marker.centre));
}

// A remove, its verdict's advice not yet weighed (see removeFromRange). `markerRegion`, where
// not empty, is the marker's region as the gesture that judged found it, so it is not looked
// for again.
TaughtRange removeUnadvised(const cv::Mat& hsvFrame, cv::Point point, const HsvRange& current,
                            const std::vector<HsvRange>& samples,
                            std::optional<cv::Point> markerPoint,
                            const cv::Mat& markerRegion = cv::Mat()) {
    if (!inFrame(hsvFrame, point)) {
        return {};
    }
    const int centre = middleHue(current);
    const cv::Mat centred = centreOnHue(hsvFrame, centre);
    cv::Mat taken;
    testRange(hsvFrame, current, taken);
    // The whole blob clicked, not the clicked point's own colors alone.
    cv::Mat place = blobAt(hsvFrame, current, point);
    if (cv::countNonZero(place) == 0) {
        return nothing("the range takes in nothing there to keep out");
    }
    // What stays in: the marker as taught and added, and as it shows now; or else, where neither
    // is known, what else the range takes in.
    std::optional<FoundMarker> marker =
        markerRegion.empty()
            ? markerAt(hsvFrame, centred, markerPoint, centre)
            : FoundMarker{
                  {}, centre, centred, {markerRegion, cv::countNonZero(markerRegion), ""}, ""};
    if (marker && cv::countNonZero(marker->region.mask & place) > 0) {
        const cv::Mat nearMarker = grownBy(marker->region.mask, 11);
        if (nearMarker.at<uchar>(point) != 0) {
            marker.reset();  // the click lies on the marker itself: it is no guide
        } else {
            place &= ~nearMarker;  // the marker's blob runs on: what runs on is to go
        }
    }
    if (cv::countNonZero(place) == 0) {
        return nothing("the range takes in nothing there but the marker's own edge");
    }
    std::vector<Box> taught;
    for (const HsvRange& box : samples) {
        taught.push_back(turnedRange(box, centre));
    }
    if (!marker && taught.empty()) {
        const cv::Mat rest = taken & ~grownBy(place, 9);
        if (cv::countNonZero(rest) == 0) {
            return nothing("the range takes in nothing else to keep in");
        }
        taught.push_back(boxOfValues(centred, rest));
    }
    const std::optional<HsvRange> narrowed =
        narrowedAround(hsvFrame, centred, current, centre, place, taught,
                       marker ? marker->region.mask : cv::Mat());
    if (!narrowed) {
        TaughtRange shared = nothing(whyShared("the color's", !samples.empty()));
        shared.shared =
            samples.empty() ? TaughtRange::SharedWith::Marker : TaughtRange::SharedWith::Samples;
        return shared;
    }
    TaughtRange removed;
    removed.found = removed.taught = true;
    removed.hue = centre;
    removed.range = *narrowed;
    const FoundMarker judged =
        marker ? *marker : largestBlob(hsvFrame, centred, removed.range, centre);
    removed.markerPixels = judged.region.area;
    removed.markerRegion = marker ? marker->region.mask : cv::Mat();
    removed.verdict = judgeFor(hsvFrame, removed.range, judged);
    return removed;
}

// The verdict's advice weighed: whether a Ctrl+click on the other blob it tells of would keep
// that blob out while keeping `samples` in, found by trying it.
void weighAdvice(const cv::Mat& hsvFrame, TaughtRange& gesture,
                 const std::vector<HsvRange>& samples, cv::Point markerPoint) {
    RangeVerdict& verdict = gesture.verdict;
    if (!gesture.taught || verdict.isolated || !verdict.markerHeld || verdict.unavoidable) {
        return;
    }
    const TaughtRange tried = removeUnadvised(hsvFrame, verdict.clickAt, gesture.range, samples,
                                              markerPoint, gesture.markerRegion);
    verdict.clickKeepsOut = tried.taught;
}

}  // namespace

TaughtRange teachRange(const cv::Mat& hsvFrame, cv::Point point) {
    if (!inFrame(hsvFrame, point)) {
        return {};
    }
    const FoundMarker marker = findMarker(hsvFrame, point);
    if (!marker.why.empty()) {
        return nothing(marker.why);
    }
    TaughtRange taught = madeFor(marker);
    const Placement placement = placeAround(marker, {}, {1.0});
    taught.range = placeBounds(placement.inner, placement.keptOut, marker.centre);
    taught.sample = plainRange(placement.core, marker.centre);
    taught.verdict = judgeFor(hsvFrame, taught.range, marker);
    weighAdvice(hsvFrame, taught, {*taught.sample}, point);
    return taught;
}

TaughtRange addToRange(const cv::Mat& hsvFrame, cv::Point point, const HsvRange& current,
                       const std::vector<HsvRange>& samples,
                       const std::vector<MarkerView>& seenIn) {
    if (!inFrame(hsvFrame, point)) {
        return {};
    }
    // On a scale turned around the hue between the range's and the marker's, so both lie well
    // inside it.
    const MarkerSample sample = sampleMarkerColor(hsvFrame, point);
    const FoundMarker marker =
        findMarker(hsvFrame, point, hueBetween(middleHue(current), sample.hue));
    if (!marker.why.empty()) {
        return nothing(marker.why);
    }
    TaughtRange added = madeFor(marker);
    std::vector<Box> seen;
    for (const HsvRange& box : samples) {
        seen.push_back(turnedRange(box, marker.centre));
    }
    const Box was = turnedRange(current, marker.centre);
    const Box now = readCore(marker.centred, marker.region.mask);
    std::vector<Neighborhoods> before;
    for (const MarkerView& view : seenIn) {
        before.push_back(
            readNeighborhoods(centreOnHue(view.hsvFrame, marker.centre), grownBy(view.region, 5)));
    }
    const Placement placement = placeAround(marker, seen.empty() ? std::vector<Box>{was} : seen,
                                            lightsOfSamples(seen, now), std::move(before));
    const Box placed = placeFaces(placement.inner, placement.keptOut);
    added.range = plainRange(seen.empty() ? widenedOnly(was, placement.core, placed)
                                          : keptWhereHolding(was, placement.inner, placed),
                             marker.centre);
    added.sample = plainRange(placement.core, marker.centre);
    added.verdict = judgeFor(hsvFrame, added.range, marker);
    std::vector<HsvRange> all = samples;
    all.push_back(*added.sample);
    weighAdvice(hsvFrame, added, all, point);
    return added;
}

TaughtRange removeFromRange(const cv::Mat& hsvFrame, cv::Point point, const HsvRange& current,
                            const std::vector<HsvRange>& samples,
                            std::optional<cv::Point> markerPoint) {
    TaughtRange removed = removeUnadvised(hsvFrame, point, current, samples, markerPoint);
    if (markerPoint) {
        weighAdvice(hsvFrame, removed, samples, *markerPoint);
    }
    return removed;
}
