// Teaching on field scenes: saturated markers, shaded and with a highlight, beside look-alikes of
// their hue on a busy background, with sensor noise and JPEG loss; the harder ones with markers
// on and against large areas of their own hue and partly covered, in five lights (as taken,
// 0.7x and 1.25x as bright, warmer and cooler). tools/teach_score measures the same over more
// scenes; these scenes are others than it measures.
#include <gtest/gtest.h>

#include "field_measures.h"
#include "field_scene.h"
#include "test_support.h"
#include "vision/detection.h"
#include "vision/range_narrowing.h"
#include "vision/teaching.h"

namespace {

const FieldHardship hardest{true, true};
constexpr int firstSeed = 1000;

cv::Mat hsvOf(const FieldScene& scene) {
    cv::Mat hsv;
    convertToHsv(scene.image, hsv);
    return hsv;
}

std::string nameOf(int seed, int light, MarkerColor color) {
    return "scene " + std::to_string(seed) + " light " + std::to_string(light) + " " +
           markerColorName(color);
}

// The plain field: one click isolates the marker and the range still does when the light
// changes by -15, -8, +8 and +15 %.
TEST(TeachingInTheField, OneClickIsolatesAFieldMarkerAndSurvivesALightChange) {
    const int scenes = 20;
    const double lights[] = {0.85, 0.92, 1.08, 1.15};
    int cases = 0, isolated = 0, lightCases = 0, survived = 0, builtIn = 0;
    for (int seed = firstSeed; seed < firstSeed + scenes; ++seed) {
        const FieldScene scene = drawFieldScene(seed);
        const cv::Mat hsv = hsvOf(scene);
        for (const FieldMarker& marker : scene.markers) {
            SCOPED_TRACE(nameOf(seed, 0, marker.color));
            ++cases;
            const TaughtRange taught = teachRange(hsv, clickOn(marker, seed + marker.color));
            ASSERT_TRUE(taught.taught) << taught.why;
            EXPECT_EQ(nearestMarkerColor(taught.hue), marker.color);
            builtIn += aloneWith(hsv, defaultThresholds[marker.color], marker);
            if (!aloneWith(hsv, taught.range, marker)) {
                continue;
            }
            ++isolated;
            for (double light : lights) {
                ++lightCases;
                survived +=
                    aloneWith(hsvOf(drawFieldScene(seed, hsv.size(), light)), taught.range, marker);
            }
        }
    }
    EXPECT_GE(isolated * 100, cases * 97) << isolated << " of " << cases;
    EXPECT_GE(survived * 100, lightCases * 95) << survived << " of " << lightCases;
    // The scenes are as hard as the field: the built-in ranges isolate almost nothing.
    EXPECT_LE(builtIn * 100, cases * 20) << builtIn << " of " << cases;
}

// Markers on and against their own color, partly covered, in five lights: one click isolates
// nearly every marker some box of values can isolate, and what it tells is true: it says
// "isolated" only where the mask holds the marker alone, and never that no range can where one
// can. A click on gray, white or black teaches nothing.
TEST(TeachingInTheField, OneClickOnItsOwnColorTellsTheTruth) {
    const int scenes = 12;
    int possible = 0, isolated = 0, wronglyAlone = 0, wronglyNot = 0, gray = 0;
    for (int seed = firstSeed; seed < firstSeed + scenes; ++seed) {
        for (int l = 0; l < 5; ++l) {
            const FieldScene scene = drawFieldScene(seed, {640, 480}, fiveLights[l], hardest);
            const cv::Mat hsv = hsvOf(scene);
            for (const FieldMarker& marker : scene.markers) {
                SCOPED_TRACE(nameOf(seed, l, marker.color));
                const TaughtRange taught = teachRange(hsv, clickOn(marker, seed + marker.color));
                const bool alone = taught.taught && aloneWith(hsv, taught.range, marker);
                const bool can = alone || someBoxIsolates({hsv}, {marker});
                possible += can;
                isolated += alone;
                wronglyAlone += taught.verdict.isolated && !alone;
                wronglyNot += taught.taught && !taught.verdict.isolated && alone;
                EXPECT_FALSE(taught.verdict.unavoidable && can) << describeVerdict(taught.verdict);
            }
            const cv::Point colorless = colorlessPoint(hsv, seed * 5 + l);
            ASSERT_GE(colorless.x, 0);
            const TaughtRange none = teachRange(hsv, colorless);
            gray += none.taught;
            EXPECT_FALSE(none.taught) << "at " << colorless << ": " << describeRange(none.range);
        }
    }
    EXPECT_GE(isolated * 100, possible * 97) << isolated << " of " << possible;
    EXPECT_LE(wronglyAlone, 1);
    EXPECT_LE(wronglyNot, 1);
}

// Taught in one light, then added from the same scene in the next two: the range isolates the
// marker in all five lights more often than the teach alone, and nearly wherever some box does;
// in the three lights it was taught and added in, nearly wherever some box does there.
TEST(TeachingInTheField, AddsInTwoMoreLightsHoldInAllFive) {
    const int scenes = 10;
    int cases = 0, possible = 0, taughtHolds = 0, addedHolds = 0;
    int seenCases = 0, seenPossible = 0, seenHolds = 0;
    for (int seed = firstSeed; seed < firstSeed + scenes; ++seed) {
        std::vector<FieldScene> lit;
        std::vector<cv::Mat> hsvs;
        for (const Light& light : fiveLights) {
            lit.push_back(drawFieldScene(seed, {640, 480}, light, hardest));
            hsvs.push_back(hsvOf(lit.back()));
        }
        const int first = seed % 5;
        for (size_t index = 0; index < 3; ++index) {
            std::vector<FieldMarker> markers;
            for (const FieldScene& scene : lit) {
                markers.push_back(scene.markers[index]);
            }
            SCOPED_TRACE(nameOf(seed, first, markers[0].color));
            const cv::Point point = clickOn(markers[0], seed + markers[0].color);
            const TaughtAndAdded made = teachThenAdd(hsvs, first, point, 2);
            const bool can = someBoxIsolates(hsvs, markers);
            for (int l = 0; l < 5; ++l) {
                ++cases;
                possible += can;
                taughtHolds +=
                    made.taught.taught && aloneWith(hsvs[l], made.taught.range, markers[l]);
                addedHolds += aloneWith(hsvs[l], made.range, markers[l]);
            }
            const InFramesSeen seen = judgeInFramesSeen(hsvs, markers, first, 2, made.range);
            seenCases += seen.frames;
            seenPossible += seen.possible ? seen.frames : 0;
            seenHolds += seen.isolated;
        }
    }
    RecordProperty("all_five_isolated", addedHolds);
    RecordProperty("all_five_ceiling", possible);
    RecordProperty("seen_isolated", seenHolds);
    RecordProperty("seen_ceiling", seenPossible);
    EXPECT_GT(addedHolds, taughtHolds) << addedHolds << " vs " << taughtHolds;
    EXPECT_GE(addedHolds * 100, possible * 96)
        << addedHolds << " of " << possible << " (of " << cases << ")";
    EXPECT_GE(seenHolds * 100, seenPossible * 97)
        << seenHolds << " of " << seenPossible << " (of " << seenCases << ")";
}

// A sky, a shirt or a wall of the marker's own color comes into view after the teach: where the
// range then takes it in, at most two Ctrl+clicks on it isolate the marker again, and the marker
// stays in where it was taught.
TEST(TeachingInTheField, RemovesKeepOutWhatCameIntoView) {
    const int scenes = 20;
    int cases = 0;
    for (int seed = firstSeed; seed < firstSeed + scenes; ++seed) {
        const FieldScene before = drawFieldScene(seed, {640, 480}, fiveLights[0]);
        const FieldScene after = drawFieldScene(seed, {640, 480}, fiveLights[0], hardest);
        const cv::Mat beforeHsv = hsvOf(before), afterHsv = hsvOf(after);
        for (size_t index = 0; index < 3; ++index) {
            const FieldMarker& marker = after.markers[index];
            SCOPED_TRACE(nameOf(seed, 0, marker.color));
            const cv::Point point = clickOn(marker, seed + marker.color);
            const TaughtRange taught = teachRange(beforeHsv, point);
            ASSERT_TRUE(taught.taught) << taught.why;
            if (aloneWith(afterHsv, taught.range, marker) ||
                otherBlobPoint(afterHsv, taught.range, marker).x < 0) {
                continue;
            }
            ++cases;
            const HsvRange range =
                removeOthers(afterHsv, taught.range, {*taught.sample}, point, marker, 2);
            EXPECT_TRUE(aloneWith(afterHsv, range, marker)) << describeRange(range);
            EXPECT_TRUE(aloneWith(beforeHsv, range, before.markers[index])) << describeRange(range);
        }
    }
    EXPECT_GE(cases, 3) << "too few scenes where a remove is needed";
}

// A range taught in one light takes in something else in another (a sky or a shirt of the
// marker's own color, at a saturation and value that now meet the marker's): where some box
// holding what was taught can, at most two Ctrl+clicks there isolate the marker, and it stays
// in where it was taught, in all but a few of these hardest cases. On its own color only the
// marker's outmost values may reach the place's, so the remove keeps the marker's core in rather
// than every value it shows.
TEST(TeachingInTheField, RemovesInAnotherLightIsolateWhereSomeBoxCan) {
    const int scenes = 30;
    int cases = 0, possible = 0, fixed = 0;
    std::string missed;
    for (int seed = firstSeed; seed < firstSeed + scenes; ++seed) {
        std::vector<cv::Mat> hsvs;
        std::vector<FieldScene> lit;
        for (const Light& light : fiveLights) {
            lit.push_back(drawFieldScene(seed, {640, 480}, light, hardest));
            hsvs.push_back(hsvOf(lit.back()));
        }
        const int first = seed % 5;
        for (size_t index = 0; index < 3; ++index) {
            const FieldMarker& taughtMarker = lit[first].markers[index];
            const cv::Point point = clickOn(taughtMarker, seed + taughtMarker.color);
            const TaughtRange taught = teachRange(hsvs[first], point);
            if (!taught.taught) {
                continue;
            }
            for (int l = 0; l < 5; ++l) {
                const FieldMarker& marker = lit[l].markers[index];
                SCOPED_TRACE(nameOf(seed, l, marker.color));
                if (aloneWith(hsvs[l], taught.range, marker) ||
                    otherBlobPoint(hsvs[l], taught.range, marker).x < 0) {
                    continue;
                }
                ++cases;
                if (!someBoxIsolates({hsvs[l]}, {marker}, {*taught.sample})) {
                    continue;
                }
                ++possible;
                const HsvRange range =
                    removeOthers(hsvs[l], taught.range, {*taught.sample}, point, marker, 2);
                const bool here = aloneWith(hsvs[l], range, marker);
                const bool taughtThere = aloneWith(hsvs[first], range, taughtMarker);
                fixed += here && taughtThere;
                if (!here || !taughtThere) {
                    missed += "\n" + nameOf(seed, l, marker.color) + ": removes left " +
                              describeRange(range) + (here ? "" : ", not isolated here") +
                              (taughtThere ? "" : ", not isolated where taught");
                }
            }
        }
    }
    RecordProperty("removes_isolated", fixed);
    RecordProperty("removes_possible", possible);
    EXPECT_GE(possible, 5) << "too few scenes where a remove can help (of " << cases << ")";
    // Reading the marker's core rather than every value it shows took these scenes from 16 of
    // 25 to 22; the rest are in the missed list.
    EXPECT_GE(fixed * 100, possible * 85) << fixed << " of " << possible << missed;
}

// The share of `place`'s pixels the color's mask that `range` cuts still holds.
double shareStillIn(const cv::Mat& hsvFrame, const HsvRange& range, const cv::Mat& place) {
    cv::Mat mask;
    extractMask(hsvFrame, range, mask);
    return static_cast<double>(cv::countNonZero(mask & place)) /
           std::max(1, cv::countNonZero(place));
}

// Taught as taken beside a look-alike of the marker's hue and saturation a little darker than
// its shaded side, which another light (brighter, warmer, cooler) brings into the range. Where
// its hue lies a few steps apart, or wherever some box holding what was taught isolates the
// marker in both lights, at most two Ctrl+clicks on it do so too. Where none does, the first
// Ctrl+click leaves the range as it was and says why, or keeps the look-alike out all the same
// (at the cost of the marker as it shows now); it never moves a bound for nothing. Wherever a
// verdict advises a Ctrl+click, one there keeps that blob out.
TEST(TeachingInTheField, RemovesKeepOutADarkerLookAlikeWhereSomeBoxCan) {
    using Kind = FieldHardship::DarkerLookAlike;
    for (const Kind kind : {Kind::Apart, Kind::Twin}) {
        SCOPED_TRACE(kind == Kind::Apart ? "its hue apart" : "the marker's twin");
        FieldHardship hardship;
        hardship.darkerLookAlike = kind;
        int cases = 0, possible = 0, fixed = 0, impossible = 0, saidSo = 0, advised = 0;
        std::string missed;
        for (int seed = firstSeed; seed < firstSeed + 30; ++seed) {
            std::vector<FieldScene> lit;
            std::vector<cv::Mat> hsvs;
            for (const Light& light : fiveLights) {
                lit.push_back(drawFieldScene(seed, {640, 480}, light, hardship));
                hsvs.push_back(hsvOf(lit.back()));
            }
            for (size_t index = 0; index < 3; ++index) {
                const FieldMarker& taughtMarker = lit[0].markers[index];
                const cv::Point point = clickOn(taughtMarker, seed + taughtMarker.color);
                const TaughtRange taught = teachRange(hsvs[0], point);
                ASSERT_TRUE(taught.taught) << taught.why;
                for (int l = 1; l < 5; ++l) {
                    const FieldMarker& marker = lit[l].markers[index];
                    SCOPED_TRACE(nameOf(seed, l, marker.color));
                    const RemoveOutcome outcome =
                        removeInAnotherFrame(hsvs[0], taughtMarker, taught, hsvs[l], marker, point);
                    if (!outcome.needed) {
                        continue;
                    }
                    ++cases;
                    possible += outcome.possible;
                    fixed += outcome.possible && outcome.here && outcome.taughtThere;
                    if (outcome.possible && !(outcome.here && outcome.taughtThere)) {
                        missed += "\n" + nameOf(seed, l, marker.color) + ": removes left " +
                                  describeRange(outcome.range);
                    }
                    const cv::Point other = otherBlobPoint(hsvs[l], taught.range, marker);
                    const TaughtRange removed =
                        removeFromRange(hsvs[l], other, taught.range, {*taught.sample}, point);
                    const cv::Mat place = blobAt(hsvs[l], taught.range, other);
                    if (!outcome.possible) {
                        ++impossible;
                        if (removed.taught) {
                            EXPECT_LE(shareStillIn(hsvs[l], removed.range, place), 0.1);
                        } else {
                            ++saidSo;
                            EXPECT_EQ(removed.shared, TaughtRange::SharedWith::Samples);
                        }
                    }
                    if (removed.taught && removed.verdict.clickKeepsOut) {
                        ++advised;
                        const RangeVerdict& verdict = removed.verdict;
                        cv::Mat next = blobAt(hsvs[l], removed.range, verdict.clickAt);
                        const TaughtRange followed = removeFromRange(
                            hsvs[l], verdict.clickAt, removed.range, {*taught.sample}, point);
                        ASSERT_TRUE(followed.taught) << describeVerdict(verdict);
                        if (verdict.biggestOther > 0) {
                            EXPECT_LE(shareStillIn(hsvs[l], followed.range, next), 0.1);
                        }
                    }
                }
            }
        }
        RecordProperty(kind == Kind::Apart ? "apart_cases" : "twin_cases", cases);
        RecordProperty(kind == Kind::Apart ? "apart_possible" : "twin_possible", possible);
        RecordProperty(kind == Kind::Apart ? "apart_fixed" : "twin_fixed", fixed);
        RecordProperty(kind == Kind::Apart ? "apart_no_box" : "twin_no_box", impossible);
        RecordProperty(kind == Kind::Apart ? "apart_said_so" : "twin_said_so", saidSo);
        RecordProperty(kind == Kind::Apart ? "apart_advised" : "twin_advised", advised);
        EXPECT_GE(possible, 5) << "too few cases where a remove can help (of " << cases << ")";
        EXPECT_EQ(fixed, possible) << missed;
        if (kind == Kind::Twin) {
            EXPECT_GE(impossible, 10) << "too few cases where no range can";
            EXPECT_GE(saidSo * 2, impossible) << saidSo << " of " << impossible;
        }
    }
}

}  // namespace
