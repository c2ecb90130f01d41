// Teaching a range: exact ranges and verdicts on drawn scenes whose values are known, points that
// carry no color, markers on their own color; the add and the remove. Field scenes follow in
// teaching_field_test.cpp.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "test_support.h"
#include "vision/detection.h"
#include "vision/gesture_words.h"
#include "vision/range_narrowing.h"
#include "vision/teaching.h"

namespace {

// An image drawn in HSV, converted to BGR and back as a camera frame would be.
struct HsvCanvas {
    explicit HsvCanvas(cv::Size size, cv::Vec3b fill = {0, 0, 128}) : hsv(size, CV_8UC3, fill) {}
    void rect(cv::Rect area, cv::Vec3b color) { hsv(area).setTo(cv::Scalar(color)); }
    void disc(cv::Point centre, int radius, cv::Vec3b color) {
        cv::circle(hsv, centre, radius, cv::Scalar(color), cv::FILLED);
    }
    cv::Mat frame() const {
        cv::Mat bgr, back;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        cv::cvtColor(bgr, back, cv::COLOR_BGR2HSV);
        return back;
    }
    cv::Mat hsv;
};

cv::Mat maskOf(const cv::Mat& hsv, const HsvRange& range) {
    cv::Mat mask;
    extractMask(hsv, range, mask);
    return mask;
}

// The outer outlines of a mask: its blobs.
int blobsOf(const cv::Mat& mask) {
    std::vector<std::vector<cv::Point>> outlines;
    cv::findContours(mask.clone(), outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    return static_cast<int>(outlines.size());
}

TEST(Teaching, NearestMarkerColorGoesAroundTheHueCircle) {
    const struct {
        int hue;
        MarkerColor color;
    } cases[] = {{0, Red},   {5, Red},    {29, Red},   {31, Green}, {60, Green}, {89, Green},
                 {91, Blue}, {120, Blue}, {149, Blue}, {151, Red},  {170, Red},  {179, Red}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hue);
        EXPECT_EQ(nearestMarkerColor(c.hue), c.color);
    }
}

// Each bound halfway between the marker's extreme and the nearest thing it keeps out: a
// look-alike of the same hue and value at half the saturation is kept out by S_MIN, halfway;
// the gray room by the hue, halfway to 30 hues off; value is open halfway down to 0, and
// saturation and value up to the top.
TEST(Teaching, EachBoundLiesHalfwayToTheNearestThingItKeepsOut) {
    HsvCanvas canvas({200, 150});
    canvas.rect({40, 40, 30, 30}, {60, 240, 200});   // the marker
    canvas.rect({120, 40, 30, 30}, {60, 120, 200});  // a look-alike
    const cv::Mat hsv = canvas.frame();
    const TaughtRange taught = teachRange(hsv, {55, 55});
    ASSERT_TRUE(taught.taught) << taught.why;
    EXPECT_EQ(nearestMarkerColor(taught.hue), Green);
    const cv::Vec3b marker = hsv.at<cv::Vec3b>(55, 55);
    const cv::Vec3b lookAlike = hsv.at<cv::Vec3b>(55, 135);
    const HsvRange expected = {marker[0] - 15,
                               marker[0] + 15,
                               marker[1] - (marker[1] - lookAlike[1]) / 2,
                               255,
                               marker[2] - marker[2] / 2,
                               255};
    EXPECT_TRUE(taught.range == expected)
        << describeRange(taught.range) << " vs " << describeRange(expected);
    ASSERT_TRUE(taught.sample);
    const HsvRange sample{marker[0], marker[0], marker[1], marker[1], marker[2], marker[2]};
    EXPECT_TRUE(*taught.sample == sample) << describeRange(*taught.sample);
    // The square, its corners rounded by the opening that takes threads off a region.
    EXPECT_EQ(taught.markerPixels, 30 * 30 - 4 * 2);
    EXPECT_EQ(describeTeaching(Green, {55, 55}, taught),
              "taught green from (55,55): " + describeRange(taught.range) +
                  ": isolated: its mask holds the marker alone");
    EXPECT_EQ(noteOfGesture("taught", Green, taught), "taught green: isolated");
}

// A red marker whose pixels read hue 177 on its left half and 2 on its right, beside skin (hue
// 9, less saturated) and a dark red cloth: the range wraps past 179 and takes in only the marker.
TEST(Teaching, ARedMarkerOnBothSidesOfZeroIsTaughtAWrappingRange) {
    HsvCanvas canvas({240, 160}, {100, 30, 150});
    canvas.rect({60, 50, 20, 40}, {177, 245, 230});
    canvas.rect({80, 50, 20, 40}, {2, 245, 230});
    canvas.rect({100, 45, 40, 50}, {9, 130, 215});   // skin, touching it
    canvas.rect({160, 50, 40, 40}, {178, 230, 90});  // a dark red cloth
    const cv::Mat hsv = canvas.frame();
    const TaughtRange taught = teachRange(hsv, {85, 70});
    EXPECT_EQ(nearestMarkerColor(taught.hue), Red);
    EXPECT_GT(taught.range.hMin, taught.range.hMax) << describeRange(taught.range);
    const cv::Mat mask = maskOf(hsv, taught.range);
    EXPECT_TRUE(taught.verdict.isolated) << describeVerdict(taught.verdict);
    // The marker as the mask grows it (2 px on every side), and nothing of the rest.
    EXPECT_EQ(cv::boundingRect(mask), cv::Rect(58, 48, 45, 45)) << describeRange(taught.range);
}

TEST(Teaching, APointOffTheFrameTeachesNothing) {
    const cv::Mat hsv = HsvCanvas({40, 30}).frame();
    for (const cv::Point point : {cv::Point(-1, 0), cv::Point(40, 5), cv::Point(3, 30)}) {
        SCOPED_TRACE(point);
        EXPECT_FALSE(teachRange(hsv, point).found);
        EXPECT_FALSE(addToRange(hsv, point, defaultThresholds[Red], {}).found);
        EXPECT_FALSE(removeFromRange(hsv, point, defaultThresholds[Red], {}, std::nullopt).found);
    }
    EXPECT_FALSE(teachRange(cv::Mat(), {0, 0}).found);
}

// Gray, white and black carry no hue: a click on them teaches nothing, also right beside a
// saturated marker whose colors lie within reach of the point, and says why in words.
TEST(Teaching, APointWithNoColorTeachesNothing) {
    const struct {
        const char* what;
        cv::Vec3b color;
        const char* why;
    } cases[] = {
        {"a gray wall", {0, 8, 128}, "the point is gray, too little color to carry a hue"},
        {"white paper", {30, 12, 250}, "the point is white, too little color to carry a hue"},
        {"a black coat", {120, 200, 20}, "the point is black, too dark to carry a hue"},
        {"a dull grayish red", {0, 45, 150}, "the point is gray, too little color to carry a hue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HsvCanvas canvas({160, 120}, c.color);
        canvas.disc({80, 60}, 20, {0, 245, 230});  // a red marker, 5 px from the point
        const cv::Mat hsv = canvas.frame();
        for (const cv::Point point : {cv::Point(20, 20), cv::Point(105, 60)}) {
            SCOPED_TRACE(point);
            const TaughtRange taught = teachRange(hsv, point);
            EXPECT_TRUE(taught.found);
            EXPECT_FALSE(taught.taught);
            EXPECT_EQ(taught.why.rfind(c.why, 0), 0u) << taught.why;
            EXPECT_EQ(describeTeaching(Red, point, taught).rfind("nothing taught at (", 0), 0u);
            EXPECT_FALSE(addToRange(hsv, point, defaultThresholds[Red], {}).taught);
        }
    }
}

// A marker on, or against, a large area of its own hue: the region stops at its outline, found
// from what separates them, a step in saturation, value or hue; the range keeps the area out.
TEST(Teaching, AMarkerOnItsOwnColorIsFoundAlone) {
    const cv::Vec3b marker{115, 240, 220};
    const struct {
        const char* what;
        cv::Vec3b ground;
        bool on;  // the marker lies on the area; otherwise against its edge
    } cases[] = {
        {"on a sky less saturated", {112, 175, 225}, true},
        {"against a sky less saturated", {112, 175, 225}, false},
        {"on a darker shirt", {116, 235, 150}, true},
        {"against a darker shirt", {116, 235, 150}, false},
        {"on a shirt of another blue", {104, 240, 215}, true},
        {"against a shirt of another blue", {104, 240, 215}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HsvCanvas canvas({320, 240}, {30, 40, 120});
        canvas.rect({0, 0, 320, 110}, c.ground);
        const cv::Point centre(160, c.on ? 60 : 130);
        canvas.disc(centre, 18, marker);
        const cv::Mat hsv = canvas.frame();
        const TaughtRange taught = teachRange(hsv, centre + cv::Point(4, 3));
        ASSERT_TRUE(taught.taught) << taught.why;
        cv::Mat disc = cv::Mat::zeros(hsv.size(), CV_8U);
        cv::circle(disc, centre, 18, cv::Scalar(255), cv::FILLED);
        EXPECT_NEAR(taught.markerPixels, cv::countNonZero(disc), 60);
        const cv::Mat mask = maskOf(hsv, taught.range);
        EXPECT_EQ(blobsOf(mask), 1) << describeRange(taught.range);
        EXPECT_EQ(cv::countNonZero(mask(cv::Rect(0, 0, 320, 20))), 0) << "the area is in the mask";
        EXPECT_TRUE(taught.verdict.isolated) << describeVerdict(taught.verdict);
    }
}

// Where nothing separates the click's region from a large area (the marker the very color of
// the wall it hangs on), the region is no marker's: nothing is taught, and the line says why.
TEST(Teaching, ARegionThatRunsIntoALargeAreaTeachesNothing) {
    HsvCanvas canvas({320, 240}, {30, 40, 120});
    canvas.rect({0, 0, 320, 110}, {0, 240, 220});
    canvas.disc({160, 110}, 18, {0, 240, 220});
    const TaughtRange taught = teachRange(canvas.frame(), {160, 112});
    EXPECT_TRUE(taught.found);
    EXPECT_FALSE(taught.taught);
    EXPECT_EQ(taught.why,
              "the region there runs on into a large area of that color (21 % of the frame or "
              "more), so it is no marker");
}

// The verdict says what the color's mask holds, in words: the marker alone; another blob, its
// size and where it lies; the marker's blob running on beyond it; and, where even the middle
// of the marker's colors takes the rest in, that no range can keep it out. The mask erodes a
// blob by 1 px, then dilates it 3 px up and left and 4 px down and right (an 8x8 square): a
// 20x20 square becomes 25x25, centred 1.5 px down and right of where it was.
TEST(Teaching, TheVerdictSaysWhatTheMaskHolds) {
    HsvCanvas canvas({300, 200}, {0, 0, 90});
    canvas.rect({40, 80, 30, 30}, {120, 240, 200});   // the marker, centred at (54,94)
    canvas.rect({140, 80, 20, 20}, {120, 150, 200});  // a paler blue, to the right
    canvas.rect({70, 60, 60, 20}, {120, 240, 120});   // a darker blue touching its corner
    const cv::Mat hsv = canvas.frame();
    cv::Mat marker = cv::Mat::zeros(hsv.size(), CV_8U);
    marker(cv::Rect(40, 80, 30, 30)).setTo(255);
    const HsvRange heart{120, 120, 240, 240, 200, 200};
    // The advice to Ctrl+click is given only where the gesture that judged found that one
    // would keep the rest out (clickKeepsOut); otherwise the verdict says what to do instead.
    const struct {
        const char* what;
        HsvRange range;
        bool clickKeepsOut;
        std::string told;
    } cases[] = {
        {"the marker alone",
         {110, 130, 200, 255, 160, 255},
         false,
         "isolated: its mask holds the marker alone"},
        // 25x25 = 625 px centred at (150,90).
        {"the paler blue too",
         {110, 130, 120, 255, 160, 255},
         true,
         "not isolated: its mask holds 2 blobs; the other one, 625 px, lies 96 px right of and 4 "
         "px above the marker; a Ctrl+click on it keeps it out"},
        {"the paler blue, where a click would not help",
         {110, 130, 120, 255, 160, 255},
         false,
         "not isolated: its mask holds 2 blobs; the other one, 625 px, lies 96 px right of and 4 "
         "px above the marker; no range keeps it out and the marker's colors as taught and added "
         "in: they share H, S and V; move it away or cover it"},
        // 65x25 = 1625 px, 56 of them within the marker grown by 5 px each way.
        {"the darker blue too",
         {110, 130, 200, 255, 100, 255},
         true,
         "not isolated: the marker's blob runs on 1569 px beyond it, 47 px right of and 25 px "
         "above the marker; a Ctrl+click on what runs on keeps it out"},
        {"nothing of the marker",
         {110, 130, 120, 170, 160, 255},
         false,
         "not isolated: its mask does not hold the marker (it is too small or too thin to "
         "survive the mask's erosion)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RangeVerdict verdict = judgeRange(hsv, c.range, marker, heart);
        verdict.clickKeepsOut = c.clickKeepsOut;
        EXPECT_EQ(describeVerdict(verdict), c.told);
    }
    // A second marker of the very same color: no range keeps it out.
    HsvCanvas twins({200, 120});
    twins.rect({20, 30, 30, 30}, {120, 240, 200});
    twins.rect({120, 30, 30, 30}, {120, 240, 200});
    const TaughtRange taught = teachRange(twins.frame(), {35, 45});
    ASSERT_TRUE(taught.taught);
    EXPECT_TRUE(taught.verdict.unavoidable);
    EXPECT_EQ(describeVerdict(taught.verdict),
              "not isolated: its mask holds 2 blobs; the other one, 1225 px, lies 101 px right of "
              "the marker; no range keeps that out and the marker in: it has the marker's own "
              "colors; move it away or cover it");
    EXPECT_EQ(noteOfGesture("taught", Blue, taught),
              "taught blue: not isolated, 2 blobs; no range can keep the rest out");
}

// The marker in a second light (darker: value 130 where it was 220), and a dark blue cloth that
// the first frame did not show: the add takes the marker in both lights in, and keeps the cloth
// out, as it shows now and as it would show in the first light.
TEST(Teaching, AnAddTakesTheMarkerInASecondLightIn) {
    HsvCanvas first({240, 160}, {20, 30, 140});
    first.disc({60, 80}, 16, {118, 240, 220});
    HsvCanvas second({240, 160}, {20, 30, 80});
    second.disc({60, 80}, 16, {118, 240, 130});
    second.rect({150, 50, 50, 60}, {118, 240, 75});  // the cloth, 0.6 of the marker's value
    const cv::Mat firstHsv = first.frame(), secondHsv = second.frame();
    const TaughtRange taught = teachRange(firstHsv, {62, 78});
    ASSERT_TRUE(taught.taught);
    const TaughtRange added = addToRange(secondHsv, {62, 78}, taught.range, {*taught.sample});
    ASSERT_TRUE(added.taught) << added.why;
    EXPECT_TRUE(added.verdict.isolated) << describeVerdict(added.verdict);
    for (const cv::Mat& hsv : {firstHsv, secondHsv}) {
        const cv::Mat mask = maskOf(hsv, added.range);
        EXPECT_EQ(blobsOf(mask), 1) << describeRange(added.range);
        EXPECT_EQ(mask.at<uchar>(80, 60), 255) << describeRange(added.range);
    }
    // The cloth in the first light (value 75 / 0.6 = 125) stays out as well.
    HsvCanvas clothInFirst({240, 160}, {20, 30, 140});
    clothInFirst.disc({60, 80}, 16, {118, 240, 220});
    clothInFirst.rect({150, 50, 50, 60}, {118, 240, 125});
    EXPECT_EQ(blobsOf(maskOf(clothInFirst.frame(), added.range)), 1) << describeRange(added.range);
    EXPECT_EQ(describeGesture("added", Blue, {62, 78}, added),
              "added blue from (62,78): " + describeRange(added.range) +
                  ": isolated: its mask holds the marker alone");
    // Without the samples (a range set by hand), the range is only widened.
    const TaughtRange widened = addToRange(secondHsv, {62, 78}, taught.range, {});
    ASSERT_TRUE(widened.taught);
    EXPECT_EQ(widened.range.hMin, taught.range.hMin);
    EXPECT_EQ(widened.range.sMin, taught.range.sMin);
    EXPECT_LT(widened.range.vMin, 125);
}

// A look-alike that came into view after the teach: one Ctrl+click on it keeps it out, the
// marker (and the sample the teach took) stays in.
TEST(Teaching, ARemoveKeepsTheClickedPlaceOut) {
    HsvCanvas before({240, 160}, {20, 30, 140});
    before.disc({60, 80}, 16, {0, 245, 220});
    const cv::Mat beforeHsv = before.frame();
    const TaughtRange taught = teachRange(beforeHsv, {60, 80});
    ASSERT_TRUE(taught.taught);
    const struct {
        const char* what;
        cv::Vec3b color;
        const char* bound;  // the bound the remove moves
    } cases[] = {
        {"a paler red shirt", {0, 200, 220}, "S_MIN"},
        {"a darker red shirt", {0, 245, 150}, "V_MIN"},
        {"an orange-red cup", {7, 245, 220}, "H_MAX"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HsvCanvas after({240, 160});
        after.hsv = before.hsv.clone();
        after.rect({140, 40, 60, 80}, c.color);
        const cv::Mat hsv = after.frame();
        ASSERT_EQ(blobsOf(maskOf(hsv, taught.range)), 2) << describeRange(taught.range);
        const TaughtRange removed =
            removeFromRange(hsv, {170, 80}, taught.range, {*taught.sample}, cv::Point(60, 80));
        ASSERT_TRUE(removed.taught) << removed.why;
        EXPECT_TRUE(removed.verdict.isolated) << describeVerdict(removed.verdict);
        const cv::Mat mask = maskOf(hsv, removed.range);
        EXPECT_EQ(blobsOf(mask), 1);
        EXPECT_EQ(mask.at<uchar>(80, 60), 255);
        // Only the one bound moved, and the marker as taught is still inside.
        int moved = 0;
        for (int i = 0; i < 6; ++i) {
            if (thresholdEntry(removed.range, i) != thresholdEntry(taught.range, i)) {
                ++moved;
                EXPECT_STREQ(sliderLabels[i], c.bound);
            }
        }
        EXPECT_EQ(moved, 1);
        EXPECT_EQ(blobsOf(maskOf(beforeHsv, removed.range)), 1);
        EXPECT_EQ(describeGesture("removed", Red, {170, 80}, removed),
                  "removed red from (170,80): " + describeRange(removed.range) +
                      ": isolated: its mask holds the marker alone");
    }
}

// A look-alike of two parts, each kept out by a bound of its own (an orange-red end, a paler red
// end), lands in the mask as one blob: one Ctrl+click on either end keeps the whole blob out,
// moving both bounds, and the marker stays in.
TEST(Teaching, ARemoveKeepsOutTheWholeBlobItLandsOn) {
    HsvCanvas before({240, 160}, {20, 30, 140});
    before.disc({60, 80}, 16, {0, 245, 220});
    const TaughtRange taught = teachRange(before.frame(), {60, 80});
    ASSERT_TRUE(taught.taught);
    HsvCanvas after({240, 160});
    after.hsv = before.hsv.clone();
    after.rect({140, 40, 30, 80}, {7, 245, 220});  // orange-red
    after.rect({170, 40, 30, 80}, {0, 200, 220});  // paler red
    const cv::Mat hsv = after.frame();
    ASSERT_EQ(blobsOf(maskOf(hsv, taught.range)), 2) << describeRange(taught.range);
    for (const cv::Point end : {cv::Point(150, 80), cv::Point(190, 80)}) {
        SCOPED_TRACE(end.x);
        const TaughtRange removed =
            removeFromRange(hsv, end, taught.range, {*taught.sample}, cv::Point(60, 80));
        ASSERT_TRUE(removed.taught) << removed.why;
        EXPECT_TRUE(removed.verdict.isolated) << describeVerdict(removed.verdict);
        EXPECT_NE(removed.range.hMax, taught.range.hMax);
        EXPECT_NE(removed.range.sMin, taught.range.sMin);
        EXPECT_EQ(blobsOf(maskOf(before.frame(), removed.range)), 1);
    }
}

// After the teach, more look-alikes come into view, each kept out by one bound or by none. The
// verdict after each gesture advises a Ctrl+click only where one keeps the blob out: followed,
// it does, and the marker stays in; where it says no range can, a Ctrl+click there indeed
// changes nothing.
TEST(Teaching, TheVerdictsAdviceHoldsWhenFollowed) {
    HsvCanvas before({320, 200}, {20, 30, 140});
    before.disc({60, 100}, 16, {0, 245, 220});
    const TaughtRange taught = teachRange(before.frame(), {60, 100});
    ASSERT_TRUE(taught.taught);
    const cv::Vec3b paler{0, 200, 220}, darker{0, 245, 150}, orange{7, 245, 220}, twin{0, 245, 220},
        brighter{0, 245, 252};
    const struct {
        const char* what;
        cv::Vec3b marker;                   // as it shows now
        std::vector<cv::Vec3b> lookAlikes;  // the first against the marker where `runsOn`
        bool runsOn;
        bool isolatedAtLast;
    } cases[] = {
        {"a paler shirt, then an orange cup", twin, {paler, orange}, false, true},
        {"a darker shirt, a paler one and an orange cup",
         twin,
         {darker, paler, orange},
         false,
         true},
        {"a darker sleeve against the marker, then a paler shirt",
         twin,
         {darker, paler},
         true,
         true},
        {"an orange cup and the marker's twin", twin, {orange, twin}, false, false},
        // The light is brighter now: the look-alike shows what the marker showed when taught.
        {"in a brighter light, an orange cup and the marker as it was",
         brighter,
         {orange, twin},
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HsvCanvas after({320, 200});
        after.hsv = before.hsv.clone();
        after.disc({60, 100}, 16, c.marker);
        for (size_t i = 0; i < c.lookAlikes.size(); ++i) {
            const cv::Rect area =
                c.runsOn && i == 0 ? cv::Rect(76, 90, 40, 20) : cv::Rect(120 + 65 * i, 60, 45, 80);
            after.rect(area, c.lookAlikes[i]);
        }
        const cv::Mat hsv = after.frame();
        // The first Ctrl+click, as the operator makes it, on the biggest look-alike.
        const cv::Point first = c.runsOn ? cv::Point(205, 100) : cv::Point(140, 100);
        TaughtRange gesture =
            removeFromRange(hsv, first, taught.range, {*taught.sample}, cv::Point(60, 100));
        ASSERT_TRUE(gesture.taught) << gesture.why;
        for (int step = 0; step < 4 && !gesture.verdict.isolated; ++step) {
            const RangeVerdict verdict = gesture.verdict;
            SCOPED_TRACE(describeVerdict(verdict));
            // What the click is to keep out: the blob it lands on, short of the marker where the
            // marker's own blob runs on into it.
            cv::Mat blob = blobAt(hsv, gesture.range, verdict.clickAt);
            cv::circle(blob, {60, 100}, 16 + 11, cv::Scalar(0), cv::FILLED);
            ASSERT_GT(cv::countNonZero(blob), 0);
            const TaughtRange followed = removeFromRange(hsv, verdict.clickAt, gesture.range,
                                                         {*taught.sample}, cv::Point(60, 100));
            if (!verdict.clickKeepsOut) {
                EXPECT_FALSE(followed.taught) << describeRange(followed.range);
                break;
            }
            ASSERT_TRUE(followed.taught) << followed.why;
            const cv::Mat mask = maskOf(hsv, followed.range);
            EXPECT_LE(cv::countNonZero(mask & blob), cv::countNonZero(blob) / 10);
            EXPECT_EQ(mask.at<uchar>(100, 60), 255);
            gesture = followed;
        }
        EXPECT_EQ(gesture.verdict.isolated, c.isolatedAtLast) << describeVerdict(gesture.verdict);
        EXPECT_EQ(blobsOf(maskOf(before.frame(), gesture.range)), 1);
    }
}

// Where what was clicked shares H, S and V with what must stay in (the samples taught and added,
// or, for a range set by hand, the marker), a remove changes nothing and says so, naming the
// color; so does one on a place the mask does not hold.
TEST(Teaching, ARemoveThatCannotHelpChangesNothingAndSaysWhy) {
    HsvCanvas canvas({240, 160}, {20, 30, 140});
    canvas.disc({60, 80}, 16, {0, 245, 220});
    canvas.rect({140, 40, 60, 80}, {0, 245, 220});  // the marker's very color
    const cv::Mat hsv = canvas.frame();
    const TaughtRange taught = teachRange(hsv, {60, 80});
    ASSERT_TRUE(taught.taught);
    const struct {
        const char* what;
        cv::Point point;
        std::vector<HsvRange> samples;
        std::string told;
    } cases[] = {
        {"the twin",
         {170, 80},
         {*taught.sample},
         "nothing removed at (170,80): no range keeps red's samples and leaves out what was "
         "clicked: they share H, S and V; the range is left as it was; move it away or cover it, "
         "or teach the marker again here (Shift+click)"},
        {"the twin, the range set by hand",
         {170, 80},
         {},
         "nothing removed at (170,80): no range keeps red's marker in and leaves out what was "
         "clicked: they share H, S and V; the range is left as it was; move it away or cover it"},
        {"the gray room",
         {20, 20},
         {*taught.sample},
         "nothing removed at (20,20): the range takes in nothing there to keep out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TaughtRange removed =
            removeFromRange(hsv, c.point, taught.range, c.samples, cv::Point(60, 80));
        EXPECT_TRUE(removed.found);
        EXPECT_FALSE(removed.taught);
        EXPECT_EQ(describeGesture("removed", Red, c.point, removed), c.told);
    }
}

// On the camera image, an add goes to the color whose hue is the marker's; a remove to the
// color whose mask holds the place.
TEST(Teaching, TheCameraImagePicksTheColorOfAGesture) {
    HsvCanvas canvas({300, 120}, {0, 0, 100});
    canvas.disc({40, 60}, 15, {60, 240, 200});
    canvas.disc({120, 60}, 15, {178, 240, 200});
    canvas.disc({200, 60}, 15, {118, 240, 200});
    const cv::Mat hsv = canvas.frame();
    EXPECT_EQ(colorToAddTo(hsv, {40, 60}), Green);
    EXPECT_EQ(colorToAddTo(hsv, {120, 60}), Red);
    EXPECT_EQ(colorToAddTo(hsv, {200, 60}), Blue);
    HsvRange table[markerColorCount] = {
        {50, 70, 200, 255, 150, 255}, {170, 5, 200, 255, 150, 255}, {110, 130, 200, 255, 150, 255}};
    EXPECT_EQ(colorToRemoveFrom(hsv, {40, 60}, table), Green);
    EXPECT_EQ(colorToRemoveFrom(hsv, {122, 70}, table), Red);
    EXPECT_EQ(colorToRemoveFrom(hsv, {214, 60}, table), Blue);  // 1 px inside its edge
    EXPECT_EQ(colorToRemoveFrom(hsv, {270, 60}, table), std::nullopt);
    table[Red] = table[Green];  // both hold the green disc: green's hue lies nearer
    table[Red].hMax = 80;
    EXPECT_EQ(colorToRemoveFrom(hsv, {40, 60}, table), Green);
}

}  // namespace
